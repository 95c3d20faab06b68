// orlavex-yedek on Windows: a console program whose arguments come from the
// wide command line (wmain, linked with -municode).
#include <iostream>

#include "base/process_arguments.hpp"
#include "tools/orlavex-yedek/command.hpp"
#include "tools/orlavex-yedek/password_input.hpp"

int wmain(int argc, wchar_t** argv) {
  base::set_process_arguments(argc, argv);
  return yedek::run(base::process_arguments(), std::cout, std::cerr,
                    [] { return yedek::read_password("Uygulama parolası: "); });
}

// orlavex-yedek on Windows: a console program whose arguments come from the
// wide command line (wmain, linked with -municode).
#include <iostream>

#include "base/console.hpp"
#include "base/process_arguments.hpp"
#include "tools/orlavex-yedek/command.hpp"
#include "tools/orlavex-yedek/password_input.hpp"

int wmain(int argc, wchar_t** argv) {
  // Every line, the password prompt too, reaches a console as UTF-16 and a
  // file or pipe as UTF-8: the console's code page would garble the Turkish
  // letters of the UTF-8 bytes.
  base::StandardStreamBuffer output(base::StandardStream::Output);
  base::StandardStreamBuffer error(base::StandardStream::Error);
  std::streambuf* const own_output = std::cout.rdbuf(&output);
  std::streambuf* const own_error = std::cerr.rdbuf(&error);
  base::set_process_arguments(argc, argv);
  const int status = yedek::run(base::process_arguments(), std::cout, std::cerr,
                                [] { return yedek::read_password("Uygulama parolası: "); });
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(own_output);
  std::cerr.rdbuf(own_error);
  return status;
}

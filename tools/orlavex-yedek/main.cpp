// orlavex-yedek: lists and restores Orlavex's encrypted backups.
#include <iostream>

#include "base/console.hpp"
#include "base/process_arguments.hpp"
#include "tools/orlavex-yedek/command.hpp"
#include "tools/orlavex-yedek/password_input.hpp"

int main(int argc, char** argv) {
  // Started with a standard stream closed, the restored database or its
  // image could otherwise take descriptor 1 or 2 and receive the messages.
  base::open_missing_standard_streams();
  // The launcher's own reading of the arguments: UTF-8 on every platform.
  base::set_process_arguments(argc, argv);
  return yedek::run(base::process_arguments(), std::cout, std::cerr,
                    [] { return yedek::read_password("Uygulama parolası: "); });
}

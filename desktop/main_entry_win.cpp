// The development tree's second entry on Windows: wmain, so the arguments
// come from the wide command line. Otherwise the same as main_entry.cpp.
#include "base/console.hpp"
#include "desktop/command_line.hpp"
#include "desktop/errors.hpp"
#include "desktop/main.hpp"

int wmain(int argc, wchar_t** argv) {
  desktop::set_process_arguments(argc, argv);
  try {
    return desktop::run();
  } catch (...) {
    base::write_stderr("Orlavex başlatılamadı:\n" + base::error_details(std::current_exception()) + "\n");
    return desktop::EXIT_UNEXPECTED;
  }
}

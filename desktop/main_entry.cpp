// A second entry for runs from the development tree: the normal launch only,
// without the diagnostic modes.
#include "base/console.hpp"
#include "desktop/errors.hpp"
#include "desktop/main.hpp"

int main(int argc, char** argv) {
  base::open_missing_standard_streams();
  desktop::set_process_arguments(argc, argv);
  try {
    return desktop::run();
  } catch (...) {
    base::write_stderr("Orlavex başlatılamadı:\n" + base::error_details(std::current_exception()) + "\n");
    return desktop::EXIT_UNEXPECTED;
  }
}

// The executable's entry. The bundle environment hook runs before anything
// else; everything after it is giris::run, testable without a process.
#include "base/console.hpp"
#include "desktop/errors.hpp"
#include "desktop/main.hpp"
#include "giris/giris.hpp"
#include "rthook/rthook_ox.hpp"

int main(int argc, char** argv) {
  // Before any file is opened: a desktop that starts us without standard
  // error must not make the log file our standard error.
  base::open_missing_standard_streams();
  // Before anything that might load the PDF renderer, fontconfig or the
  // backend, all of which read the variables the hook sets.
  rthook_ox::setup();
  desktop::set_process_arguments(argc, argv);
  try {
    return giris::run();
  } catch (...) {
    // A failure before the lock is taken (folders, log, version) has no
    // dialog: its description goes to standard error and the status is 1.
    base::write_stderr("Orlavex başlatılamadı:\n" + base::error_details(std::current_exception()) + "\n");
    return desktop::EXIT_UNEXPECTED;
  }
}

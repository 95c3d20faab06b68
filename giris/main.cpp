// The executable's entry. The bundle environment hook runs before anything
// else; everything after it is giris::run, testable without a process.
#include "base/console.hpp"
#include "base/process_arguments.hpp"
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
  base::set_process_arguments(argc, argv);
  return desktop::run_entry([] { return giris::run(); });
}

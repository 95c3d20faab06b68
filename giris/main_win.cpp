// The executable's entry on Windows: a windowing-subsystem program whose
// arguments come from the wide command line (wmain, linked with -municode).
// Otherwise the same steps as main.cpp.
#include "base/console.hpp"
#include "desktop/command_line.hpp"
#include "desktop/errors.hpp"
#include "desktop/main.hpp"
#include "giris/giris.hpp"
#include "rthook/rthook_ox.hpp"

int wmain(int argc, wchar_t** argv) {
  rthook_ox::setup();
  desktop::set_process_arguments(argc, argv);
  try {
    return giris::run();
  } catch (...) {
    // Without a console the line is dropped; started from one, or with
    // standard error redirected, it is shown.
    base::write_stderr("Orlavex başlatılamadı:\n" + base::error_details(std::current_exception()) + "\n");
    return desktop::EXIT_UNEXPECTED;
  }
}

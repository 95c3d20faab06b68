// The executable's entry on Windows: a windowing-subsystem program whose
// arguments come from the wide command line (wmain, linked with -municode).
// Otherwise the same steps as main.cpp.
#include "base/process_arguments.hpp"
#include "desktop/main.hpp"
#include "giris/giris.hpp"
#include "rthook/rthook_ox.hpp"

int wmain(int argc, wchar_t** argv) {
  rthook_ox::setup();
  base::set_process_arguments(argc, argv);
  return desktop::run_entry([] { return giris::run(); });
}

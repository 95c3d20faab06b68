// The development tree's second entry on Windows: wmain, so the arguments
// come from the wide command line. Otherwise the same as main_entry.cpp.
#include "desktop/command_line.hpp"
#include "desktop/main.hpp"

int wmain(int argc, wchar_t** argv) {
  desktop::set_process_arguments(argc, argv);
  return desktop::run_entry([] { return desktop::run(); });
}

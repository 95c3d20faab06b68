// The development tree's second entry on Windows: wmain, so the arguments
// come from the wide command line. Otherwise the same as main_entry.cpp.
#include "base/path_text.hpp"
#include "base/process_arguments.hpp"
#include "data/paths.hpp"
#include "desktop/main.hpp"

int wmain(int argc, wchar_t** argv) {
  data::use_development_tree(base::path_from_utf8(ORLAVEX_SOURCE_ROOT), base::path_from_utf8(ORLAVEX_BUILD_PLUGIN_DIR));
  base::set_process_arguments(argc, argv);
  return desktop::run_entry([] { return desktop::run(); });
}

// A second entry for runs from the development tree: the normal launch only,
// without the diagnostic modes. It alone knows where the tree and the build's
// plugins are; the shipped programs look in their own folder.
#include "base/console.hpp"
#include "base/path_text.hpp"
#include "base/process_arguments.hpp"
#include "data/paths.hpp"
#include "desktop/main.hpp"

int main(int argc, char** argv) {
  base::open_missing_standard_streams();
  data::use_development_tree(base::path_from_utf8(ORLAVEX_SOURCE_ROOT), base::path_from_utf8(ORLAVEX_BUILD_PLUGIN_DIR));
  base::set_process_arguments(argc, argv);
  return desktop::run_entry([] { return desktop::run(); });
}

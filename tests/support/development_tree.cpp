// Linked into every test program that calls the launcher's code in its own
// process: like the development entry, the tests read the tree's resources
// and the build's plugins, which no shipped program knows of.
#include "base/path_text.hpp"
#include "data/paths.hpp"

namespace {

const bool named = [] {
  data::use_development_tree(base::path_from_utf8(ORLAVEX_SOURCE_ROOT),
                                base::path_from_utf8(ORLAVEX_TEST_BINARY_DIR "/plugins"));
  return true;
}();

}  // namespace

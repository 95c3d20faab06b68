// A second entry for runs from the development tree: the normal launch only,
// without the diagnostic modes.
#include "base/console.hpp"
#include "desktop/main.hpp"

int main(int argc, char** argv) {
  base::open_missing_standard_streams();
  desktop::set_process_arguments(argc, argv);
  return desktop::run_entry([] { return desktop::run(); });
}

// The launcher's side of the window benchmark: open_window exactly as a
// launch calls it (plugin loaded at run time, persistent profile), on a URL
// from the command line. Usage: window_probe URL STORAGE_DIR.
#include <cstdio>
#include <exception>

#include "desktop/window.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  try {
    desktop::OpenWindowOptions options;
    options.storage_path = argv[2];
    desktop::open_window(argv[1], options);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

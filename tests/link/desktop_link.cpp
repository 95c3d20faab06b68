// Links the launcher library with only the libraries below it (not the
// entry), and reads a launch's command line.
#include <cstdio>

#include "desktop/command_line.hpp"

int main() {
  const desktop::LaunchOptions options = desktop::parse_launch_options({"--data", "/kök", "--autotest"});
  if (options.autotest && options.data_dir == "/kök") return 0;
  std::fprintf(stderr, "desktop: the command line was read wrongly\n");
  return 1;
}

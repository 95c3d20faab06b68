// Links the restore tool's library with only the data gates and what lies
// below them: a symbol of the launcher would fail the link.
#include <cstdio>
#include <string>

#include "tools/orlavex-yedek/command.hpp"

int main() {
  if (yedek::usage().find("orlavex-yedek") != std::string::npos) return 0;
  std::fprintf(stderr, "yedek: the usage text does not name the program\n");
  return 1;
}

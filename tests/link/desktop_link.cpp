// Links the launcher library with only the libraries below it (not the
// entry), and resolves a folder layout.
#include <cstdio>

#include "desktop/paths.hpp"

int main() {
  const base::Environ variables = {{"OX_APP_HOME", "/kök"}};
  const desktop::AppPaths paths = desktop::resolve_app_paths(&variables, "linux");
  if (paths.data == std::filesystem::path("/kök") / "data") return 0;
  std::fprintf(stderr, "desktop: the data folder is not under the chosen root\n");
  return 1;
}

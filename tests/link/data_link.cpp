// Links the data gates with only the libraries below them (not the
// launcher), and resolves a folder layout.
#include <cstdio>

#include "data/paths.hpp"

int main() {
  const base::Environ variables = {{"OX_APP_HOME", "/kök"}};
  const data::AppPaths paths = data::resolve_app_paths(&variables, "linux");
  if (paths.data == std::filesystem::path("/kök") / "data") return 0;
  std::fprintf(stderr, "data: the data folder is not under the chosen root\n");
  return 1;
}

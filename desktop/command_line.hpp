// The normal launch's command line ("--autotest", "--data-dir") and how
// "--data-dir" reaches the folder layout. Kept apart from the startup
// sequence so that it builds without the database and crypto libraries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/paths.hpp"
#include "desktop/argument_parser.hpp"

namespace desktop {

struct LaunchOptions {
  bool autotest = false;
  std::optional<std::string> data_dir;
};

// The parser of the normal launch's command line ("--autotest", "--data-dir").
ArgumentParser build_parser();

// Parses `args`; prints and ends the process for help (0) and usage errors (2).
LaunchOptions parse_launch_options(const std::vector<std::string>& args);

// Writes a non-empty data_dir into OX_APP_HOME unchanged, then resolves the
// layout from the process environment.
data::AppPaths resolve_paths(const LaunchOptions& options);

}  // namespace desktop

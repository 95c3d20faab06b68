#include "desktop/command_line.hpp"

#include "base/environ.hpp"

namespace desktop {

ArgumentParser build_parser() {
  ArgumentParser parser("orlavex", "Orlavex — okul disiplin süreçleri masaüstü programı.");
  parser.add_flag("--autotest",
                  "Pencere açmadan açılış adımlarını koşar, sağlık denetimi yapıp çıkar.");
  parser.add_value_option("--data-dir", "DATA_DIR",
                          "Veri klasörünü değiştirir (taşınabilir kip ve testler için).");
  return parser;
}

LaunchOptions parse_launch_options(const std::vector<std::string>& args) {
  const ParsedArguments parsed = build_parser().parse_args(args);
  return LaunchOptions{parsed.flags.at("--autotest"), parsed.values.at("--data-dir")};
}

data::AppPaths resolve_paths(const LaunchOptions& options) {
  if (options.data_dir && !options.data_dir->empty()) base::env_set(data::ENV_APP_HOME, *options.data_dir);
  return data::resolve_app_paths();
}

}  // namespace desktop

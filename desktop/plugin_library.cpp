#include "desktop/plugin_library.hpp"

#include "base/environ.hpp"
#include "data/paths.hpp"
#include "desktop/plugin_library_internal.hpp"

namespace desktop {

namespace fs = std::filesystem;

fs::path plugin_dir() {
  const fs::path development = data::development_plugin_dir();
  if (!development.empty()) return development;
  return data::executable_path().parent_path() / "plugins";
}

std::string plugin_file_name(const std::string& name, const std::string& platform_arg) {
  const std::string platform = platform_arg.empty() ? base::current_platform() : platform_arg;
  if (base::is_windows_platform(platform)) return name + ".dll";
  if (platform == "darwin") return "lib" + name + ".dylib";
  return "lib" + name + ".so";
}

PluginHandle load_plugin(const std::string& name, const std::string& dll_dirs_variable) {
  return detail::load_plugin_file(name, plugin_dir() / plugin_file_name(name), dll_dirs_variable);
}

std::vector<fs::path> detail::dll_dirs(const std::string& value) {
  std::vector<fs::path> dirs;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    if (end > start) dirs.emplace_back(fs::path(std::u8string(value.begin() + static_cast<std::ptrdiff_t>(start),
                                                              value.begin() + static_cast<std::ptrdiff_t>(end))));
    start = end + 1;
  }
  return dirs;
}

}  // namespace desktop

// Native plugins: shared libraries of our own that the launcher loads only
// when a feature needs them (the PDF renderer and reader), so that the
// launcher itself links none of their heavy dependencies and still runs when
// they are missing.
//
// A plugin stays loaded until the process ends: the toolkits inside it start
// threads and register exit handlers that must not outlive their code.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace desktop {

// A plugin that cannot be found or loaded, or lacks a symbol. The message is
// Turkish and names the file and the system's reason.
class PluginLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where plugins live: the development tree's plugin folder when one was named
// (use_development_tree in paths.hpp), else the "plugins" folder beside the
// executable.
std::filesystem::path plugin_dir();

// The file name of plugin `name` on `platform` (empty: the running system):
// "<name>.dll" on Windows, "lib<name>.dylib" on macOS, "lib<name>.so" elsewhere.
std::string plugin_file_name(const std::string& name, const std::string& platform = {});

struct PluginHandle {
  void* native = nullptr;
  std::filesystem::path file;
};

// Loads plugin `name` from plugin_dir(). On Windows the folders listed in the
// environment variable `dll_dirs_variable` (when given and set) are added to
// the search path of the plugin's own dependencies. Throws PluginLoadError.
PluginHandle load_plugin(const std::string& name, const std::string& dll_dirs_variable = {});

// The address of `symbol` in a loaded plugin. Throws PluginLoadError.
void* plugin_symbol(const PluginHandle& plugin, const char* symbol);

}  // namespace desktop

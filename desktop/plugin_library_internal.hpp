// The plugin_library module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "desktop/plugin_library.hpp"

namespace desktop {

namespace detail {
// The folders listed in a ";"-separated variable value, empty entries left out.
std::vector<std::filesystem::path> dll_dirs(const std::string& value);

// Loads plugin `name` from the file `file`, as load_plugin does once it has
// found the file. The path must be absolute: the Windows search flags that
// let the plugin find its own dependencies take no other.
PluginHandle load_plugin_file(const std::string& name, const std::filesystem::path& file,
                               const std::string& dll_dirs_variable = {});
}  // namespace detail

}  // namespace desktop

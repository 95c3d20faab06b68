// The window_plugin module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "desktop/window_plugin.hpp"

namespace desktop {

namespace detail {
// The WebView2 window loads WebView2Loader.dll from its own folder only when
// the window opens, so the system's loader cannot miss it when the plugin is
// loaded. Throws ToolkitNotFoundError naming the file when such a file of
// `package_name` is not a regular file in `folder`; other packages need none.
void require_toolkit_companions(const std::string& package_name, const std::filesystem::path& folder);
}  // namespace detail

}  // namespace desktop

// The window toolkit backed by the window plugin: the plugin's C interface
// (window_plugin_abi.h) behind the toolkit interfaces of window_toolkit.hpp.
//
// The adapter passes the window's settings to the plugin as UTF-8 text and
// answers the plugin's calls: the page's title bar theme goes to the
// window's TitleBarApi, the native window handle to the toolkit window, each
// requested address to a NavigationPolicy on the window's own URL, the
// page's document_pdf requests to a DocumentDesk (documents.hpp), and the
// plugin's log lines to "orlavex.window". Nothing is thrown back into the
// plugin's event loop. The toolkit opens one window.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "desktop/window_toolkit.hpp"

namespace desktop {

// Loads the plugin of `package_name` from plugin_dir() (desktop/plugin_library.hpp)
// and checks its interface version. Throws ToolkitNotFoundError when the
// library, a library it needs (also one it loads itself only when the window
// opens, see detail::require_toolkit_companions), or an entry point cannot be
// found, or the version differs. The library is never unloaded: a GUI toolkit leaves
// threads and exit handlers behind that must outlive it. A failure of the
// plugin's event loop is thrown by start() as std::runtime_error with the
// plugin's own text.
std::unique_ptr<WindowToolkit> import_toolkit(const std::string& package_name);

}  // namespace desktop

// The main window: a native desktop window hosting a web view on the
// guarded window URL.
//
// The toolkit (the window plugin, window_plugin.hpp) is loaded only inside
// open_window, so this module links no GUI library and the launcher runs its
// automatic test where none is installed. Which plugin and which GUI backend
// a platform gets, and the check for the WebView2 runtime that comes before
// the window, are the rules of window_runtime.hpp; the pages the window may
// show are the rules of navigation_policy.hpp; the Windows look (identity,
// icon, title bar) is titlebar.hpp's.
#pragma once

#include <filesystem>
#include <string>

#include "desktop/titlebar.hpp"
#include "desktop/window_runtime.hpp"
#include "desktop/window_toolkit.hpp"

namespace desktop {

inline constexpr const char* WINDOW_TITLE = "Orlavex";
inline constexpr int WINDOW_WIDTH = 1280;
inline constexpr int WINDOW_HEIGHT = 860;
inline constexpr WindowSize WINDOW_MIN_SIZE{1024, 700};

struct OpenWindowOptions {
  std::string title = WINDOW_TITLE;
  std::filesystem::path storage_path;  // required: the web view's profile folder
  WindowToolkit* toolkit = nullptr;    // an already loaded toolkit; not owned
  std::string platform;                // empty: the running platform
  ToolkitImporter importer;            // empty: import_toolkit (window_plugin.hpp)
  // The title bar bridge's system calls; empty members take the system's.
  // Tests put a recording setter in front of the real one here.
  TitleBarCollaborators titlebar;
};

// Opens the main window on `url` and returns when it has been closed.
// Throws WebViewUnavailableError (with the loading failure as its cause)
// when the toolkit cannot be found; the storage folder is then not created.
// Failures of the toolkit itself, and of creating the storage folder, are
// thrown unchanged.
void open_window(const std::string& url, const OpenWindowOptions& options);

}  // namespace desktop

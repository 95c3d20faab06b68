// The main window: a native desktop window hosting a web view on the
// guarded window URL, and on Windows the refusal to start without the
// WebView2 runtime.
//
// No silent fallback: without WebView2 the Windows toolkit would fall back
// to an old engine on which the front end shows an empty white window, so
// the runtime is looked up first and the toolkit is always started with its
// GUI backend named. The toolkit itself (the window plugin) is loaded only
// inside open_window, so this module links no GUI library and the launcher
// runs its automatic test where none is installed.
//
// The window shows only the local server's pages: an address of any other
// origin opens in the user's browser, never beside the session token and
// the student data.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/titlebar.hpp"
#include "desktop/window_toolkit.hpp"

namespace desktop {

inline constexpr const char* WINDOW_TITLE = "Orlavex";
inline constexpr int WINDOW_WIDTH = 1280;
inline constexpr int WINDOW_HEIGHT = 860;
inline constexpr WindowSize WINDOW_MIN_SIZE{1024, 700};
inline constexpr const char* WINDOW_ICON_FILE = "orlavex.ico";
inline constexpr const char* WINDOW_APP_ID = "Orlavex.Desktop";
// The client id under which Edge Update registers the Evergreen WebView2 Runtime.
inline constexpr const char* WEBVIEW2_CLIENT_ID = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The package names of the window toolkit: the plugin's library name, the
// WebView2 window on Windows and the Qt WebEngine window elsewhere.
inline constexpr const char* WINDOW_TOOLKIT_PACKAGE = "orlavex-window-qt";
inline constexpr const char* WINDOWS_TOOLKIT_PACKAGE = "orlavex-window-webview2";

struct RegistryKey {
  const char* hive;
  const char* path;
};
// Searched in this order, each followed by WEBVIEW2_CLIENT_ID.
inline constexpr std::array<RegistryKey, 3> _WEBVIEW2_KEYS = {{
    {"HKLM", "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"},
    {"HKLM", "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\"},
    {"HKCU", "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\"},
}};
// Versions that mean "not installed".
inline constexpr std::array<const char*, 2> _EMPTY_VERSIONS = {"", "0.0.0.0"};

inline constexpr const char* _WEBVIEW2_MISSING_MESSAGE =
    "Pencere açılamadı: Microsoft Edge WebView2 Çalışma Zamanı bulunamadı.";
inline constexpr const char* _WEBVIEW2_MISSING_HINT =
    "Programın kurulum klasöründeki 'MicrosoftEdgeWebView2Setup.exe' dosyasını çalıştırıp "
    "WebView2'yi kurun, sonra programı yeniden açın. Kurulum yetkiniz yoksa okul bilişim "
    "sorumlusundan 'WebView2 Runtime' kurulumunu isteyin.";
inline constexpr const char* _TOOLKIT_MISSING_HINT = "Kurulum eksik görünüyor; programı yeniden kurun.";

// (hive "HKLM"/"HKCU", key path, value name) -> the value as text, or no value.
using RegistryReader = std::function<std::optional<std::string>(
    const std::string& hive, const std::string& subkey, const std::string& value_name)>;

// The default RegistryReader (RegOpenKeyExW, RegQueryValueExW): no value
// outside Windows; any system error (missing key or value, refused access)
// also gives no value.
std::optional<std::string> _read_registry_value(const std::string& hive, const std::string& subkey,
                                                const std::string& value_name);

// True when a key of _WEBVIEW2_KEYS, in order, holds a "pv" version that is
// neither empty nor 0.0.0.0 (surrounding blanks ignored).
bool webview2_installed(const RegistryReader& registry_reader = {});

// "edgechromium" for "win*", "cocoa" for "darwin", "qt" for any other name.
std::string gui_backend_for(const std::string& platform);

// WINDOWS_TOOLKIT_PACKAGE for "win*", WINDOW_TOOLKIT_PACKAGE for any other name.
std::string window_toolkit_package(const std::string& platform);

// Returns at once outside Windows. On Windows throws WebViewUnavailableError
// with the installation hint when WebView2 is not installed.
void require_window_runtime(const std::string& platform = {}, const RegistryReader& registry_reader = {});

struct OpenWindowOptions {
  std::string title = WINDOW_TITLE;
  std::filesystem::path storage_path;  // required: the web view's profile folder
  WindowToolkit* toolkit = nullptr;    // an already loaded toolkit; not owned
  std::string platform;                // empty: the running platform
  ToolkitImporter importer;            // empty: _import_toolkit
};

// Opens the main window on `url` and returns when it has been closed.
// Throws WebViewUnavailableError (with the loading failure as its cause)
// when the toolkit cannot be found; the storage folder is then not created.
// Failures of the toolkit itself, and of creating the storage folder, are
// thrown unchanged.
void open_window(const std::string& url, const OpenWindowOptions& options);

// --- the window plugin -----------------------------------------------------------

// The default importer: loads the plugin of `package_name` from plugin_dir()
// and checks its interface version. Throws ToolkitNotFoundError when the
// library, a library it needs, or an entry point cannot be found, or the
// version differs. The library is never unloaded: a GUI toolkit leaves
// threads and exit handlers behind that must outlive it.
std::unique_ptr<WindowToolkit> _import_toolkit(const std::string& package_name);

// --- pages that belong elsewhere ---------------------------------------------------

// Opens `url` in the user's default browser without waiting for it (on
// Linux "xdg-open" with the address as its own argument). Throws
// std::system_error when it cannot be started.
void _open_in_browser(const std::string& url);

using BrowserOpener = std::function<void(const std::string& url)>;

// Decides where an address asked for by the web view goes: an address of the
// window's own origin (scheme, host, port) loads in the window, as do
// about:blank and blob: addresses of that origin; any other http, https or
// mailto address of the page itself opens in the browser; everything else
// is refused.
class NavigationPolicy {
 public:
  explicit NavigationPolicy(const std::string& window_url, BrowserOpener opener = {});
  // True when the window may load `url`. May call the opener.
  bool allow(const std::string& url, bool main_frame) const;

 private:
  std::string origin_;
  BrowserOpener opener_;
};

// "scheme://host:port" with scheme and host in lower case and the default
// port filled in, or no value for addresses without an authority.
std::optional<std::string> _url_origin(const std::string& url);

}  // namespace desktop

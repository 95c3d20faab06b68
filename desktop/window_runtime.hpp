// What the window needs from the system before it opens: on Windows the
// WebView2 runtime, looked up in the registry; and, for every platform, the
// GUI backend and the window plugin's package to start.
//
// No silent fallback: without WebView2 the Windows toolkit would fall back
// to an old engine on which the front end shows an empty white window, so
// the runtime is looked up first and the toolkit is always started with its
// GUI backend named.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace desktop {

// The client id under which Edge Update registers the Evergreen WebView2 Runtime.
inline constexpr const char* WEBVIEW2_CLIENT_ID = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The package names of the window toolkit: the plugin's library name, the
// WebView2 window on Windows and the Qt WebEngine window elsewhere.
inline constexpr const char* WINDOW_TOOLKIT_PACKAGE = "orlavex-window-qt";
inline constexpr const char* WINDOWS_TOOLKIT_PACKAGE = "orlavex-window-webview2";
// The library the WebView2 window loads from its own folder.
inline constexpr const char* WEBVIEW2_LOADER_FILE = "WebView2Loader.dll";
// Microsoft's WebView2 setup program, as an install folder may hold it.
inline constexpr const char* WEBVIEW2_SETUP_FILE = "MicrosoftEdgeWebView2Setup.exe";
// Where Microsoft offers the runtime when the install folder holds no setup.
inline constexpr const char* WEBVIEW2_DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/";

struct RegistryKey {
  const char* hive;
  const char* path;
};
// Searched in this order, each followed by WEBVIEW2_CLIENT_ID.
inline constexpr std::array<RegistryKey, 3> WEBVIEW2_KEYS = {{
    {"HKLM", "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"},
    {"HKLM", "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\"},
    {"HKCU", "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\"},
}};
// Versions that mean "not installed".
inline constexpr std::array<const char*, 2> EMPTY_VERSIONS = {"", "0.0.0.0"};

// (hive "HKLM"/"HKCU", key path, value name) -> the value as text, or no value.
using RegistryReader = std::function<std::optional<std::string>(
    const std::string& hive, const std::string& subkey, const std::string& value_name)>;

// True when a key of WEBVIEW2_KEYS, in order, holds a "pv" version that is
// neither empty nor 0.0.0.0 (surrounding blanks ignored).
bool webview2_installed(const RegistryReader& registry_reader = {});

// "edgechromium" for "win*", "cocoa" for "darwin", "qt" for any other name.
std::string gui_backend_for(const std::string& platform);

// WINDOWS_TOOLKIT_PACKAGE for "win*", WINDOW_TOOLKIT_PACKAGE for any other name.
std::string window_toolkit_package(const std::string& platform);

// How the user gets the runtime: run WEBVIEW2_SETUP_FILE when `install_folder`
// holds it as a file, else fetch the runtime from WEBVIEW2_DOWNLOAD_PAGE.
// A hint never names a file that is not there.
std::string webview2_install_hint(const std::filesystem::path& install_folder);

// Returns at once outside Windows (`platform` empty: the running platform).
// On Windows throws WebViewUnavailableError (data/errors.hpp) with
// webview2_install_hint for `install_folder` (absent: resource_root() of
// data/paths.hpp, looked at only then) when WebView2 is not installed.
void require_window_runtime(const std::string& platform = {}, const RegistryReader& registry_reader = {},
                            const std::optional<std::filesystem::path>& install_folder = std::nullopt);

}  // namespace desktop

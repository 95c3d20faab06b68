#include "desktop/window_runtime.hpp"

#include <algorithm>
#include <cctype>

#include "base/environ.hpp"
#include "data/errors.hpp"
#include "desktop/window_runtime_internal.hpp"

namespace desktop {

namespace {

constexpr const char* WEBVIEW2_MISSING_MESSAGE =
    "Pencere açılamadı: Microsoft Edge WebView2 Çalışma Zamanı bulunamadı.";
constexpr const char* WEBVIEW2_MISSING_HINT =
    "Programın kurulum klasöründeki 'MicrosoftEdgeWebView2Setup.exe' dosyasını çalıştırıp "
    "WebView2'yi kurun, sonra programı yeniden açın. Kurulum yetkiniz yoksa okul bilişim "
    "sorumlusundan 'WebView2 Runtime' kurulumunu isteyin.";

std::string trim(const std::string& text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  auto end = std::find_if_not(text.rbegin(), std::reverse_iterator(begin), blank).base();
  return std::string(begin, end);
}

}  // namespace

bool webview2_installed(const RegistryReader& registry_reader) {
  const RegistryReader& read = registry_reader ? registry_reader : RegistryReader(detail::read_registry_value);
  for (const RegistryKey& key : WEBVIEW2_KEYS) {
    const std::optional<std::string> version =
        read(key.hive, std::string(key.path) + WEBVIEW2_CLIENT_ID, "pv");
    if (!version || version->empty()) continue;
    const std::string trimmed = trim(*version);
    if (std::find(EMPTY_VERSIONS.begin(), EMPTY_VERSIONS.end(), trimmed) == EMPTY_VERSIONS.end()) return true;
  }
  return false;
}

std::string gui_backend_for(const std::string& platform) {
  if (base::is_windows_platform(platform)) return "edgechromium";
  if (platform == "darwin") return "cocoa";
  return "qt";
}

std::string window_toolkit_package(const std::string& platform) {
  return base::is_windows_platform(platform) ? WINDOWS_TOOLKIT_PACKAGE : WINDOW_TOOLKIT_PACKAGE;
}

void require_window_runtime(const std::string& platform, const RegistryReader& registry_reader) {
  const std::string name = platform.empty() ? base::current_platform() : platform;
  if (!base::is_windows_platform(name)) return;
  if (!webview2_installed(registry_reader)) {
    throw data::WebViewUnavailableError(WEBVIEW2_MISSING_MESSAGE, WEBVIEW2_MISSING_HINT);
  }
}

}  // namespace desktop

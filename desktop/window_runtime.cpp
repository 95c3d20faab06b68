#include "desktop/window_runtime.hpp"

#include <algorithm>
#include <cctype>

#include <system_error>

#include "base/environ.hpp"
#include "base/path_text.hpp"
#include "data/errors.hpp"
#include "data/paths.hpp"
#include "desktop/window_runtime_internal.hpp"

namespace desktop {

namespace {

constexpr const char* WEBVIEW2_MISSING_MESSAGE =
    "Pencere açılamadı: Microsoft Edge WebView2 Çalışma Zamanı bulunamadı.";
constexpr const char* NO_RIGHTS_HINT =
    "Kurulum yetkiniz yoksa okul bilişim sorumlusundan 'WebView2 Runtime' kurulumunu isteyin.";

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

std::string webview2_install_hint(const std::filesystem::path& install_folder) {
  std::error_code error;
  const std::filesystem::path setup = install_folder / base::path_from_utf8(WEBVIEW2_SETUP_FILE);
  if (!install_folder.empty() && std::filesystem::is_regular_file(setup, error)) {
    return std::string("Programın kurulum klasöründeki '") + WEBVIEW2_SETUP_FILE +
           "' dosyasını çalıştırıp WebView2'yi kurun, sonra programı yeniden açın. " + NO_RIGHTS_HINT;
  }
  return std::string("Microsoft Edge WebView2 Çalışma Zamanı'nı Microsoft'un indirme sayfasından (") +
         WEBVIEW2_DOWNLOAD_PAGE + ") indirip kurun, sonra programı yeniden açın. " + NO_RIGHTS_HINT;
}

void require_window_runtime(const std::string& platform, const RegistryReader& registry_reader,
                            const std::optional<std::filesystem::path>& install_folder) {
  const std::string name = platform.empty() ? base::current_platform() : platform;
  if (!base::is_windows_platform(name)) return;
  if (!webview2_installed(registry_reader)) {
    throw data::WebViewUnavailableError(WEBVIEW2_MISSING_MESSAGE,
                                  webview2_install_hint(install_folder ? *install_folder : data::resource_root()));
  }
}

}  // namespace desktop

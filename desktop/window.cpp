#include "desktop/window.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <stdexcept>

#include "desktop/environ.hpp"
#include "desktop/errors.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/path_text.hpp"
#include "desktop/plugin_library.hpp"
#include "desktop/private_files.hpp"
#include "desktop/window_plugin_abi.h"

namespace desktop {

namespace fs = std::filesystem;

namespace {

Logger& log() { return get_logger("orlavex.window"); }

std::string trim(const std::string& text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  auto end = std::find_if_not(text.rbegin(), std::reverse_iterator(begin), blank).base();
  return std::string(begin, end);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string scheme_of(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return {};
  return lower(url.substr(0, colon));
}

}  // namespace

// --- runtime check ---------------------------------------------------------------------

bool webview2_installed(const RegistryReader& registry_reader) {
  const RegistryReader& read = registry_reader ? registry_reader : RegistryReader(_read_registry_value);
  for (const RegistryKey& key : _WEBVIEW2_KEYS) {
    const std::optional<std::string> version =
        read(key.hive, std::string(key.path) + WEBVIEW2_CLIENT_ID, "pv");
    if (!version || version->empty()) continue;
    const std::string trimmed = trim(*version);
    if (std::find(_EMPTY_VERSIONS.begin(), _EMPTY_VERSIONS.end(), trimmed) == _EMPTY_VERSIONS.end()) return true;
  }
  return false;
}

std::string gui_backend_for(const std::string& platform) {
  if (is_windows_platform(platform)) return "edgechromium";
  if (platform == "darwin") return "cocoa";
  return "qt";
}

std::string window_toolkit_package(const std::string& platform) {
  return is_windows_platform(platform) ? WINDOWS_TOOLKIT_PACKAGE : WINDOW_TOOLKIT_PACKAGE;
}

void require_window_runtime(const std::string& platform, const RegistryReader& registry_reader) {
  const std::string name = platform.empty() ? current_platform() : platform;
  if (!is_windows_platform(name)) return;
  if (!webview2_installed(registry_reader)) {
    throw WebViewUnavailableError(_WEBVIEW2_MISSING_MESSAGE, _WEBVIEW2_MISSING_HINT);
  }
}

// --- the main window ---------------------------------------------------------------------

void open_window(const std::string& url, const OpenWindowOptions& options) {
  const std::string platform = options.platform.empty() ? current_platform() : options.platform;

  std::unique_ptr<WindowToolkit> loaded;
  WindowToolkit* toolkit = options.toolkit;
  if (!toolkit) {
    const std::string package = window_toolkit_package(platform);
    try {
      loaded = options.importer ? options.importer(package) : _import_toolkit(package);
    } catch (const ToolkitNotFoundError&) {
      throw WebViewUnavailableError(
          "Pencere açılamadı: pencere bileşeni (" + package + ") yüklü değil.",
          _TOOLKIT_MISSING_HINT, std::current_exception());
    }
    if (!loaded) throw std::logic_error("the window toolkit importer returned nothing");
    toolkit = loaded.get();
  }

  create_private_folders(options.storage_path);
  set_windows_app_id(platform);
  toolkit->allow_downloads();

  TitleBarApi api(platform);
  WindowSpec spec;
  spec.title = options.title;
  spec.url = url;
  spec.width = WINDOW_WIDTH;
  spec.height = WINDOW_HEIGHT;
  spec.min_size = WINDOW_MIN_SIZE;
  spec.text_select = true;
  spec.js_api = &api;
  ToolkitWindow& window = toolkit->create_window(spec);
  api.bind_window(&window);

  const std::string gui = gui_backend_for(platform);
  log().info("Pencere açılıyor (%s).", gui);

  StartOptions start;
  start.gui = gui;
  start.private_mode = false;
  start.storage_path = options.storage_path;
  start.debug = false;
  toolkit->start(start);
}

// --- pages that belong elsewhere -------------------------------------------------------

std::optional<std::string> _url_origin(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos || url.compare(colon + 1, 2, "//") != 0) return std::nullopt;
  const std::string scheme = lower(url.substr(0, colon));
  const auto authority_start = colon + 3;
  const auto authority_end = url.find_first_of("/?#", authority_start);
  std::string authority = url.substr(authority_start, authority_end == std::string::npos
                                                          ? std::string::npos
                                                          : authority_end - authority_start);
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority;
  std::string port;
  // A bracketed IPv6 host keeps its colons.
  const auto host_end = authority.rfind(']');
  const auto port_colon = authority.rfind(':');
  if (port_colon != std::string::npos && (host_end == std::string::npos || port_colon > host_end)) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  unsigned number = 0;
  if (port.empty()) {
    if (scheme == "http" || scheme == "ws") number = 80;
    if (scheme == "https" || scheme == "wss") number = 443;
  } else {
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc() || end != port.data() + port.size() || number > 65535) return std::nullopt;
  }
  port = std::to_string(number);
  return scheme + "://" + lower(host) + ":" + port;
}

NavigationPolicy::NavigationPolicy(const std::string& window_url, BrowserOpener opener)
    : origin_(_url_origin(window_url).value_or("")), opener_(std::move(opener)) {}

bool NavigationPolicy::allow(const std::string& url, bool main_frame) const {
  if (url == "about:blank" || url == "about:srcdoc") return true;
  std::string target = url;
  // A blob: address carries the origin that made it.
  if (scheme_of(url) == "blob") target = url.substr(5);
  const std::optional<std::string> origin = _url_origin(target);
  if (origin && !origin_.empty() && *origin == origin_) return true;

  const std::string scheme = scheme_of(url);
  const bool browsable = scheme == "http" || scheme == "https" || scheme == "mailto";
  if (main_frame && browsable) {
    log().info("Program dışı bir adres tarayıcıda açılıyor.");
    try {
      if (opener_) {
        opener_(url);
      } else {
        _open_in_browser(url);
      }
    } catch (const std::exception&) {
      log().warning_with(std::current_exception(), "Adres tarayıcıda açılamadı.");
    }
  } else {
    log().warning("Pencere bir adrese gitmek istedi; izin verilmedi.");
  }
  return false;
}

// --- the plugin-backed toolkit -----------------------------------------------------------

namespace {

class PluginNativeWindow : public NativeWindow {
 public:
  explicit PluginNativeWindow(std::uint64_t handle) : handle_(handle) {}
  std::optional<WindowHandle> handle() const override {
    return WindowHandle(static_cast<std::intptr_t>(handle_));
  }
  void set_icon(const WindowIcon& icon) override {
    _assign_window_icon(static_cast<std::int64_t>(handle_), icon);
    icon_ = icon;  // the window keeps using it
  }

 private:
  std::uint64_t handle_;
  WindowIcon icon_;
};

class PluginWindow : public ToolkitWindow {
 public:
  NativeWindow* native_window() override { return native_.get(); }
  void set_native_handle(std::uint64_t handle) { native_ = std::make_unique<PluginNativeWindow>(handle); }

 private:
  std::unique_ptr<PluginNativeWindow> native_;
};

class PluginToolkit : public WindowToolkit {
 public:
  explicit PluginToolkit(OxWindowRunFn run) : run_(run) {}

  void allow_downloads() override { allow_downloads_ = true; }

  ToolkitWindow& create_window(const WindowSpec& spec) override {
    if (window_) throw std::logic_error("the window plugin opens one window");
    spec_ = spec;
    policy_ = std::make_unique<NavigationPolicy>(spec.url);
    window_ = std::make_unique<PluginWindow>();
    return *window_;
  }

  void start(const StartOptions& options) override {
    if (!window_) throw std::logic_error("start before create_window");
    // The plugin takes its paths as UTF-8 text; path::string() would follow
    // the code page on Windows and mangle a Turkish user name.
    const std::string storage = utf8_text(options.storage_path);
    std::string icon;
    std::error_code ec;
    const fs::path icon_path = _choose_icon_path(std::nullopt);
    if (fs::is_regular_file(icon_path, ec)) icon = utf8_text(icon_path);

    OxWindowCallbacks callbacks{};
    callbacks.context = this;
    callbacks.set_titlebar_theme = &PluginToolkit::on_set_titlebar_theme;
    callbacks.native_window_ready = &PluginToolkit::on_native_window_ready;
    callbacks.navigation_requested = &PluginToolkit::on_navigation_requested;
    callbacks.log = &PluginToolkit::on_log;

    OxWindowOptions plugin_options{};
    plugin_options.struct_size = sizeof(OxWindowOptions);
    plugin_options.url = spec_.url.c_str();
    plugin_options.title = spec_.title.c_str();
    plugin_options.width = spec_.width;
    plugin_options.height = spec_.height;
    plugin_options.min_width = spec_.min_size.width;
    plugin_options.min_height = spec_.min_size.height;
    plugin_options.text_select = spec_.text_select ? 1 : 0;
    plugin_options.allow_downloads = allow_downloads_ ? 1 : 0;
    plugin_options.private_mode = options.private_mode ? 1 : 0;
    plugin_options.debug = options.debug ? 1 : 0;
    plugin_options.gui = options.gui.c_str();
    plugin_options.storage_path = storage.c_str();
    plugin_options.download_dir = nullptr;
    plugin_options.icon_path = icon.c_str();
    plugin_options.callbacks = &callbacks;

    char error[1024] = {0};
    if (run_(&plugin_options, error, sizeof(error)) != 0) {
      error[sizeof(error) - 1] = '\0';
      throw std::runtime_error(error[0] ? error : "Pencere bileşeni beklenmedik biçimde durdu.");
    }
  }

 private:
  static PluginToolkit& self(void* context) { return *static_cast<PluginToolkit*>(context); }

  // Nothing may be thrown back into the plugin's event loop.
  static int on_set_titlebar_theme(void* context, int dark) noexcept {
    try {
      TitleBarApi* api = self(context).spec_.js_api;
      return api && api->set_titlebar_theme(dark != 0) ? 1 : 0;
    } catch (...) {
      log().warning_with(std::current_exception(), _THEME_WARNING);
      return 0;
    }
  }

  static void on_native_window_ready(void* context, std::uint64_t handle) noexcept {
    try {
      self(context).window_->set_native_handle(handle);
    } catch (...) {
      log().warning_with(std::current_exception(), "Pencere tutamacı alınamadı.");
    }
  }

  static int on_navigation_requested(void* context, const char* url, int main_frame) noexcept {
    try {
      return url && self(context).policy_->allow(url, main_frame != 0) ? 1 : 0;
    } catch (...) {
      log().warning_with(std::current_exception(), "Pencere bir adrese gitmek istedi; izin verilmedi.");
      return 0;
    }
  }

  static void on_log(void*, int level, const char* message) noexcept {
    if (!message) return;
    // The plugin's own lines pass the same formatter (query strings cut)
    // as every other line of the log.
    log().log(static_cast<LogLevel>(std::clamp(level, 10, 50)), message);
  }

  OxWindowRunFn run_;
  bool allow_downloads_ = false;
  WindowSpec spec_;
  std::unique_ptr<NavigationPolicy> policy_;
  std::unique_ptr<PluginWindow> window_;
};

}  // namespace

std::unique_ptr<WindowToolkit> _import_toolkit(const std::string& package_name) {
  OxWindowAbiVersionFn version = nullptr;
  OxWindowRunFn run = nullptr;
  try {
    const PluginHandle plugin = load_plugin(package_name);
    version = reinterpret_cast<OxWindowAbiVersionFn>(plugin_symbol(plugin, ORLAVEX_WINDOW_ABI_VERSION_SYMBOL));
    run = reinterpret_cast<OxWindowRunFn>(plugin_symbol(plugin, ORLAVEX_WINDOW_RUN_SYMBOL));
  } catch (const PluginLoadError& error) {
    throw ToolkitNotFoundError(error.what());
  }
  if (version() != ORLAVEX_WINDOW_ABI_VERSION) {
    throw ToolkitNotFoundError(package_name + ": arayüz sürümü uyuşmuyor (" + std::to_string(version()) + ")");
  }
  return std::make_unique<PluginToolkit>(run);
}

}  // namespace desktop

/*
 * Adapts the window plugin's C interface to the WindowToolkit classes. import_toolkit loads the
 * library, checks its companion file and ABI version, and wraps its run function in a
 * PluginToolkit. There create_window only records the spec and builds the navigation policy; start
 * passes everything to the plugin in one options struct and stays inside the run function while
 * the plugin calls back. The static callbacks that need state recover the toolkit from the context
 * pointer, and replies travel as text through buffers the plugin supplies.
 */
#include "desktop/window_plugin.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/path_text.hpp"
#include "desktop/chosen_files.hpp"
#include "desktop/documents.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/navigation_policy.hpp"
#include "desktop/plugin_library.hpp"
#include "desktop/titlebar.hpp"
#include "desktop/window_plugin_abi.h"
#include "desktop/window_plugin_internal.hpp"
#include "desktop/window_runtime.hpp"

namespace desktop {

namespace fs = std::filesystem;

namespace {

base::Logger& log() { return base::get_logger("orlavex.window"); }

// Copies `text` with its NUL into the plugin's buffer; false when it does
// not fit, and then nothing cut short is left there.
bool put_text(const std::string& text, char* out, std::size_t out_size) {
  // With no room even for the NUL, nothing is written at all.
  if (!out || out_size == 0) return false;
  // Equal sizes fail too, because the NUL needs a byte: 1023 bytes of text fit a buffer of 1024,
  // 1024 do not.
  if (text.size() >= out_size) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// Stands in for a document reply that does not fit the plugin's buffer. If this text does not fit
// either, put_text leaves an empty string.
constexpr const char* REPLY_TOO_LONG =
    R"({"call":"document_pdf","action":"print","ok":false,"message":"Belge yolu çok uzun; kaydedilemedi."})";

class PluginNativeWindow : public NativeWindow {
 public:
  explicit PluginNativeWindow(std::uint64_t handle) : handle_(handle) {}
  std::optional<WindowHandle> handle() const override {
    return WindowHandle(static_cast<std::intptr_t>(handle_));
  }
  void set_icon(const WindowIcon& icon) override {
    assign_window_icon(static_cast<std::int64_t>(handle_), icon);
    icon_ = icon;  // the window keeps using it
  }

 private:
  std::uint64_t handle_;
  WindowIcon icon_;
};

// native_window() is null until the plugin reports a handle through on_native_window_ready. A
// second report replaces the object, so a pointer taken earlier does not outlive it.
class PluginWindow : public ToolkitWindow {
 public:
  NativeWindow* native_window() override { return native_.get(); }
  void set_native_handle(std::uint64_t handle) { native_ = std::make_unique<PluginNativeWindow>(handle); }

 private:
  std::unique_ptr<PluginNativeWindow> native_;
};

// Serves a single window. allow_downloads counts only when called before start, which reads the
// flag once while filling the plugin's options.
class PluginToolkit : public WindowToolkit {
 public:
  explicit PluginToolkit(OxWindowRunFn run) : run_(run) {}

  void allow_downloads() override { allow_downloads_ = true; }

  ToolkitWindow& create_window(const WindowSpec& spec) override {
    // window_ is not cleared when start returns, so a second window needs a new toolkit.
    if (window_) throw std::logic_error("the window plugin opens one window");
    spec_ = spec;
    // Built here because on_navigation_requested uses the policy without a null check.
    policy_ = std::make_unique<NavigationPolicy>(spec.url);
    window_ = std::make_unique<PluginWindow>();
    return *window_;
  }

  void start(const StartOptions& options) override {
    if (!window_) throw std::logic_error("start before create_window");
    // The plugin takes its paths as UTF-8 text; path::string() would follow
    // the code page on Windows and mangle a Turkish user name.
    const std::string storage = base::utf8_text(options.storage_path);
    // Stays empty when the icon is not a regular file, so the plugin gets an empty string and not
    // a null pointer. The error_code overload turns a failed lookup into the same case.
    std::string icon;
    std::error_code ec;
    const fs::path icon_path = choose_icon_path(std::nullopt);
    if (fs::is_regular_file(icon_path, ec)) icon = base::utf8_text(icon_path);

    OxWindowCallbacks callbacks{};
    callbacks.context = this;
    callbacks.set_titlebar_theme = &PluginToolkit::on_set_titlebar_theme;
    callbacks.native_window_ready = &PluginToolkit::on_native_window_ready;
    callbacks.navigation_requested = &PluginToolkit::on_navigation_requested;
    callbacks.log = &PluginToolkit::on_log;
    callbacks.document_pdf = &PluginToolkit::on_document_pdf;
    callbacks.document_printed = &PluginToolkit::on_document_printed;
    callbacks.path_chosen = &PluginToolkit::on_path_chosen;

    // The struct only borrows: its pointers lead into spec_, `options` and the locals `storage`,
    // `icon` and `callbacks`. They hold because run_ is called from this same frame, so none of
    // these locals may move into a narrower scope.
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
      // Ends the text even if the plugin filled all 1024 bytes. The buffer started as zeros, so a
      // plugin that fails without writing a message gets the general text below.
      error[sizeof(error) - 1] = '\0';
      throw std::runtime_error(error[0] ? error : "Pencere bileşeni beklenmedik biçimde durdu.");
    }
  }

 private:
  // `context` must be the `this` that start stored in the callbacks; the cast cannot check it.
  static PluginToolkit& self(void* context) { return *static_cast<PluginToolkit*>(context); }

  // Nothing may be thrown back into the plugin's event loop.
  static int on_set_titlebar_theme(void* context, int dark) noexcept {
    try {
      TitleBarApi* api = self(context).spec_.js_api;
      // A missing bridge, a refusal by the bridge and an exception all come out as 0.
      return api && api->set_titlebar_theme(dark != 0) ? 1 : 0;
    } catch (...) {
      log().warning_with(std::current_exception(), THEME_WARNING);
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
      // Denies unless the policy agrees: a null address or an exception also gives 0.
      return url && self(context).policy_->allow(url, main_frame != 0) ? 1 : 0;
    } catch (...) {
      log().warning_with(std::current_exception(), "Pencere bir adrese gitmek istedi; izin verilmedi.");
      return 0;
    }
  }

  // The level is clamped before the cast, so 0 is logged as 10 and 99 as 50.
  static void on_log(void*, int level, const char* message) noexcept {
    if (!message) return;
    // The plugin's own lines pass the same formatter (query strings cut)
    // as every other line of the log.
    log().log(static_cast<base::LogLevel>(std::clamp(level, 10, 50)), message);
  }

  // The return value tells the plugin how to read `out`: with OX_DOCUMENT_PRINT it holds the path
  // to print to, with OX_DOCUMENT_REPLY the JSON answer. After a print the outcome comes back
  // through on_document_printed.
  static int on_document_pdf(void* context, const char* action, const char* name, char* out,
                             std::size_t out_size) noexcept {
    try {
      DocumentDesk& desk = self(context).documents_;
      DocumentDesk::Answer answer = desk.request(action ? action : "", name ? name : "");
      if (answer.print) {
        // The path must arrive whole. If it does not fit, no print can follow, so the desk is told
        // at once that printing failed and its answer is sent as the reply.
        if (put_text(base::utf8_text(*answer.print), out, out_size)) return OX_DOCUMENT_PRINT;
        answer.reply = desk.printed(*answer.print, false);
      }
      if (!put_text(answer.reply, out, out_size)) put_text(REPLY_TOO_LONG, out, out_size);
    } catch (...) {
      log().warning_with(std::current_exception(), "Belge isteği yanıtlanamadı.");
      put_text(R"({"call":"document_pdf","ok":false,"message":"Belge kaydedilemedi."})", out, out_size);
    }
    return OX_DOCUMENT_REPLY;
  }

  static void on_document_printed(void* context, const char* path, int ok, char* out, std::size_t out_size) noexcept {
    try {
      const std::string reply = self(context).documents_.printed(base::path_from_utf8(path ? path : ""), ok != 0);
      if (!put_text(reply, out, out_size)) put_text(REPLY_TOO_LONG, out, out_size);
    } catch (...) {
      log().warning_with(std::current_exception(), "Belge isteği yanıtlanamadı.");
      put_text(R"({"call":"document_pdf","ok":false,"message":"Belge kaydedilemedi."})", out, out_size);
    }
  }

  // A kind other than OX_CHOOSE_FOLDER counts as a file, and a null path is passed on as no value.
  // The context goes unused because choices go to the shared ChosenFiles, not to this toolkit.
  static void on_path_chosen(void*, int kind, const char* path, char* out, std::size_t out_size) noexcept {
    try {
      const ChosenKind chosen = kind == OX_CHOOSE_FOLDER ? ChosenKind::Folder : ChosenKind::File;
      const std::optional<fs::path> where =
          path ? std::optional<fs::path>(base::path_from_utf8(path)) : std::nullopt;
      if (!put_text(chosen_path_reply(ChosenFiles::shared(), chosen, where), out, out_size)) {
        put_text(R"({"call":"choose","ok":false,"message":"Seçim alınamadı."})", out, out_size);
      }
    } catch (...) {
      log().warning_with(std::current_exception(), "Dosya seçimi yanıtlanamadı.");
      put_text(R"({"call":"choose","ok":false,"message":"Seçim alınamadı."})", out, out_size);
    }
  }

  OxWindowRunFn run_;
  DocumentDesk documents_;
  bool allow_downloads_ = false;
  // A copy, so the URL and title handed to the plugin do not depend on the caller's spec. Its
  // js_api is still a borrowed pointer that must outlive start.
  WindowSpec spec_;
  std::unique_ptr<NavigationPolicy> policy_;
  std::unique_ptr<PluginWindow> window_;
};

}  // namespace

// Applies to the Windows package alone; any other name passes without touching the disk. A lookup
// error counts as a missing loader, since is_regular_file then returns false.
void detail::require_toolkit_companions(const std::string& package_name, const fs::path& folder) {
  if (package_name != WINDOWS_TOOLKIT_PACKAGE) return;
  const fs::path loader = folder / WEBVIEW2_LOADER_FILE;
  std::error_code ec;
  if (!fs::is_regular_file(loader, ec)) {
    throw ToolkitNotFoundError("'" + package_name + "' eklentisinin yanındaki " + WEBVIEW2_LOADER_FILE +
                               " bulunamadı: " + base::utf8_text(loader));
  }
}

// Only the two function pointers outlive the try block, and `run` is called much later from start.
// The library must therefore stay loaded after `plugin` goes out of scope.
std::unique_ptr<WindowToolkit> import_toolkit(const std::string& package_name) {
  OxWindowAbiVersionFn version = nullptr;
  OxWindowRunFn run = nullptr;
  try {
    const PluginHandle plugin = load_plugin(package_name);
    detail::require_toolkit_companions(package_name, plugin.file.parent_path());
    version = reinterpret_cast<OxWindowAbiVersionFn>(plugin_symbol(plugin, ORLAVEX_WINDOW_ABI_VERSION_SYMBOL));
    run = reinterpret_cast<OxWindowRunFn>(plugin_symbol(plugin, ORLAVEX_WINDOW_RUN_SYMBOL));
  } catch (const PluginLoadError& error) {
    // Translated because open_window catches ToolkitNotFoundError to show its reinstall hint.
    throw ToolkitNotFoundError(error.what());
  }
  // Compared before `run` is ever used: a plugin built for another version could read the options
  // and callbacks structs with a different layout.
  if (version() != ORLAVEX_WINDOW_ABI_VERSION) {
    throw ToolkitNotFoundError(package_name + ": arayüz sürümü uyuşmuyor (" + std::to_string(version()) + ")");
  }
  return std::make_unique<PluginToolkit>(run);
}

}  // namespace desktop

#include "desktop/titlebar.hpp"

#include <charconv>
#include <system_error>

#include "base/environ.hpp"
#include "data/paths.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/titlebar_internal.hpp"

namespace desktop {

namespace fs = std::filesystem;

namespace {

base::Logger& log() { return base::get_logger("orlavex.window"); }

std::string platform_or_current(const std::string& platform) {
  return platform.empty() ? base::current_platform() : platform;
}

// A handle given as text: decimal, or hexadecimal with "0x".
std::optional<std::int64_t> parse_handle_text(const std::string& text) {
  std::string_view digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

}  // namespace

TitleBarApi::TitleBarApi(std::string platform, TitleBarCollaborators collaborators)
    : platform_(std::move(platform)), collaborators_(std::move(collaborators)) {}

void TitleBarApi::bind_window(ToolkitWindow* window) { window_ = window; }

bool TitleBarApi::set_titlebar_theme(bool dark) {
  if (!window_) return false;
  try {
    if (!icon_applied_.load()) {
      if (set_windows_window_icon(*window_, platform_, collaborators_.icon_path, collaborators_.loader)) {
        icon_applied_.store(true);
      }
    }
    return set_windows_titlebar_theme(*window_, dark, platform_, collaborators_.setter);
  } catch (const std::system_error&) {
    log().warning_with(std::current_exception(), THEME_WARNING);
    return false;
  }
}

std::optional<std::int64_t> detail::native_window_handle(ToolkitWindow& window) {
  NativeWindow* native = window.native_window();
  if (!native) return std::nullopt;
  const std::optional<WindowHandle> handle = native->handle();
  if (!handle) return std::nullopt;
  if (const auto* pointer = std::get_if<std::intptr_t>(&*handle)) return static_cast<std::int64_t>(*pointer);
  return parse_handle_text(std::get<std::string>(*handle));
}

bool set_windows_titlebar_theme(ToolkitWindow& window, bool dark, const std::string& platform,
                                const DwmSetter& setter) {
  if (!base::is_windows_platform(platform_or_current(platform))) return false;
  const std::optional<std::int64_t> hwnd = detail::native_window_handle(window);
  if (!hwnd) return false;
  const DwmSetter& set = setter ? setter : DwmSetter(detail::dwm_set_titlebar);
  if (set(*hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, dark) == 0) return true;
  return set(*hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE_OLD, dark) == 0;
}

bool set_windows_app_id(const std::string& platform, const AppIdSetter& setter) {
  if (!base::is_windows_platform(platform_or_current(platform))) return false;
  long result = 0;
  try {
    result = setter ? setter(WINDOW_APP_ID) : detail::set_app_user_model_id(WINDOW_APP_ID);
  } catch (const std::system_error&) {
    log().warning_with(std::current_exception(), APP_ID_WARNING);
    return false;
  }
  return result == 0;
}

fs::path choose_icon_path(const std::optional<fs::path>& icon_path, const std::optional<fs::path>& resource_dir) {
  if (icon_path) return *icon_path;
  const fs::path root = resource_dir ? *resource_dir : data::resource_root();
  const fs::path beside = root / WINDOW_ICON_FILE;
  std::error_code ec;
  if (fs::is_regular_file(beside, ec)) return beside;
  // Where the icon lies when the program runs from its source tree.
  return root / "packaging" / "ikonlar" / WINDOW_ICON_FILE;
}

bool set_windows_window_icon(ToolkitWindow& window, const std::string& platform,
                             const std::optional<fs::path>& icon_path, const IconLoader& loader,
                             const std::optional<fs::path>& resource_dir) {
  if (!base::is_windows_platform(platform_or_current(platform))) return false;
  NativeWindow* native = window.native_window();
  if (!native) return false;
  const fs::path path = choose_icon_path(icon_path, resource_dir);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  try {
    const WindowIcon icon = loader ? loader(path) : detail::load_icon_file(path);
    native->set_icon(icon);
  } catch (const std::exception&) {
    // A missing library, a refusing system or a window without the expected
    // parts: all the same to the user, who keeps the default icon.
    log().warning_with(std::current_exception(), ICON_WARNING);
    return false;
  }
  return true;
}

}  // namespace desktop

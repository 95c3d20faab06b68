// The Windows touches that make the web view window look like the program's
// own: the application identity "Orlavex.Desktop" (taskbar grouping and
// icon), the program's icon on the window, and a title bar that follows the
// page's light or dark theme.
//
// All of it is cosmetic. Every operation answers false on platforms other
// than Windows and never throws to the launch; an operating-system failure
// becomes one warning on "orlavex.window". The system calls sit behind
// collaborators (setter, loader) so that the Windows behaviour runs on any
// platform. Win32 functions are looked up at run time, so a system that
// lacks one gives an ordinary false.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/window_toolkit.hpp"

namespace desktop {

// The program's identity on Windows (taskbar grouping and icon) and the icon
// file its windows show, looked up beside the program (choose_icon_path).
inline constexpr const char* WINDOW_APP_ID = "Orlavex.Desktop";
inline constexpr const char* WINDOW_ICON_FILE = "orlavex.ico";

// The DWM attribute numbers for a dark title bar, tried in this order: the
// documented DWMWA_USE_IMMERSIVE_DARK_MODE, then the number that Windows 10
// builds before 20H1 take for the same setting.
inline constexpr std::uint32_t DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
inline constexpr std::uint32_t DWMWA_USE_IMMERSIVE_DARK_MODE_OLD = 19;

inline constexpr const char* THEME_WARNING = "Windows başlık çubuğu teması uygulanamadı.";
inline constexpr const char* APP_ID_WARNING = "Windows uygulama kimliği atanamadı.";
inline constexpr const char* ICON_WARNING = "Windows pencere ikonu uygulanamadı.";

// (window handle, DWM attribute, dark) -> the HRESULT of the call.
using DwmSetter = std::function<long(std::int64_t hwnd, std::uint32_t attribute, bool dark)>;
// (identity) -> the HRESULT of SetCurrentProcessExplicitAppUserModelID.
using AppIdSetter = std::function<long(const std::string& app_id)>;
// (icon file) -> the icon. Throws std::system_error on failure.
using IconLoader = std::function<WindowIcon(const std::filesystem::path& path)>;

// The collaborators of the bridge; empty members take the system's.
struct TitleBarCollaborators {
  DwmSetter setter;
  IconLoader loader;
  std::optional<std::filesystem::path> icon_path;
};

// The script bridge of the main window: the page calls set_titlebar_theme
// with its current theme. Created unbound; bound to the window right after
// the window is created. Calls arrive on the window's thread; the only state
// that changes is the icon flag, which turns from false to true at most once.
class TitleBarApi {
 public:
  explicit TitleBarApi(std::string platform, TitleBarCollaborators collaborators = {});

  void bind_window(ToolkitWindow* window);

  // Applies the icon (until one attempt has succeeded) and the title bar
  // theme. True when the theme was applied; false when no window is bound,
  // on other platforms and when the system refused or failed (logged).
  bool set_titlebar_theme(bool dark);

  const std::string& platform() const { return platform_; }
  ToolkitWindow* window() const { return window_; }
  bool icon_applied() const { return icon_applied_.load(); }

 private:
  std::string platform_;
  TitleBarCollaborators collaborators_;
  ToolkitWindow* window_ = nullptr;
  std::atomic<bool> icon_applied_{false};
};

// Tries attribute 20, then 19. True when one was accepted (HRESULT 0). Does
// not catch the setter's exceptions.
bool set_windows_titlebar_theme(ToolkitWindow& window, bool dark, const std::string& platform = {},
                                const DwmSetter& setter = {});

// Sets the process's Windows application identity. True for S_OK; a
// failure to reach the system is logged and answers false.
bool set_windows_app_id(const std::string& platform = {}, const AppIdSetter& setter = {});

// Gives the window the program's icon. False on other platforms, without a
// native window, or when the icon file is missing (no log line); false with
// a warning when loading or assigning fails.
bool set_windows_window_icon(ToolkitWindow& window, const std::string& platform = {},
                             const std::optional<std::filesystem::path>& icon_path = {},
                             const IconLoader& loader = {},
                             const std::optional<std::filesystem::path>& resource_dir = {});

// The icon file to use: `icon_path` when given (no fallback), otherwise
// orlavex.ico in `resource_dir` (default: resource_root()) and, when that is
// not a file, in its packaging/ikonlar. Never touches anything but the disk.
std::filesystem::path choose_icon_path(const std::optional<std::filesystem::path>& icon_path,
                                        const std::optional<std::filesystem::path>& resource_dir = {});

// Gives the window behind `hwnd` the icon, large and small (WM_SETICON).
// Throws std::system_error where that cannot be reached.
void assign_window_icon(std::int64_t hwnd, const WindowIcon& icon);

}  // namespace desktop

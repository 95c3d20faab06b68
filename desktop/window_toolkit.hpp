// What the launcher needs from a web view window toolkit, as C++ interfaces.
//
// The real toolkit is the window plugin loaded at run time (window_plugin.hpp); the
// tests give fakes. None of these types owns a GUI library: they describe a
// toolkit's window, its native window and its start-up switches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace desktop {

class TitleBarApi;

// A native window handle as a toolkit reports it: a pointer-sized value, or
// the handle's text from toolkits that hand it over as text.
using WindowHandle = std::variant<std::intptr_t, std::string>;

// An icon made from an icon file, ready to be given to a native window. The
// handles are the platform's icon objects (HICON on Windows) and free them
// when the last copy goes: `handle` at the large size (title bar switcher,
// taskbar), `small_handle` at the small one (title bar, taskbar button),
// each picked from the file's own images rather than scaled from the other.
// Without a small one the large one serves both.
struct WindowIcon {
  std::shared_ptr<void> handle;
  std::filesystem::path source;
  std::shared_ptr<void> small_handle;
};

// The operating system's window behind a toolkit window.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // The window handle, or no value while the window has none.
  virtual std::optional<WindowHandle> handle() const = 0;
  // Gives the window `icon`. Throws std::system_error when the system refuses.
  virtual void set_icon(const WindowIcon& icon) = 0;
};

// A toolkit window.
class ToolkitWindow {
 public:
  virtual ~ToolkitWindow() = default;
  // The native window, or null while there is none (before it is shown).
  virtual NativeWindow* native_window() = 0;
};

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// How the window is created.
struct WindowSpec {
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
  WindowSize min_size;
  bool text_select = false;
  // The object whose operations the page's script may call; not owned.
  TitleBarApi* js_api = nullptr;
};

// How the toolkit's event loop is started.
struct StartOptions {
  std::string gui;  // the GUI backend, always named
  bool private_mode = true;
  std::filesystem::path storage_path;
  bool debug = false;
};

class WindowToolkit {
 public:
  virtual ~WindowToolkit() = default;
  // Switches on the global permission for downloads started by the page.
  virtual void allow_downloads() = 0;
  // Creates the window; it shows when the event loop starts. The toolkit
  // owns the window.
  virtual ToolkitWindow& create_window(const WindowSpec& spec) = 0;
  // Runs the event loop on the calling thread until the last window is
  // closed. Failures of the toolkit are thrown unchanged.
  virtual void start(const StartOptions& options) = 0;
};

// Raised by an importer when the toolkit, or a part of it (a library it
// needs, an entry point), cannot be found.
class ToolkitNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads the toolkit of the given package name. Throws ToolkitNotFoundError
// when it cannot be found.
using ToolkitImporter = std::function<std::unique_ptr<WindowToolkit>(const std::string& package_name)>;

}  // namespace desktop

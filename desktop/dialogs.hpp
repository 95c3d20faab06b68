// Showing a startup error to a user who may have no console: log first, then
// the Windows message box, then "zenity", then "kdialog". Never throws,
// because failing while reporting a failure would be the worst outcome.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace desktop {

inline constexpr std::chrono::seconds DIALOG_TIMEOUT{60};

// Takes a command line (program name first) and returns true when the
// message was shown. May throw; show_error turns that into a warning.
using DialogRunner = std::function<bool(const std::vector<std::string>&)>;

// The fallback command lines, in the order they are tried: zenity with markup
// turned off, then kdialog with the message escaped as HTML. Either shows the
// title and the message exactly as given.
std::vector<std::vector<std::string>> dialog_command_lines(const std::string& title,
                                                           const std::string& message);

// Logs "title — message" on orlavex.dialogs at error level, then tries to
// show it. `platform` empty means the running system; `runner` empty means
// `run_dialog_command`.
void show_error(const std::string& title, const std::string& message, const std::string& platform = {},
                const DialogRunner& runner = {}) noexcept;

namespace detail {
// MessageBoxW of user32, looked up at run time; null where it cannot be reached.
void* find_message_box_w() noexcept;
}  // namespace detail

namespace detail {
// Shows the native box through find_message_box_w. False where user32
// cannot be reached.
bool show_windows_message_box(const std::string& title, const std::string& message) noexcept;
}  // namespace detail

namespace detail {
// Finds the program on PATH and runs it, waiting at most `timeout`; false when
// it is missing, cannot start, or outlives the limit (it is then ended).
bool run_dialog_command(const std::vector<std::string>& command,
                         std::chrono::milliseconds timeout = DIALOG_TIMEOUT);
}  // namespace detail

}  // namespace desktop

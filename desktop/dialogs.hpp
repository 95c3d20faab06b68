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

}  // namespace desktop

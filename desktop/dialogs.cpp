#include "desktop/dialogs.hpp"

#include "base/environ.hpp"
#include "desktop/child_process.hpp"
#include "desktop/dialogs_internal.hpp"
#include "desktop/logging_setup.hpp"

namespace desktop {

namespace {

// kdialog reads its text twice before showing it: first it turns "\\" and
// "\n" into a backslash and a line feed, then Qt guesses from the first line
// whether the rest is HTML, so "<b>" or "&lt;" in a data path would be drawn
// as formatting. Declaring the text HTML ourselves, with every special
// character escaped and line breaks and spaces kept as they are, makes the
// guess always the same and the text come out exactly.
std::string kdialog_text(const std::string& message) {
  std::string text = "<qt style=\"white-space:pre-wrap\">";
  for (const char c : message) {
    switch (c) {
      case '&': text += "&amp;"; break;
      case '<': text += "&lt;"; break;
      case '>': text += "&gt;"; break;
      case '\\': text += "\\\\"; break;
      default: text += c;
    }
  }
  return text + "</qt>";
}

}  // namespace

std::vector<std::vector<std::string>> dialog_command_lines(const std::string& title,
                                                           const std::string& message) {
  // zenity reads its text as Pango markup unless told not to, and a text that
  // is not valid markup ("<yedek adı>", a lone "&") is replaced by its own
  // English "An error has occurred.". Window titles are plain text in both.
  return {
      {"zenity", "--error", "--no-markup", "--title=" + title, "--text=" + message},
      {"kdialog", "--error", kdialog_text(message), "--title", title},
  };
}

bool detail::run_dialog_command(const std::vector<std::string>& command, std::chrono::milliseconds timeout) {
  if (command.empty()) return false;
  auto program = find_program(command.front());
  if (!program) return false;
  try {
    run_child(*program, {command.begin() + 1, command.end()}, timeout);
  } catch (const ChildProcessError&) {
    return false;
  }
  return true;
}

void show_error(const std::string& title, const std::string& message, const std::string& platform_arg,
                const DialogRunner& runner_arg) noexcept {
  try {
    base::Logger& log = base::get_logger("orlavex.dialogs");
    log.error("%s \xE2\x80\x94 %s", title, message);
    const std::string platform = platform_arg.empty() ? base::current_platform() : platform_arg;
    if (base::is_windows_platform(platform) && detail::show_windows_message_box(title, message)) return;
    const DialogRunner runner =
        runner_arg ? runner_arg : DialogRunner([](const std::vector<std::string>& command) {
          return detail::run_dialog_command(command);
        });
    for (const auto& command : dialog_command_lines(title, message)) {
      try {
        if (runner(command)) return;
      } catch (...) {
        log.warning("Görsel ileti gösterilemedi (%s).", command.front());
      }
    }
  } catch (...) {
    // Nothing more can be done; the message is in the log if the log works.
  }
}

}  // namespace desktop

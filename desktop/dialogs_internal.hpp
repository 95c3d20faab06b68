// The dialogs module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "desktop/dialogs.hpp"

namespace desktop {

namespace detail {
// MessageBoxW of user32, looked up at run time; null where it cannot be reached.
void* find_message_box_w() noexcept;

// Shows the native box through find_message_box_w. False where user32
// cannot be reached.
bool show_windows_message_box(const std::string& title, const std::string& message) noexcept;

// Finds the program on PATH and runs it, waiting at most `timeout`; false when
// it is missing, cannot start, or outlives the limit (it is then ended).
bool run_dialog_command(const std::vector<std::string>& command,
                         std::chrono::milliseconds timeout = DIALOG_TIMEOUT);
}  // namespace detail

}  // namespace desktop

#include <windows.h>

#include "base/system_library_win.hpp"
#include "base/text_win.hpp"
#include "desktop/dialogs.hpp"
#include "desktop/dialogs_internal.hpp"

namespace desktop {

namespace {
using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
// MB_ICONERROR | MB_SETFOREGROUND
constexpr unsigned MB_FLAGS = 0x10010;
}

// Looked up at run time so that a missing user32 is an ordinary false.
void* detail::find_message_box_w() noexcept {
  return base::find_system_function(L"user32.dll", "MessageBoxW");
}

bool detail::show_windows_message_box(const std::string& title, const std::string& message) noexcept {
  try {
    auto message_box = reinterpret_cast<MessageBoxWFn>(detail::find_message_box_w());
    if (!message_box) return false;
    // The result (which button) does not matter: the box was shown.
    message_box(nullptr, base::widen(message).c_str(), base::widen(title).c_str(), MB_FLAGS);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace desktop

#include <windows.h>

#include "desktop/dialogs.hpp"
#include "desktop/text_win.hpp"

namespace desktop {

bool _show_windows_message_box(const std::string& title, const std::string& message) noexcept {
  try {
    // Looked up at run time so a missing user32 is an ordinary false.
    HMODULE user32 = ::LoadLibraryW(L"user32.dll");
    if (!user32) return false;
    using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
    auto message_box = reinterpret_cast<MessageBoxWFn>(::GetProcAddress(user32, "MessageBoxW"));
    if (!message_box) return false;
    message_box(nullptr, widen(message).c_str(), widen(title).c_str(), _MB_FLAGS);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace desktop

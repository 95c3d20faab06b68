// The Win32 side of the title bar, icon and identity. Every function is
// looked up at run time, so a Windows without it (or a stripped-down one)
// gives an ordinary std::system_error that the callers log as a warning.
#include <windows.h>

#include <system_error>

#include "base/text_win.hpp"
#include "desktop/titlebar.hpp"

#include "base/os_error.hpp"
#include "desktop/titlebar_internal.hpp"

namespace desktop {

namespace {

// Through void*, as the function's real type is only known to the caller.
void* find_function(const wchar_t* library, const char* name) {
  HMODULE module = ::LoadLibraryW(library);
  if (!module) base::throw_last_error(name);
  void* function = reinterpret_cast<void*>(::GetProcAddress(module, name));
  if (!function) base::throw_last_error(name);
  return function;
}

HWND to_hwnd(std::int64_t handle) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle)); }

}  // namespace

long detail::dwm_set_titlebar(std::int64_t hwnd, std::uint32_t attribute, bool dark) {
  using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  auto set_attribute = reinterpret_cast<DwmSetWindowAttributeFn>(
      find_function(L"dwmapi.dll", "DwmSetWindowAttribute"));
  const BOOL value = dark ? TRUE : FALSE;
  return static_cast<long>(set_attribute(to_hwnd(hwnd), attribute, &value, sizeof(value)));
}

long detail::set_app_user_model_id(const std::string& app_id) {
  using SetAppIdFn = HRESULT(WINAPI*)(PCWSTR);
  auto set_app_id = reinterpret_cast<SetAppIdFn>(
      find_function(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID"));
  return static_cast<long>(set_app_id(base::widen(app_id).c_str()));
}

WindowIcon detail::load_icon_file(const std::filesystem::path& path) {
  using LoadImageWFn = HANDLE(WINAPI*)(HINSTANCE, LPCWSTR, UINT, int, int, UINT);
  using DestroyIconFn = BOOL(WINAPI*)(HICON);
  auto load_image = reinterpret_cast<LoadImageWFn>(find_function(L"user32.dll", "LoadImageW"));
  auto destroy_icon = reinterpret_cast<DestroyIconFn>(find_function(L"user32.dll", "DestroyIcon"));
  // The window keeps using the icon after this call, so it lives as long as
  // the last copy of the WindowIcon; the bridge keeps the assigned one.
  HANDLE image = load_image(nullptr, path.wstring().c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE);
  if (!image) base::throw_last_error("LoadImageW");
  WindowIcon icon;
  icon.source = path;
  icon.handle = std::shared_ptr<void>(image, [destroy_icon](void* h) { destroy_icon(static_cast<HICON>(h)); });
  return icon;
}

void detail::assign_window_icon(std::int64_t hwnd, const WindowIcon& icon) {
  using SendMessageWFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
  auto send_message = reinterpret_cast<SendMessageWFn>(find_function(L"user32.dll", "SendMessageW"));
  const LPARAM handle = reinterpret_cast<LPARAM>(icon.handle.get());
  send_message(to_hwnd(hwnd), WM_SETICON, ICON_BIG, handle);
  send_message(to_hwnd(hwnd), WM_SETICON, ICON_SMALL, handle);
}

}  // namespace desktop

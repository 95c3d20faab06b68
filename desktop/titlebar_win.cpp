// The Win32 side of the title bar, icon and identity. Every function is
// looked up at run time, so a Windows without it (or a stripped-down one)
// gives an ordinary std::system_error that the callers log as a warning.
#include <windows.h>

#include <system_error>

#include "base/text_win.hpp"
#include "desktop/titlebar.hpp"

#include "base/os_error.hpp"
#include "base/system_library_win.hpp"
#include "desktop/titlebar_internal.hpp"

namespace desktop {

namespace {

HWND to_hwnd(std::int64_t handle) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle)); }

}  // namespace

long detail::dwm_set_titlebar(std::int64_t hwnd, std::uint32_t attribute, bool dark) {
  using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  auto set_attribute = base::system_function<DwmSetWindowAttributeFn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  const BOOL value = dark ? TRUE : FALSE;
  return static_cast<long>(set_attribute(to_hwnd(hwnd), attribute, &value, sizeof(value)));
}

long detail::set_app_user_model_id(const std::string& app_id) {
  using SetAppIdFn = HRESULT(WINAPI*)(PCWSTR);
  auto set_app_id = base::system_function<SetAppIdFn>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID");
  return static_cast<long>(set_app_id(base::widen(app_id).c_str()));
}

WindowIcon detail::load_icon_file(const std::filesystem::path& path) {
  using LoadImageWFn = HANDLE(WINAPI*)(HINSTANCE, LPCWSTR, UINT, int, int, UINT);
  using DestroyIconFn = BOOL(WINAPI*)(HICON);
  using GetSystemMetricsFn = int(WINAPI*)(int);
  auto load_image = base::system_function<LoadImageWFn>(L"user32.dll", "LoadImageW");
  auto destroy_icon = base::system_function<DestroyIconFn>(L"user32.dll", "DestroyIcon");
  auto metric = base::system_function<GetSystemMetricsFn>(L"user32.dll", "GetSystemMetrics");
  // The window keeps using the icons after this call, so they live as long
  // as the last copy of the WindowIcon; the bridge keeps the assigned one.
  // Each size is asked for by itself: the file's own 16 px image in the
  // title bar, not the 32 px one shrunk by the system.
  auto load = [&](int width, int height) -> std::shared_ptr<void> {
    HANDLE image = load_image(nullptr, path.wstring().c_str(), IMAGE_ICON, width, height, LR_LOADFROMFILE);
    if (!image) base::throw_last_error("LoadImageW");
    return std::shared_ptr<void>(image, [destroy_icon](void* h) { destroy_icon(static_cast<HICON>(h)); });
  };
  WindowIcon icon;
  icon.source = path;
  icon.handle = load(metric(SM_CXICON), metric(SM_CYICON));
  icon.small_handle = load(metric(SM_CXSMICON), metric(SM_CYSMICON));
  return icon;
}

void assign_window_icon(std::int64_t hwnd, const WindowIcon& icon) {
  using SendMessageWFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
  auto send_message = base::system_function<SendMessageWFn>(L"user32.dll", "SendMessageW");
  const LPARAM big = reinterpret_cast<LPARAM>(icon.handle.get());
  const LPARAM small_icon = reinterpret_cast<LPARAM>(icon.small_handle ? icon.small_handle.get() : icon.handle.get());
  send_message(to_hwnd(hwnd), WM_SETICON, ICON_BIG, big);
  send_message(to_hwnd(hwnd), WM_SETICON, ICON_SMALL, small_icon);
}

}  // namespace desktop

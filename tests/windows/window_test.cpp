// The window module's Win32 side, run for real: the registry reader on real
// keys, the WebView2 look-up, loading the window plugin, the icon file on a
// real window, the application identity and the DWM call.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/errors.hpp"
#include "desktop/titlebar.hpp"
#include "desktop/window.hpp"
#include "tests/windows/support.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;

const std::wstring CLIENT_KEY = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Writes "pv" under HKCU's WebView2 client key for one test and removes the
// key afterwards.
class UserWebView2Key {
 public:
  explicit UserWebView2Key(const std::wstring& version) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, CLIENT_KEY.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      ::RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                       static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
      ::RegCloseKey(key);
      created_ = true;
    }
  }
  ~UserWebView2Key() { ::RegDeleteKeyW(HKEY_CURRENT_USER, CLIENT_KEY.c_str()); }
  bool created() const { return created_; }

 private:
  bool created_ = false;
};

bool machine_has_webview2() {
  for (const char* key : {"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\",
                          "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\"}) {
    if (_read_registry_value("HKLM", std::string(key) + WEBVIEW2_CLIENT_ID, "pv")) return true;
  }
  return false;
}

TEST(WindowsRegistryTest, ReadsTextValuesAndAnswersNothingForWhatIsMissing) {
  const auto version = _read_registry_value("HKLM", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion");
  ASSERT_TRUE(version.has_value());
  EXPECT_FALSE(version->empty());
  EXPECT_EQ(_read_registry_value("HKLM", "SOFTWARE\\Orlavex\\Yok", "pv"), std::nullopt);
  EXPECT_EQ(_read_registry_value("HKLM", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "OrlavexYok"),
            std::nullopt);
  EXPECT_EQ(_read_registry_value("HKCR", "SOFTWARE", "pv"), std::nullopt);
}

TEST(WindowsRegistryTest, FindsTheRuntimeThroughTheUserKey) {
  if (machine_has_webview2()) GTEST_SKIP() << "WebView2 is installed for the whole machine";
  EXPECT_FALSE(webview2_installed());
  EXPECT_THROW(require_window_runtime(), WebViewUnavailableError);
  {
    UserWebView2Key key(L" 0.0.0.0 ");
    ASSERT_TRUE(key.created());
    EXPECT_FALSE(webview2_installed());
  }
  UserWebView2Key key(L"120.0.2210.91");
  ASSERT_TRUE(key.created());
  EXPECT_TRUE(webview2_installed());
  EXPECT_NO_THROW(require_window_runtime());
}

TEST(WindowsPluginTest, MissingPluginIsTheToolkitMissingErrorAndNoFolder) {
  wintest::TempDir dir;
  EXPECT_EQ(_plugin_file_name(WINDOW_TOOLKIT_PACKAGE), "orlavex-window-qt.dll");
  EXPECT_THROW(_open_library(dir.path() / "orlavex-window-qt.dll"), ToolkitNotFoundError);
  wchar_t system_dir[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system_dir, MAX_PATH);
  void* kernel = _open_library(fs::path(std::wstring(system_dir, length)) / "kernel32.dll");
  EXPECT_THROW(_library_symbol(kernel, "orlavex_window_run"), ToolkitNotFoundError);

  OpenWindowOptions options;
  options.storage_path = dir.path() / "cache" / "webview";
  options.importer = [](const std::string&) { return _import_toolkit("orlavex-no-such-plugin"); };
  try {
    open_window("http://127.0.0.1:1/", options);
    FAIL() << "no error";
  } catch (const WebViewUnavailableError& error) {
    EXPECT_EQ(error.message(), "Pencere açılamadı: pencere bileşeni (orlavex-window-qt) yüklü değil.");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "cache"));
}

// A plain Win32 window standing in for the toolkit's native window.
class Win32Window : public ToolkitWindow, public NativeWindow {
 public:
  Win32Window() {
    static const ATOM window_class = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ::DefWindowProcW;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.lpszClassName = L"OrlavexTestWindow";
      return ::RegisterClassW(&wc);
    }();
    hwnd_ = ::CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(window_class)), L"Orlavex",
                              WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, ::GetModuleHandleW(nullptr),
                              nullptr);
    error_ = ::GetLastError();
  }
  ~Win32Window() override {
    if (hwnd_) ::DestroyWindow(hwnd_);
  }
  NativeWindow* native_window() override { return this; }
  std::optional<WindowHandle> handle() const override {
    return WindowHandle(reinterpret_cast<std::intptr_t>(hwnd_));
  }
  void set_icon(const WindowIcon& icon) override {
    _assign_window_icon(reinterpret_cast<std::intptr_t>(hwnd_), icon);
    icon_ = icon;
  }
  HWND hwnd() const { return hwnd_; }
  DWORD error() const { return error_; }

 private:
  HWND hwnd_ = nullptr;
  DWORD error_ = 0;
  WindowIcon icon_;
};

TEST(WindowsTitleBarTest, ShippedIconLandsOnARealWindow) {
  Win32Window window;
  ASSERT_NE(window.hwnd(), nullptr) << window.error();
  const fs::path icon = fs::path(ORLAVEX_SOURCE_ROOT) / "packaging" / "ikonlar" / "orlavex.ico";
  ASSERT_TRUE(set_windows_window_icon(window, "win32", icon));
  const LRESULT big = ::SendMessageW(window.hwnd(), WM_GETICON, ICON_BIG, 0);
  EXPECT_NE(big, 0);
  EXPECT_FALSE(set_windows_window_icon(window, "win32", fs::path(ORLAVEX_SOURCE_ROOT) / "yok.ico"));
}

TEST(WindowsTitleBarTest, SystemCallsAreReachable) {
  Win32Window window;
  ASSERT_NE(window.hwnd(), nullptr) << window.error();
  // Whatever the DWM answers, the call itself must be found and made.
  EXPECT_NO_THROW(_dwm_set_titlebar(reinterpret_cast<std::intptr_t>(window.hwnd()), 20, true));
  EXPECT_NO_THROW(_set_app_user_model_id(WINDOW_APP_ID));
  TitleBarApi api("win32");
  api.bind_window(&window);
  api.set_titlebar_theme(true);  // answers what the DWM says; must not throw
  EXPECT_TRUE(api.icon_applied());
}

}  // namespace
}  // namespace desktop

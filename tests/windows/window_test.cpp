// The window module's Win32 side, run for real: the registry reader and the
// WebView2 look-up on keys written by the system's own reg.exe, loading the
// window plugin, the icon file on a real window, the application identity
// and the DWM call.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>

#include "base/text_win.hpp"
#include "data/errors.hpp"
#include "desktop/child_process.hpp"
#include "desktop/plugin_library.hpp"
#include "desktop/plugin_library_internal.hpp"
#include "desktop/titlebar.hpp"
#include "desktop/titlebar_internal.hpp"
#include "desktop/window.hpp"
#include "desktop/window_plugin.hpp"
#include "desktop/window_runtime_internal.hpp"
#include "tests/windows/support.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// --- the registry, written by the system's own reg.exe ---------------------------------

// Runs reg.exe with `args`; its status (0 for success).
int reg(const std::vector<std::string>& args) {
  static const std::optional<fs::path> program = find_program("reg");
  if (!program) return -1;
  return run_child(*program, args, std::chrono::seconds(60));
}

HKEY hive_root(const std::string& hive) { return hive == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

bool key_exists(const std::string& hive, const std::string& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(hive_root(hive), base::widen(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

bool has_value(const std::string& hive, const std::string& path, const std::string& name) {
  return ::RegGetValueW(hive_root(hive), base::widen(path).c_str(), base::widen(name).c_str(), RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

// Every key the tests write carries this value, so that one left behind by
// an interrupted run is told apart from a real installation's key.
constexpr const char* TEST_MARK = "OrlavexTestMark";

// A key the test creates with `reg add` (marked) and removes on leaving,
// together with the parent keys that had to be created for it; keys that
// were there before are never removed.
class AddedKey {
 public:
  AddedKey(std::string hive, std::string path) : hive_(std::move(hive)), path_(std::move(path)) {
    for (std::size_t end = path_.find('\\'); ; end = path_.find('\\', end + 1)) {
      const std::string prefix = path_.substr(0, end);
      if (!key_exists(hive_, prefix)) {
        removal_root_ = prefix;
        break;
      }
      if (end == std::string::npos) break;
    }
    EXPECT_EQ(reg({"add", full(path_), "/v", TEST_MARK, "/t", "REG_SZ", "/d", "1", "/f"}), 0) << full(path_);
  }
  ~AddedKey() {
    if (!removal_root_.empty()) {
      EXPECT_EQ(reg({"delete", full(removal_root_), "/f"}), 0) << full(removal_root_);
    }
  }
  AddedKey(const AddedKey&) = delete;
  AddedKey& operator=(const AddedKey&) = delete;

  void set(const std::string& name, const std::string& type, const std::string& data) const {
    EXPECT_EQ(reg({"add", full(path_), "/v", name, "/t", type, "/d", data, "/f"}), 0) << full(path_) << " " << name;
  }

 private:
  std::string full(const std::string& path) const { return hive_ + "\\" + path; }
  std::string hive_;
  std::string path_;
  std::string removal_root_;
};

std::string scratch_key_path() {
  return "SOFTWARE\\OrlavexTest\\" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(::GetTickCount64());
}

TEST(WindowsRegistryTest, ReadsWhatRegWroteAndNothingForWhatIsMissing) {
  const std::string path = scratch_key_path();
  AddedKey key("HKCU", path);
  struct Case {
    const char* type;
    const char* data;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"REG_SZ", "120.0.2210.91", "120.0.2210.91"},
      {"REG_SZ", "Sürüm çalışma ğüşiöç", "Sürüm çalışma ğüşiöç"},
      {"REG_SZ", "", ""},
      {"REG_EXPAND_SZ", "%SystemRoot%\\x", "%SystemRoot%\\x"},  // read as stored, not expanded
      {"REG_DWORD", "42", "42"},
      {"REG_DWORD", "0xffffffff", "4294967295"},
      {"REG_BINARY", "0102", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.data);
    key.set("deger", c.type, c.data);
    EXPECT_EQ(detail::read_registry_value("HKCU", path, "deger"), c.read);
    EXPECT_EQ(detail::read_registry_value("HKLM", path, "deger"), std::nullopt) << "the other hive";
  }
  EXPECT_EQ(detail::read_registry_value("HKCU", path, "yok"), std::nullopt);
  EXPECT_EQ(detail::read_registry_value("HKCU", path + "\\Yok", "deger"), std::nullopt);
  EXPECT_EQ(detail::read_registry_value("HKCR", path, "deger"), std::nullopt);

  // A value the system itself keeps.
  const auto version = detail::read_registry_value("HKLM", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion");
  ASSERT_TRUE(version.has_value());
  EXPECT_FALSE(version->empty());
}

// What one of the three WebView2 keys holds in a case.
struct Entry {
  enum Kind { kNoKey, kKeyOnly, kVersion } kind = kNoKey;
  std::string pv;
};
const Entry no_key{};
const Entry key_only{Entry::kKeyOnly, ""};
Entry pv(const char* version) { return {Entry::kVersion, version}; }

// Where Edge Update registers the WebView2 runtime, in the order the check
// must look: the 32-bit machine view, the machine view, then the user.
struct WebView2Key {
  const char* hive;
  const char* path;
  std::string full() const { return std::string(hive) + "\\" + path; }
};
const std::array<WebView2Key, 3> WEBVIEW2_KEYS = {{
    {"HKLM", "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {"HKLM", "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {"HKCU", "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
}};

class WebView2RegistryTest : public testing::Test {
 protected:
  // A real registration of this machine is never touched; a marked key left
  // by an interrupted run is removed.
  void SetUp() override {
    for (const WebView2Key& key : WEBVIEW2_KEYS) {
      if (!key_exists(key.hive, key.path)) continue;
      if (!has_value(key.hive, key.path, TEST_MARK)) {
        GTEST_SKIP() << "WebView2 is registered on this machine";
      }
      ASSERT_EQ(reg({"delete", key.full(), "/f"}), 0);
    }
  }
};

TEST_F(WebView2RegistryTest, FirstKeyWithAUsableVersionCountsInTheirOrder) {
  struct Case {
    const char* name;
    std::array<Entry, 3> keys;  // in the order of WEBVIEW2_KEYS
    bool installed;
    std::size_t keys_read;
  };
  const Case cases[] = {
      {"nothing registered", {no_key, no_key, no_key}, false, 3},
      {"user install", {no_key, no_key, pv("120.0.2210.91")}, true, 3},
      {"uninstalled leaves 0.0.0.0", {no_key, no_key, pv("0.0.0.0")}, false, 3},
      {"blank, valueless and padded 0.0.0.0", {pv(""), key_only, pv(" 0.0.0.0 ")}, false, 3},
      {"32-bit machine key first", {pv("118.0.2088.46"), pv("0.0.0.0"), pv("120.0.2210.91")}, true, 1},
      {"machine key after a removed 32-bit one", {pv("0.0.0.0"), pv("119.0.2151.58"), no_key}, true, 2},
      {"user key after valueless machine keys", {key_only, pv(""), pv("121.0.2277.83")}, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<AddedKey>> added;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      if (c.keys[i].kind == Entry::kNoKey) continue;
      added.push_back(std::make_unique<AddedKey>(WEBVIEW2_KEYS[i].hive, WEBVIEW2_KEYS[i].path));
      if (c.keys[i].kind == Entry::kVersion) added.back()->set("pv", "REG_SZ", c.keys[i].pv);
    }

    // The real reader, watched: which keys were asked, and what it found.
    std::vector<std::string> asked;
    const RegistryReader watched = [&](const std::string& hive, const std::string& subkey, const std::string& name) {
      EXPECT_EQ(name, "pv");
      asked.push_back(hive + "\\" + subkey);
      return detail::read_registry_value(hive, subkey, name);
    };
    EXPECT_EQ(webview2_installed(watched), c.installed);
    ASSERT_EQ(asked.size(), c.keys_read);
    for (std::size_t i = 0; i < asked.size(); ++i) {
      EXPECT_EQ(asked[i], WEBVIEW2_KEYS[i].full());
      const Entry& entry = c.keys[i];
      EXPECT_EQ(detail::read_registry_value(WEBVIEW2_KEYS[i].hive, WEBVIEW2_KEYS[i].path, "pv"),
                entry.kind == Entry::kVersion ? std::optional(entry.pv) : std::nullopt)
          << asked[i];
    }

    EXPECT_EQ(webview2_installed(), c.installed);
    if (c.installed) {
      EXPECT_NO_THROW(require_window_runtime("win32"));
    } else {
      EXPECT_THROW(require_window_runtime("win32"), data::WebViewUnavailableError);
    }
  }
  for (const WebView2Key& key : WEBVIEW2_KEYS) EXPECT_FALSE(key_exists(key.hive, key.path)) << "cleaned up";
}

TEST(WindowsPluginTest, MissingPluginIsTheToolkitMissingErrorAndNoFolder) {
  wintest::TempDir dir;
  EXPECT_EQ(plugin_file_name(window_toolkit_package("win32")), "orlavex-window-webview2.dll");
  // A plugin that is missing, or a file that is no library, under a folder
  // name outside the ANSI code page gives the error with the name intact in
  // UTF-8.
  const fs::path turkish = dir.path() / fs::path(L"\u011e\u00fcl \u015eahin");
  fs::create_directories(turkish / "bozuk");
  {
    std::ofstream out(turkish / "bozuk" / "orlavex-window-webview2.dll", std::ios::binary);
    out << "bir kitaplik degil";
  }
  for (const fs::path& file : {turkish / "orlavex-window-webview2.dll", turkish / "bozuk" / "orlavex-window-webview2.dll"}) {
    try {
      detail::load_plugin_file("orlavex-window-webview2", file);
      ADD_FAILURE() << "a plugin that cannot load was opened: " << base::narrow(file.wstring());
    } catch (const PluginLoadError& error) {
      EXPECT_NE(std::string(error.what()).find("Ğül Şahin"), std::string::npos) << error.what();
    }
  }
  wchar_t system_dir[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system_dir, MAX_PATH);
  const PluginHandle kernel = detail::load_plugin_file("kernel32", fs::path(std::wstring(system_dir, length)) / "kernel32.dll");
  EXPECT_THROW(plugin_symbol(kernel, "orlavex_window_run"), PluginLoadError);

  OpenWindowOptions options;
  options.storage_path = dir.path() / "cache" / "webview";
  options.importer = [](const std::string&) { return import_toolkit("orlavex-no-such-plugin"); };
  try {
    open_window("http://127.0.0.1:1/", options);
    FAIL() << "no error";
  } catch (const data::WebViewUnavailableError& error) {
    EXPECT_EQ(error.message(), "Pencere açılamadı: pencere bileşeni (orlavex-window-webview2) yüklü değil.");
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
    assign_window_icon(reinterpret_cast<std::intptr_t>(hwnd_), icon);
    icon_ = icon;
  }
  HWND hwnd() const { return hwnd_; }
  DWORD error() const { return error_; }

 private:
  HWND hwnd_ = nullptr;
  DWORD error_ = 0;
  WindowIcon icon_;
};

TEST(WindowsTitleBarTest, ApplicationIdentityIsAccepted) {
  EXPECT_TRUE(set_windows_app_id());
  EXPECT_TRUE(set_windows_app_id("win32"));
}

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
  EXPECT_NO_THROW(detail::dwm_set_titlebar(reinterpret_cast<std::intptr_t>(window.hwnd()), 20, true));
  TitleBarApi api("win32");
  api.bind_window(&window);
  api.set_titlebar_theme(true);  // answers what the DWM says; must not throw
  EXPECT_TRUE(api.icon_applied());
}

}  // namespace
}  // namespace desktop

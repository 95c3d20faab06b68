// The launcher's own window code (open_window, the plugin toolkit, the
// title bar bridge) on the WebView2 window plugin under the WebView2
// stand-in: the plugin's folder is the bench, the profile folder comes from
// AppPaths under a Turkish user name, and the bridge's DWM setter has a
// recording seam in front of the real DwmSetWindowAttribute.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/environ.hpp"
#include "base/path_text.hpp"
#include "data/errors.hpp"
#include "data/paths.hpp"
#include "desktop/titlebar.hpp"
#include "desktop/titlebar_internal.hpp"
#include "desktop/window.hpp"
#include "tests/windows/webview2_double/common.hpp"

namespace wv2test {
namespace {

using ::testing::ElementsAre;

class LauncherWindowTest : public BenchWindowTest {
 protected:
  void SetUp() override {
    // The launcher looks for its plugins in the bench; the icon comes from
    // the source tree.
    data::use_development_tree(base::path_from_utf8(ORLAVEX_SOURCE_ROOT), bench().folder);
    BenchWindowTest::SetUp();
  }

  void open(const std::string& script, desktop::TitleBarCollaborators titlebar = {}) {
    bench().script(script.c_str());
    const base::Environ env{{"LOCALAPPDATA", base::utf8_text(local_app_data_)}};
    desktop::OpenWindowOptions options;
    options.storage_path = data::resolve_app_paths(&env, "win32").webview_storage_path();
    options.titlebar = std::move(titlebar);
    desktop::open_window(OWN_URL, options);
  }
};

TEST_F(LauncherWindowTest, TheProfileIsCacheWebviewUnderTheUsersFolder) {
  open("close");
  const fs::path storage = local_app_data_ / "Orlavex" / "cache" / "webview";
  EXPECT_THAT(lines_starting("create-environment"),
              ElementsAre("create-environment browser=(null) user-data=" + base::utf8_text(storage)));
  EXPECT_TRUE(fs::is_directory(storage));
  EXPECT_THAT(lines_starting("navigate "), ElementsAre(std::string("navigate ") + OWN_URL));
}

struct ThemeCall {
  HWND hwnd;
  std::uint32_t attribute;
  bool dark;
  int small_icon_width;
  int big_icon_width;
};

TEST_F(LauncherWindowTest, ThePagesThemeReachesDwmSetWindowAttributeAndBothIconSizesStay) {
  std::vector<ThemeCall> calls;
  desktop::TitleBarCollaborators titlebar;
  titlebar.setter = [&calls](std::int64_t hwnd, std::uint32_t attribute, bool dark) {
    const HWND window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(hwnd));
    calls.push_back({window, attribute, dark, icon_width(window, ICON_SMALL), icon_width(window, ICON_BIG)});
    desktop::detail::dwm_set_titlebar(hwnd, attribute, dark);  // the real call still happens
    return 0L;
  };
  open("message {\"call\":\"set_titlebar_theme\",\"args\":[true]}\n"
       "message {\"call\":\"set_titlebar_theme\",\"args\":[0]}\n"
       "close",
       titlebar);

  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].hwnd, nullptr);
  EXPECT_EQ(calls[0].hwnd, host_window());
  EXPECT_EQ(calls[0].attribute, 20u);
  EXPECT_TRUE(calls[0].dark);
  EXPECT_EQ(calls[1].attribute, 20u);
  EXPECT_FALSE(calls[1].dark);
  // By then the launcher has given the window the program's icon, each size
  // from the file's own image.
  EXPECT_EQ(calls[1].small_icon_width, ::GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(calls[1].big_icon_width, ::GetSystemMetrics(SM_CXICON));
}

TEST_F(LauncherWindowTest, AFailingRuntimeReachesTheLaunchUnconverted) {
  bench().fail("controller-completed", static_cast<long>(E_ACCESSDENIED));
  try {
    open("");
    ADD_FAILURE() << "the window opened";
  } catch (const data::WebViewUnavailableError& error) {
    ADD_FAILURE() << "a failing runtime is not a missing one: " << error.what();
  } catch (const std::runtime_error& error) {
    // The launch reports it as an unexpected error (status 1).
    EXPECT_STREQ(error.what(),
                 "Pencere açılamadı: Microsoft Edge WebView2 Çalışma Zamanı başlatılamadı (0x80070005).");
  }
}

}  // namespace
}  // namespace wv2test

// Whole launches that reach the window: the real executable under a
// private X server, with the real plugin, server and front end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/launch_sandbox.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testsupport::ProcessOptions;
using testsupport::run_process;

const char* TOOLKIT_MISSING = "Pencere açılamadı: pencere bileşeni (orlavex-window-qt) yüklü değil.";

fs::path built_plugin() { return fs::path(ORLAVEX_TEST_BINARY_DIR) / "plugins" / "liborlavex-window-qt.so"; }

// A private home, stand-in dialog programs that record their calls, and the
// window's environment on a private X server.
class WindowLaunchTest : public testing::Test {
 protected:
  testsupport::LaunchSandbox sandbox;
  const testsupport::TempDir& tmp = sandbox.dir;
  fs::path data = sandbox.home;

  void SetUp() override { sandbox.path_after_bin = "/usr/bin:/bin"; }
  ProcessOptions options(const std::string& display) {
    testsupport::LaunchSandbox::Env env = {
        {"HOME", (tmp / "home").string()}, {"OX_APP_HOME", std::nullopt},   {"XDG_DATA_HOME", std::nullopt},
        {"XDG_STATE_HOME", std::nullopt},  {"XDG_CACHE_HOME", std::nullopt}};
    for (const auto& [name, value] : testsupport::window_test_environment(display)) env[name] = value;
    ProcessOptions o = sandbox.options(env);
    o.cwd = tmp.path();
    o.timeout = std::chrono::seconds(120);
    return o;
  }
  std::string log() { return sandbox.log(); }
  std::string dialogs() { return sandbox.dialogs(); }
};

TEST_F(WindowLaunchTest, ShowsTheFrontEndAndEndsWithZeroWhenClosed) {
  if (!fs::exists(built_plugin())) GTEST_SKIP() << "window plugin not built";
  testsupport::Xvfb xvfb;
  if (!xvfb.running()) GTEST_SKIP() << "Xvfb not available";
  fs::create_directories(tmp / "hook");
  ProcessOptions o = options(xvfb.display());
  o.env["OX_WINDOW_TEST_DIR"] = (tmp / "hook").string();

  const fs::path screenshot = fs::path(ORLAVEX_TEST_BINARY_DIR) / "e2e_window_screenshot.png";
  std::thread closer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline && !fs::exists(tmp / "hook" / "loaded")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The page asks the server for its status after loading; let it show.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    xvfb.screenshot(screenshot);
    testsupport::write_file(tmp / "hook" / "close", "");
  });
  const auto r = run_process(testsupport::orlavex_exe(), {"--data-dir", data.string()}, o);
  closer.join();

  EXPECT_EQ(r.exit_code, 0) << r.err << log();
  ASSERT_TRUE(fs::exists(tmp / "hook" / "loaded"));
  // The first page is the front end, loaded through the guarded URL.
  EXPECT_EQ(testsupport::read_file(tmp / "hook" / "loaded"), "ok\nOrlavex");
  EXPECT_THAT(log(), HasSubstr("INFO orlavex.window Pencere açılıyor (qt)."));
  EXPECT_EQ(dialogs(), "");
  EXPECT_TRUE(fs::is_directory(data / "cache" / "webview"));

  // The lock was released: the next launch gets it.
  const auto again = run_process(testsupport::orlavex_exe(), {"--autotest", "--data-dir", data.string()}, o);
  EXPECT_EQ(again.exit_code, 0) << again.err;
}

// A portable data folder: the web view's whole profile, its preferences
// included, lives in cache/webview, and the user's own data folder is left
// as it was found.
TEST_F(WindowLaunchTest, TheWebViewProfileLivesOnlyInThePortableDataFolder) {
  if (!fs::exists(built_plugin())) GTEST_SKIP() << "window plugin not built";
  testsupport::Xvfb xvfb;
  if (!xvfb.running()) GTEST_SKIP() << "Xvfb not available";
  const fs::path xdg_data = tmp / "home" / "paylasilan";
  fs::create_directories(xdg_data);
  fs::create_directories(tmp / "hook");
  ProcessOptions o = options(xvfb.display());
  o.env["XDG_DATA_HOME"] = xdg_data.string();
  o.env["OX_WINDOW_TEST_DIR"] = (tmp / "hook").string();

  std::thread closer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline && !fs::exists(tmp / "hook" / "loaded")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    testsupport::write_file(tmp / "hook" / "close", "");
  });
  const auto r = run_process(testsupport::orlavex_exe(), {"--data-dir", data.string()}, o);
  closer.join();

  ASSERT_EQ(r.exit_code, 0) << r.err << log();
  EXPECT_EQ(testsupport::read_file(tmp / "hook" / "loaded"), "ok\nOrlavex");
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(xdg_data)) left.push_back(entry.path().string());
  EXPECT_THAT(left, testing::IsEmpty());
  EXPECT_TRUE(fs::is_regular_file(data / "cache" / "webview" / "user_prefs.json"));
  EXPECT_TRUE(fs::exists(data / "cache" / "webview" / "Cookies"));
}

TEST_F(WindowLaunchTest, WithoutThePluginEndsWithSevenAfterTheHealthCheck) {
  // An install folder without its plugins: the program runs packed from a
  // copy whose resources point back at the development tree.
  const fs::path bundle = tmp / "kurulum";
  fs::create_directories(bundle);
  fs::copy_file(testsupport::orlavex_exe(), bundle / "orlavex");
  fs::permissions(bundle / "orlavex", fs::perms::owner_all, fs::perm_options::add);
  testsupport::write_file(bundle / ".orlavex-bundle", "");
  const fs::path source = testsupport::source_root();
  fs::copy_file(source / "VERSION", bundle / "VERSION");
  fs::create_directory_symlink(source / "backend", bundle / "backend");
  fs::create_directories(bundle / "frontend");
  fs::create_directory_symlink(source / "frontend" / "dist", bundle / "frontend" / "dist");

  testsupport::Xvfb xvfb;
  const auto r = run_process(bundle / "orlavex", {"--data-dir", data.string()},
                             options(xvfb.running() ? xvfb.display() : ":0"));
  EXPECT_EQ(r.exit_code, 7) << r.err << log();
  const std::string text = log();
  EXPECT_THAT(text, HasSubstr(std::string("Açılış durdu: ") + TOOLKIT_MISSING));
  // The server answered its health check before the window was tried.
  EXPECT_LT(text.find("INFO orlavex.server"), text.find(TOOLKIT_MISSING)) << text;
  EXPECT_THAT(dialogs(), HasSubstr(TOOLKIT_MISSING));
  EXPECT_FALSE(fs::exists(data / "cache" / "webview"));
}

TEST_F(WindowLaunchTest, WithoutADisplayEndsWithOneInsteadOfACrash) {
  if (!fs::exists(built_plugin())) GTEST_SKIP() << "window plugin not built";
  ProcessOptions o = options("");
  o.env["DISPLAY"] = std::nullopt;
  o.env["WAYLAND_DISPLAY"] = std::nullopt;
  o.env["QT_QPA_PLATFORM"] = std::nullopt;
  const auto r = run_process(testsupport::orlavex_exe(), {"--data-dir", data.string()}, o);
  EXPECT_EQ(r.exit_code, 1) << r.err << log();
  const std::string text = log();
  EXPECT_THAT(text, HasSubstr("Açılışta beklenmeyen hata."));
  EXPECT_THAT(text, HasSubstr("ekran bulunamadı"));
  EXPECT_THAT(dialogs(), HasSubstr("Program açılırken beklenmeyen bir hata oluştu."));
}


// The display goes away under an open window (a logout, a closed remote
// session): the toolkit ends the process on its own, and the log says why
// in one line.
TEST_F(WindowLaunchTest, ALostDisplayIsLoggedInOneLine) {
  if (!fs::exists(built_plugin())) GTEST_SKIP() << "window plugin not built";
  testsupport::Xvfb xvfb;
  if (!xvfb.running()) GTEST_SKIP() << "Xvfb not available";
  fs::create_directories(tmp / "hook");
  ProcessOptions o = options(xvfb.display());
  o.env["OX_WINDOW_TEST_DIR"] = (tmp / "hook").string();

  std::thread logout([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline && !fs::exists(tmp / "hook" / "loaded")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    xvfb.stop();
  });
  const auto r = run_process(testsupport::orlavex_exe(), {"--data-dir", data.string()}, o);
  logout.join();

  ASSERT_TRUE(fs::exists(tmp / "hook" / "loaded")) << r.err << log();
  EXPECT_EQ(r.exit_code, 1) << r.err << log();
  EXPECT_THAT(log(), HasSubstr("ERROR orlavex.window Pencerenin ekran bağlantısı koptu (ekran sunucusu kapandı ya da "
                               "oturum kapatıldı); program kapanıyor."));
}

}  // namespace

// The real executable, as a user or a script starts it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/launch_sandbox.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testsupport::ProcessOptions;
using testsupport::run_process;

// Every launch gets a private home and stand-in dialog programs that record
// that they were called, so no test ever shows a real box.
class LaunchTest : public testing::Test {
 protected:
  testsupport::LaunchSandbox sandbox;
  const testsupport::TempDir& tmp = sandbox.dir;

  void SetUp() override { sandbox.path_after_bin = "/usr/bin:/bin"; }
  ProcessOptions options() {
    ProcessOptions o = sandbox.options({{"HOME", (tmp / "home").string()},
                                        {"OX_APP_HOME", std::nullopt},
                                        {"XDG_DATA_HOME", std::nullopt},
                                        {"XDG_STATE_HOME", std::nullopt},
                                        {"XDG_CACHE_HOME", std::nullopt}});
    o.cwd = tmp.path();
    return o;
  }
  bool dialog_shown() { return sandbox.dialog_shown(); }
};

TEST_F(LaunchTest, HelpPrintsUsageDescriptionAndOptions) {
  auto r = run_process(testsupport::orlavex_exe(), {"--help"}, options());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("orlavex"));
  EXPECT_THAT(r.out, HasSubstr("Orlavex — okul disiplin süreçleri masaüstü programı."));
  EXPECT_THAT(r.out, HasSubstr("--autotest"));
  EXPECT_THAT(r.out, HasSubstr("--data-dir"));
  EXPECT_TRUE(r.err.empty());
  EXPECT_FALSE(fs::exists(tmp / "home"));
}

TEST_F(LaunchTest, UsageErrorsEndWithTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bilinmeyen"}, {"--data-dir"}, {"--pdf-duman=x"}}) {
    auto r = run_process(testsupport::orlavex_exe(), args, options());
    EXPECT_EQ(r.exit_code, 2) << args[0];
    EXPECT_THAT(r.err, HasSubstr("orlavex: hata:"));
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fs::exists(tmp / "home"));
  }
}

TEST_F(LaunchTest, AutotestWithRelativeDataDirBuildsTheLayoutAndLogsTheStart) {
  auto r = run_process(testsupport::orlavex_exe(), {"--autotest", "--data-dir", "veri"}, options());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* sub : {"data", "backups", "logs", "cache"}) {
    EXPECT_TRUE(fs::is_directory(tmp / "veri" / sub)) << sub;
  }
  const std::string log = sandbox.log();  // the relative "veri" under the sandbox
  const std::regex start(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO orlavex Orlavex \S+ başlıyor\.\n)");
  EXPECT_TRUE(std::regex_search(log, start)) << log;
  EXPECT_TRUE(std::regex_search(r.err, start)) << r.err;  // echoed under --autotest
  EXPECT_THAT(log, HasSubstr("INFO orlavex Açılış denetimi başarılı."));
  EXPECT_FALSE(dialog_shown());
  EXPECT_FALSE(fs::exists(tmp / "home"));
}

TEST_F(LaunchTest, HookWarningIsLoggedOnceAndConsumed) {
  auto o = options();
  o.env["OX_RTHOOK_UYARI"] = "yazı tipi yok | önbellek yok";
  auto r = run_process(testsupport::orlavex_exe(), {"--autotest", "--data-dir", "veri"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string log = sandbox.log();
  // The hook itself runs in the child too and appends its own warnings (a
  // tree without a built front end has one) behind the inherited ones.
  EXPECT_THAT(log, HasSubstr(" WARNING orlavex Paket ortamı uyarısı: yazı tipi yok | önbellek yok"));
}

TEST_F(LaunchTest, DataFolderThatCannotBeCreatedEndsWithOneAndNoDialog) {
  testsupport::write_file(tmp / "dosya", "a file where the data folder would go");
  auto r = run_process(testsupport::orlavex_exe(), {"--autotest", "--data-dir", (tmp / "dosya").string()}, options());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("dosya"));
  EXPECT_FALSE(dialog_shown());
}

TEST_F(LaunchTest, NoStandardErrorStillGivesTheSameStatus) {
  testsupport::write_file(tmp / "dosya", "x");
  auto o = options();
  o.close_stderr = true;
  EXPECT_EQ(run_process(testsupport::orlavex_exe(), {"--autotest", "--data-dir", (tmp / "dosya").string()}, o).exit_code, 1);
  EXPECT_EQ(run_process(testsupport::orlavex_exe(), {"--bilinmeyen"}, o).exit_code, 2);
}

// Some desktop environments start programs with standard error closed. The
// log must then stay the log: not where the echo goes, and not where a dialog
// program's own warnings land.
TEST_F(LaunchTest, WithoutStandardErrorEachRecordIsLoggedOnceAndNoChildWritesIntoTheLog) {
  const fs::path home = tmp / "veri-kapali";
  auto o = options();
  o.close_stderr = true;
  o.env["OX_APP_VERSION"] = "1.4.0";
  const auto occurrences = [](const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  };

  const auto passed = run_process(testsupport::orlavex_exe(), {"--autotest", "--data-dir", home.string()}, o);
  ASSERT_EQ(passed.exit_code, 0);
  const std::string log = testsupport::read_file(home / "logs" / "uygulama.log");
  EXPECT_EQ(occurrences(log, "INFO orlavex Orlavex 1.4.0 başlıyor."), 1) << log;
  EXPECT_EQ(occurrences(log, "Açılış denetimi başarılı."), 1) << log;
  EXPECT_EQ(occurrences(log, "Yerel sunucu başladı (port "), 1) << log;

  // A dialog program that complains on standard error, as a toolkit without
  // a display does.
  testsupport::write_script(sandbox.bin / "zenity",
                            "echo 'Gtk-WARNING **: cannot open display: :0' >&2\n"
                            "echo shown >> '" + (tmp / "zenity-ran").string() + "'");
  testsupport::write_file(home / "data" / "surum.json", R"({"app_version": "9.0.0"})");
  const auto refused = run_process(testsupport::orlavex_exe(), {"--autotest", "--data-dir", home.string()}, o);
  EXPECT_EQ(refused.exit_code, 4);
  ASSERT_TRUE(fs::exists(tmp / "zenity-ran"));
  const std::string after = testsupport::read_file(home / "logs" / "uygulama.log");
  EXPECT_EQ(after.find("Gtk-WARNING"), std::string::npos) << after;
  EXPECT_EQ(occurrences(after, "Açılış durdu: Bu veri, programın daha yeni bir sürümüyle (9.0.0) oluşturulmuş."), 1)
      << after;
}

}  // namespace

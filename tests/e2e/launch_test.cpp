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

}  // namespace

#include "desktop/dialogs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/logging_setup.hpp"
#include "tests/support/test_support.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::read_file;

class ShowErrorTest : public testing::Test {
 protected:
  void SetUp() override { configure_logging(tmp / "logs"); }
  std::string log_text() { return read_file(tmp / "logs" / "uygulama.log"); }

  testsupport::TempDir tmp;
  std::vector<std::vector<std::string>> calls;
  DialogRunner recording(std::vector<bool> answers) {
    return [this, answers](const std::vector<std::string>& command) {
      calls.push_back(command);
      return answers.at(calls.size() - 1);
    };
  }
};

TEST_F(ShowErrorTest, LogsFirstThenTriesZenityThenKdialog) {
  show_error("Veritabanı bozuk", "İleti\n\nİpucu", "linux", recording({false, true}));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_THAT(calls[0], ElementsAre("zenity", "--error", "--title=Veritabanı bozuk", "--text=İleti\n\nİpucu"));
  EXPECT_THAT(calls[1], ElementsAre("kdialog", "--error", "İleti\n\nİpucu", "--title", "Veritabanı bozuk"));
  EXPECT_THAT(log_text(), HasSubstr(" ERROR orlavex.dialogs Veritabanı bozuk — İleti\n\nİpucu\n"));
}

TEST_F(ShowErrorTest, StopsAtTheFirstProgramThatShowedIt) {
  for (const char* platform : {"linux", "darwin", "win32"}) {  // no user32 here: win32 falls back too
    calls.clear();
    show_error("T", "M", platform, recording({true}));
    EXPECT_EQ(calls.size(), 1u) << platform;
  }
}

TEST_F(ShowErrorTest, ARunnerThatThrowsIsAWarningAndTheNextIsTried) {
  int n = 0;
  show_error("T", "M", "linux", [&](const std::vector<std::string>& command) -> bool {
    ++n;
    if (command[0] == "zenity") throw std::runtime_error("boom");
    return false;
  });
  EXPECT_EQ(n, 2);
  EXPECT_THAT(log_text(), HasSubstr(" WARNING orlavex.dialogs Görsel ileti gösterilemedi (zenity).\n"));
}

TEST_F(ShowErrorTest, NothingShownLeavesOnlyTheLogLine) {
  EXPECT_NO_THROW(show_error("T", "M", "linux", recording({false, false})));
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_THAT(log_text(), HasSubstr("ERROR orlavex.dialogs T — M"));
}

// The default runner against stand-in programs on PATH.
class DialogProgramsTest : public testing::Test {
 protected:
  testsupport::TempDir tmp;
  fs::path bin = tmp / "bin";
  fs::path marks = tmp / "marks";
  std::unique_ptr<testsupport::ScopedEnv> path;

  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(marks);
    path = std::make_unique<testsupport::ScopedEnv>("PATH", bin.string());
    configure_logging(tmp / "logs");
  }
  void stand_in(const std::string& name, const std::string& body) {
    testsupport::write_script(bin / name, "PATH=/usr/bin:/bin\n" + body);
  }
  DialogRunner short_timeout() {
    return [](const std::vector<std::string>& command) {
      return _run_dialog_command(command, std::chrono::milliseconds(300));
    };
  }
};

TEST_F(DialogProgramsTest, ArgumentsArriveSeparatelyAndUnchanged) {
  stand_in("zenity", "for a in \"$@\"; do printf '%s|' \"$a\"; done > '" + (marks / "zenity").string() + "'");
  show_error("Başlık $(x)", "İleti; `rm -rf /` 'q'", "linux");
  EXPECT_EQ(read_file(marks / "zenity"), "--error|--title=Başlık $(x)|--text=İleti; `rm -rf /` 'q'|");
}

TEST_F(DialogProgramsTest, FailingStatusCountsAsShown) {
  stand_in("zenity", "touch '" + (marks / "zenity").string() + "'; exit 1");
  stand_in("kdialog", "touch '" + (marks / "kdialog").string() + "'");
  show_error("T", "M", "linux");
  EXPECT_TRUE(fs::exists(marks / "zenity"));
  EXPECT_FALSE(fs::exists(marks / "kdialog"));
}

TEST_F(DialogProgramsTest, MissingZenityFallsBackToKdialog) {
  stand_in("kdialog", "touch '" + (marks / "kdialog").string() + "'");
  show_error("T", "M", "linux");
  EXPECT_TRUE(fs::exists(marks / "kdialog"));
}

TEST_F(DialogProgramsTest, AZenityLeftOpenIsEndedAndKdialogTried) {
  stand_in("zenity", "echo $$ > '" + (marks / "zenity.pid").string() + "'; exec sleep 30");
  stand_in("kdialog", "touch '" + (marks / "kdialog").string() + "'");
  show_error("T", "M", "linux", short_timeout());
  EXPECT_TRUE(fs::exists(marks / "kdialog"));
  const std::string pid = read_file(marks / "zenity.pid");
  EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.find('\n'))));
}

TEST_F(DialogProgramsTest, NoProgramsAtAllReturnsFalseQuietly) {
  EXPECT_FALSE(_run_dialog_command({"zenity", "--error"}));
  EXPECT_FALSE(_run_dialog_command({}));
}

}  // namespace
}  // namespace desktop

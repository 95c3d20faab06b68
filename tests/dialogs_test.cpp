#include "desktop/dialogs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "desktop/child_process.hpp"
#include "desktop/dialogs_internal.hpp"
#include "desktop/logging_setup.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/xvfb.hpp"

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
  EXPECT_THAT(calls[0], ElementsAre("zenity", "--error", "--no-markup", "--title=Veritabanı bozuk",
                                    "--text=İleti\n\nİpucu"));
  EXPECT_THAT(calls[1], ElementsAre("kdialog", "--error", "<qt style=\"white-space:pre-wrap\">İleti\n\nİpucu</qt>",
                                    "--title", "Veritabanı bozuk"));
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
      return detail::run_dialog_command(command, std::chrono::milliseconds(300));
    };
  }
};

TEST_F(DialogProgramsTest, ArgumentsArriveSeparatelyAndUnchanged) {
  stand_in("zenity", "for a in \"$@\"; do printf '%s|' \"$a\"; done > '" + (marks / "zenity").string() + "'");
  show_error("Başlık $(x) & <y>", "İleti; `rm -rf /` 'q'\n\ngeri-yukle <yedek adı> & C:\\n", "linux");
  EXPECT_EQ(read_file(marks / "zenity"),
            "--error|--no-markup|--title=Başlık $(x) & <y>|"
            "--text=İleti; `rm -rf /` 'q'\n\ngeri-yukle <yedek adı> & C:\\n|");
}

// kdialog unescapes backslashes and guesses HTML from the first line; the
// message reaches it as HTML of its own, so only the text itself shows.
TEST_F(DialogProgramsTest, KdialogGetsTheMessageAsEscapedHtml) {
  stand_in("kdialog", "for a in \"$@\"; do printf '%s|' \"$a\"; done > '" + (marks / "kdialog").string() + "'");
  struct Case {
    std::string message;
    std::string argument;
  };
  const std::vector<Case> cases = {
      {"Düz ileti", "Düz ileti"},
      {"geri-yukle <yedek adı>", "geri-yukle &lt;yedek adı&gt;"},
      {"<b>kalın</b> & &lt;", "&lt;b&gt;kalın&lt;/b&gt; &amp; &amp;lt;"},
      {"C:\\new\\n  iki  boşluk\n\nİpucu", "C:\\\\new\\\\n  iki  boşluk\n\nİpucu"},
  };
  for (const Case& c : cases) {
    show_error("Başlık & <x>", c.message, "linux");
    EXPECT_EQ(read_file(marks / "kdialog"),
              "--error|<qt style=\"white-space:pre-wrap\">" + c.argument + "</qt>|--title|Başlık & <x>|")
        << c.message;
  }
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
  EXPECT_FALSE(detail::run_dialog_command({"zenity", "--error"}));
  EXPECT_FALSE(detail::run_dialog_command({}));
}

// The real zenity on a private X server. Text that is not valid markup used
// to make zenity complain on its standard error and show its own English
// "An error has occurred." instead; the box must carry our title, take the
// text without a complaint and close with Enter.
TEST(RealZenityTest, ShowsMarkupCharactersAsTextAndClosesWithEnter) {
  const auto zenity = find_program("zenity");
  const auto xdotool = find_program("xdotool");
  if (!zenity || !xdotool) GTEST_SKIP() << "zenity or xdotool is not installed";
  testsupport::Xvfb xvfb;
  if (!xvfb.running()) GTEST_SKIP() << "Xvfb not available";

  testsupport::TempDir tmp;
  configure_logging(tmp / "logs");
  fs::create_directories(tmp / "bin");
  const fs::path complaints = tmp / "zenity.err";
  testsupport::write_script(tmp / "bin" / "zenity",
                            "exec '" + zenity->string() + "' \"$@\" 2>'" + complaints.string() + "'");
  testsupport::ScopedEnv path("PATH", (tmp / "bin").string());
  testsupport::ScopedEnv display("DISPLAY", xvfb.display());
  testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  testsupport::ScopedEnv no_accessibility_bus("NO_AT_BRIDGE", "1");

  // The failed migration's dialog for a data folder with "&" in its name,
  // and "&" and "<" in the title as well.
  const std::string title = "Veritabanı güncellenemedi & <sürüm>";
  const std::string message =
      "Veritabanı güncellenemedi; program veriyi korumak için açılmadı.\n"
      "Veri klasörü: /home/öğretmen/Rehberlik & Disiplin/orlavex\n\n"
      "Yedek klasöründeki en son 'pre-migrate-*' veya günlük yedeği "
      "'orlavex-yedek geri-yukle <yedek adı>' komutuyla, uygulama parolanızı girerek "
      "geri yükleyip programı yeniden açın.";
  std::vector<std::pair<std::string, bool>> runs;
  std::thread shown([&] {
    show_error(title, message, "linux", [&](const std::vector<std::string>& command) {
      const bool ended = detail::run_dialog_command(command, std::chrono::seconds(30));
      runs.emplace_back(command.front(), ended);
      return ended;
    });
  });

  testsupport::ProcessOptions on_display;
  on_display.env["DISPLAY"] = xvfb.display();
  on_display.timeout = std::chrono::seconds(20);
  const auto found = testsupport::run_process(*xdotool, {"search", "--sync", "--name", "güncellenemedi"}, on_display);
  const std::string window = found.out.substr(0, found.out.find('\n'));
  EXPECT_EQ(found.exit_code, 0) << found.err;
  if (!window.empty()) {
    EXPECT_EQ(testsupport::run_process(*xdotool, {"getwindowname", window}, on_display).out, title + "\n");
    // Without a window manager the box has no focus until it is given one.
    testsupport::run_process(*xdotool, {"windowfocus", "--sync", window}, on_display);
    testsupport::run_process(*xdotool, {"key", "Return"}, on_display);
  }
  shown.join();

  // Closed by the key, well before the time limit, and nothing else tried.
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, bool>>{{"zenity", true}}));
  EXPECT_THAT(read_file(complaints), testing::Not(HasSubstr("markup")));
}

}  // namespace
}  // namespace desktop

// The shipped programs and the folder they sit in: they carry no folder of
// the machine that built them, and a folder without the bundle marker
// supplies nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/launch_sandbox.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testsupport::run_process;

// The executable as it is shipped: stripped of its debugging sections, which
// name the compiler's working folders by their nature.
std::string shipped_bytes(const fs::path& program, const testsupport::TempDir& tmp) {
  const fs::path copy = tmp / ("ayiklanmis-" + program.filename().string());
  const auto strip = run_process("/usr/bin/strip", {"-o", copy.string(), program.string()});
  EXPECT_EQ(strip.exit_code, 0) << strip.err;
  return testsupport::read_file(copy);
}

TEST(ShippedProgramTest, NamesNeitherTheSourceTreeNorTheBuildFolder) {
  testsupport::TempDir tmp;
  const std::vector<fs::path> programs = {testsupport::orlavex_exe(), ORLAVEX_YEDEK_EXE};
  const std::vector<std::string> folders = {testsupport::source_root().string(), ORLAVEX_TEST_BINARY_DIR};
  for (const fs::path& program : programs) {
    const std::string bytes = shipped_bytes(program, tmp);
    ASSERT_FALSE(bytes.empty()) << program;
    for (const std::string& folder : folders) {
      EXPECT_EQ(bytes.find(folder), std::string::npos) << program << " names " << folder;
    }
  }
}

// A folder where the program used to be installed, refilled by someone
// else: every resource is there, only the marker is not.
class UnmarkedFolderTest : public testing::Test {
 protected:
  testsupport::LaunchSandbox sandbox;
  const fs::path folder = sandbox.dir / "Orlavex";

  void SetUp() override {
    fs::create_directories(folder);
    fs::copy_file(testsupport::orlavex_exe(), folder / "orlavex");
    fs::permissions(folder / "orlavex", fs::perms::owner_all, fs::perm_options::add);
    testsupport::write_file(folder / "VERSION", "9.9.9-baskasi\n");
    testsupport::copy_shipped_backend(folder / "backend");
    fs::create_directories(folder / "frontend" / "dist");
    testsupport::write_file(folder / "frontend" / "dist" / "index.html", "<p>başkasının</p>");
  }
};

TEST_F(UnmarkedFolderTest, EveryWayOfRunningStopsWithTheReinstallMessage) {
  struct Case {
    std::vector<std::string> args;
    bool dialog;
  };
  const fs::path data = sandbox.dir / "veri";
  const std::vector<Case> cases = {
      {{"--autotest", "--data-dir", data.string()}, true},
      {{"--data-dir", data.string()}, true},
      {{"--kripto-duman"}, false},
      {{"--pdf-duman", (sandbox.dir / "x.pdf").string()}, false},
  };
  const std::string expected = "Kurulum eksik: program klasöründe (" + folder.string() +
                               ") kurulum işareti .orlavex-bundle yok. Orlavex'i yeniden kurun.\n";
  for (const Case& c : cases) {
    sandbox.clear_dialogs();
    const auto r = run_process(folder / "orlavex", c.args, sandbox.options({{"HOME", (sandbox.dir / "ev").string()}}));
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    EXPECT_EQ(r.err, expected) << c.args[0];
    EXPECT_EQ(sandbox.dialog_shown(), c.dialog) << c.args[0];
    if (c.dialog) {
      EXPECT_THAT(sandbox.dialogs(), HasSubstr("Kurulum eksik")) << c.args[0];
    }
    EXPECT_FALSE(fs::exists(data)) << c.args[0];
    EXPECT_FALSE(fs::exists(sandbox.dir / "x.pdf")) << c.args[0];
  }
}

TEST_F(UnmarkedFolderTest, TheMarkerMakesTheSameFolderAnInstallation) {
  testsupport::write_file(folder / ".orlavex-bundle", "");
  const fs::path data = sandbox.dir / "veri";
  const auto r = run_process(folder / "orlavex", {"--autotest", "--data-dir", data.string()},
                             sandbox.options({{"HOME", (sandbox.dir / "ev").string()}}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(testsupport::read_file(data / "data" / "surum.json"), HasSubstr("9.9.9-baskasi"));
}

// A box that sends the user to the restore tool names the tool installed
// beside the program by its full path.
TEST_F(UnmarkedFolderTest, TheDamagedDatabaseBoxNamesTheInstalledRestoreToolByItsPath) {
  testsupport::write_file(folder / ".orlavex-bundle", "");
  fs::copy_file(ORLAVEX_YEDEK_EXE, folder / "orlavex-yedek");
  const fs::path data = sandbox.dir / "veri";
  const auto env = sandbox.options({{"HOME", (sandbox.dir / "ev").string()}});
  ASSERT_EQ(run_process(folder / "orlavex", {"--autotest", "--data-dir", data.string()}, env).exit_code, 0);
  // The header is gone: SQLite no longer sees a database.
  std::string db = testsupport::read_file(data / "data" / "db.sqlite3");
  db.replace(0, 100, std::string(100, 'x'));
  testsupport::write_file(data / "data" / "db.sqlite3", db);
  sandbox.clear_dialogs();
  const auto r = run_process(folder / "orlavex", {"--autotest", "--data-dir", data.string()}, env);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_THAT(sandbox.dialogs(),
              HasSubstr("yedeği '" + (folder / "orlavex-yedek").string() + " geri-yukle en-yeni' komutuyla"));
}

}  // namespace

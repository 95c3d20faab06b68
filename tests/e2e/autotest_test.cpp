// Whole launches of the real executable under "--autotest": a fresh data
// folder is migrated and served, a second launch finds nothing to migrate,
// and a broken backend stops the launch with its own exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sqlite3.h>

#include "tests/support/sqlite_fixture.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::ProcessOptions;
using testsupport::ProcessResult;
using testsupport::query_text;
using testsupport::TempDir;

// A launch with dialogs sent to a stand-in "zenity" that records its
// arguments, so a failing launch never waits for a person.
struct Launch {
  TempDir home;
  TempDir bin;

  Launch() {
    testsupport::write_script(bin / "zenity", "printf '%s\\n' \"$@\" >> \"" + (bin / "dialog.txt").string() + "\"\n");
  }

  ProcessResult run(std::map<std::string, std::optional<std::string>> env = {}) {
    ProcessOptions options;
    options.env = std::move(env);
    options.env["PATH"] = bin.path().string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    options.env["OX_SESSION_TOKEN"] = std::nullopt;
    return testsupport::run_process(testsupport::orlavex_exe(),
                                    {"--autotest", "--data-dir", home.path().string()}, options);
  }

  std::string dialog() const {
    std::error_code ec;
    return fs::exists(bin / "dialog.txt", ec) ? testsupport::read_file(bin / "dialog.txt") : std::string();
  }
  std::string log() const { return testsupport::read_file(home / "logs" / "uygulama.log"); }
};

// A copy of the shipped backend whose settings or migrations a test changes.
fs::path copy_backend(const TempDir& dir) {
  const fs::path backend = dir / "backend";
  fs::create_directories(backend);
  fs::copy(testsupport::source_root() / "backend" / "config", backend / "config", fs::copy_options::recursive);
  fs::copy(testsupport::source_root() / "backend" / "migrations", backend / "migrations",
           fs::copy_options::recursive);
  return backend;
}

TEST(AutotestE2E, FreshDataFolderIsMigratedServedAndCheckedThenSecondRunFindsNothingPending) {
  Launch launch;
  const ProcessResult first = launch.run();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.err.find("Yerel sunucu başladı (port "), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("Açılış denetimi başarılı."), std::string::npos) << first.err;
  EXPECT_NE(launch.log().find("Açılış denetimi başarılı."), std::string::npos);
  EXPECT_EQ(launch.dialog(), "");

  const fs::path db = launch.home / "data" / "db.sqlite3";
  EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_text(db, "SELECT name FROM framework_migrations ORDER BY id"),
            "0001_initial,0002_disciplinary_actions");
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM sqlite_master WHERE name = 'students'"), "1");

  const ProcessResult second = launch.run();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM framework_migrations"), "2");
  EXPECT_NE(second.err.find("Açılış denetimi başarılı."), std::string::npos);
}

TEST(AutotestE2E, NoLogLineHoldsTheTokenOrAQueryString) {
  Launch launch;
  const ProcessResult result = launch.run();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string log = launch.log();
  EXPECT_EQ(log.find("?t="), std::string::npos) << log;
  EXPECT_EQ(log.find("OX_SESSION_TOKEN"), std::string::npos);
  EXPECT_EQ(result.err.find("?t="), std::string::npos);
}

TEST(AutotestE2E, SettingsWithoutTheGuardEntryStopWithExitSix) {
  Launch launch;
  TempDir tree;
  const fs::path backend = copy_backend(tree);
  testsupport::write_file(backend / "config" / "settings.json", R"({
    "installed_apps": ["setup", "frontend"],
    "middleware": ["framework.middleware.SecurityHeadersMiddleware"],
    "databases": {"default": {"name": "db.sqlite3", "dir_env": "OX_DATA_DIR"}},
    "migrations_dir": "migrations"
  })");
  const ProcessResult result = launch.run({{"OX_BACKEND_DIR", backend.string()}});
  EXPECT_EQ(result.exit_code, 6) << result.err;
  EXPECT_NE(launch.log().find("Açılış durdu: Program başlatılamadı: yerel erişim koruması yüklenmedi."),
            std::string::npos)
      << launch.log();
  EXPECT_NE(launch.dialog().find("Kurulum bozuk olabilir; programı yeniden kurun."), std::string::npos);
}

TEST(AutotestE2E, FailingMigrationStopsWithExitFiveAndOneDetailedErrorLine) {
  Launch launch;
  TempDir tree;
  const fs::path backend = copy_backend(tree);
  testsupport::write_file(backend / "migrations" / "0003_broken.sql", "CREATE TABLE students (id INTEGER);\n");
  const ProcessResult result = launch.run({{"OX_BACKEND_DIR", backend.string()}});
  EXPECT_EQ(result.exit_code, 5) << result.err;
  const std::string log = launch.log();
  EXPECT_NE(log.find("ERROR orlavex.backend Veritabanı güncellemesi başarısız."), std::string::npos) << log;
  EXPECT_NE(log.find("0003_broken"), std::string::npos) << log;
  // Backups are encrypted: the way back is the restore tool, not a copy.
  EXPECT_NE(launch.dialog().find("'orlavex-yedek geri-yukle <yedek adı>' komutuyla"), std::string::npos)
      << launch.dialog();
  EXPECT_NE(log.find("Açılış durdu: Veritabanı güncellenemedi; program veriyi korumak için açılmadı."),
            std::string::npos);
  // The good migrations before it stay applied, the broken one left nothing.
  const fs::path db = launch.home / "data" / "db.sqlite3";
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM framework_migrations"), "2");
}

TEST(AutotestE2E, SettingsThatCannotBeFoundAreAnUnexpectedErrorWithExitOne) {
  Launch launch;
  const ProcessResult result = launch.run({{"FRAMEWORK_SETTINGS_MODULE", "config.nowhere"}});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(launch.log().find("Açılışta beklenmeyen hata."), std::string::npos);
}

}  // namespace

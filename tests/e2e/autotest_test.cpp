// Whole launches of the real executable under "--autotest": a fresh data
// folder is migrated and served, a second launch finds nothing to migrate,
// and a broken backend stops the launch with its own exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/launch_sandbox.hpp"
#include "tests/support/sqlite_fixture.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::query_text;
using testsupport::TempDir;

// A copy of the shipped backend whose settings or migrations a test changes.
fs::path copy_backend(const TempDir& dir) {
  const fs::path backend = dir / "backend";
  testsupport::copy_shipped_backend(backend);
  return backend;
}

TEST(AutotestE2E, FreshDataFolderIsMigratedServedAndCheckedThenSecondRunFindsNothingPending) {
  testsupport::LaunchSandbox sandbox;
  const ProcessResult first = sandbox.launch();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.err.find("Yerel sunucu başladı (port "), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("Açılış denetimi başarılı."), std::string::npos) << first.err;
  EXPECT_NE(sandbox.log().find("Açılış denetimi başarılı."), std::string::npos);
  EXPECT_EQ(sandbox.dialogs(), "");

  const fs::path db = sandbox.home / "data" / "db.sqlite3";
  EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_text(db, "SELECT name FROM framework_migrations ORDER BY id"),
            "0001_initial,0002_disciplinary_actions,0003_records,0004_national_holidays,0005_appeal_outcomes,"
            "0006_catalogue_corrections,0007_number_case_sealed_method,0008_community_service_outcome,"
            "0009_appeal_forwarding,0010_behaviour_levels_and_board_votes,0011_eokul_marks,0012_mending,0013_letters");
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM sqlite_master WHERE name = 'students'"), "1");

  const ProcessResult second = sandbox.launch();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM framework_migrations"), "13");
  EXPECT_NE(second.err.find("Açılış denetimi başarılı."), std::string::npos);
}

TEST(AutotestE2E, NoLogLineHoldsTheTokenOrAQueryString) {
  testsupport::LaunchSandbox sandbox;
  const ProcessResult result = sandbox.launch();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string log = sandbox.log();
  EXPECT_EQ(log.find("?t="), std::string::npos) << log;
  EXPECT_EQ(log.find("OX_SESSION_TOKEN"), std::string::npos);
  EXPECT_EQ(result.err.find("?t="), std::string::npos);
}

TEST(AutotestE2E, SettingsWithoutTheGuardEntryStopWithExitSix) {
  testsupport::LaunchSandbox sandbox;
  TempDir tree;
  const fs::path backend = copy_backend(tree);
  testsupport::write_file(backend / "config" / "settings.json", R"({
    "installed_apps": ["setup", "frontend"],
    "middleware": ["framework.middleware.SecurityHeadersMiddleware"],
    "databases": {"default": {"name": "db.sqlite3", "dir_env": "OX_DATA_DIR"}},
    "migrations_dir": "migrations"
  })");
  const ProcessResult result = sandbox.launch({{"OX_BACKEND_DIR", backend.string()}});
  EXPECT_EQ(result.exit_code, 6) << result.err;
  EXPECT_NE(sandbox.log().find("Açılış durdu: Program başlatılamadı: yerel erişim koruması yüklenmedi."),
            std::string::npos)
      << sandbox.log();
  EXPECT_NE(sandbox.dialogs().find("Kurulum bozuk olabilir; programı yeniden kurun."), std::string::npos);
}

TEST(AutotestE2E, FailingMigrationStopsWithExitFiveAndOneDetailedErrorLine) {
  testsupport::LaunchSandbox sandbox;
  TempDir tree;
  const fs::path backend = copy_backend(tree);
  testsupport::write_file(backend / "migrations" / "0003_broken.sql", "CREATE TABLE students (id INTEGER);\n");
  const ProcessResult result = sandbox.launch({{"OX_BACKEND_DIR", backend.string()}});
  EXPECT_EQ(result.exit_code, 5) << result.err;
  const std::string log = sandbox.log();
  EXPECT_NE(log.find("ERROR orlavex.backend Veritabanı güncellemesi başarısız."), std::string::npos) << log;
  EXPECT_NE(log.find("0003_broken"), std::string::npos) << log;
  // Backups are encrypted: the way back is the restore tool, not a copy.
  EXPECT_NE(sandbox.dialogs().find("'" + std::string(ORLAVEX_YEDEK_EXE) + " geri-yukle <yedek adı>' komutuyla"),
            std::string::npos)
      << sandbox.dialogs();
  EXPECT_NE(log.find("Açılış durdu: Veritabanı güncellenemedi; program veriyi korumak için açılmadı."),
            std::string::npos);
  // The good migrations before it stay applied, the broken one left nothing.
  const fs::path db = sandbox.home / "data" / "db.sqlite3";
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM framework_migrations"), "2");
}

TEST(AutotestE2E, SettingsThatCannotBeFoundAreAnUnexpectedErrorWithExitOne) {
  testsupport::LaunchSandbox sandbox;
  const ProcessResult result = sandbox.launch({{"FRAMEWORK_SETTINGS_MODULE", "config.nowhere"}});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(sandbox.log().find("Açılışta beklenmeyen hata."), std::string::npos);
}

}  // namespace

// The data gates in whole launches of the real executable.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "tests/support/background_process.hpp"
#include "tests/support/launch_sandbox.hpp"
#include "tests/support/lock_holders.hpp"
#include "tests/support/sqlite_fixture.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::BackgroundProcess;
using testsupport::read_file;
using testsupport::write_file;

constexpr const char* kAlreadyRunning = "Orlavex zaten çalışıyor. Aynı anda yalnızca bir kopya açılabilir.";

class GatesLaunchTest : public ::testing::Test {
 protected:
  testsupport::LaunchSandbox sandbox;
  fs::path home = sandbox.home;

  testsupport::ProcessResult launch(const std::string& version = "1.4.0") {
    return sandbox.launch({{"OX_APP_VERSION", version}});
  }

  std::string log_text() const { return sandbox.log(); }
  std::string dialog_text() const { return sandbox.dialogs(); }

  // Every file under data/ and backups/ with its bytes and modification time.
  std::map<std::string, std::string> user_files() const {
    std::map<std::string, std::string> files;
    for (const char* folder : {"data", "backups"}) {
      if (!fs::exists(home / folder)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(home / folder)) {
        const std::string name = fs::relative(entry.path(), home).string();
        if (!entry.is_regular_file()) {
          files[name] = "<folder>";
          continue;
        }
        files[name] = read_file(entry.path()) + "@" +
                      std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
      }
    }
    return files;
  }

  // A data folder that has been used before: database, stamp and backups.
  void seed_used_data(const std::string& stamp_version = "1.3.0") {
    fs::create_directories(home / "data");
    testsupport::make_school_database(home / "data" / "db.sqlite3", 200);
    write_file(home / "data" / "surum.json",
               "{\n  \"app_version\": \"" + stamp_version + "\",\n  \"written_at\": \"2025-03-03T08:00:00+03:00\"\n}");
    // An outdated daily backup that rotation would remove, and a plain
    // backup of an earlier version that conversion would replace.
    write_file(home / "backups" / "gunluk-2020-01-01.oxbak", "eski şifreli yedek");
    fs::copy_file(home / "data" / "db.sqlite3", home / "backups" / "gunluk-2024-11-02.sqlite3");
  }
};

TEST_F(GatesLaunchTest, SecondCopyWhileAnotherProcessHoldsTheLockEndsWith2) {
  struct Holder {
    const char* name;
    BackgroundProcess (*start)(const fs::path& lock_path);
  } holders[] = {
      {"another process with the launcher's lock", testsupport::hold_in_other_process},
      {"util-linux flock -n", testsupport::hold_with_flock},
  };
  seed_used_data();
  for (const auto& h : holders) {
    SCOPED_TRACE(h.name);
    sandbox.clear_dialogs();
    auto holder = h.start(home / "instance.lock");
    const auto before = user_files();

    const auto result = launch();
    EXPECT_EQ(result.exit_code, 2) << result.err;
    const std::string log = log_text();
    EXPECT_NE(log.find(std::string("ERROR orlavex Açılış durdu: ") + kAlreadyRunning), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("Orlavex zaten çalışıyor — ") + kAlreadyRunning + "\n\nAçık olan pencereyi"),
              std::string::npos)
        << log;
    EXPECT_NE(dialog_text().find("--title=Orlavex zaten çalışıyor"), std::string::npos) << dialog_text();
    EXPECT_EQ(user_files(), before) << "the database, backups and stamp must stay untouched";

    // The holder dies without cleaning up; the next launch goes through.
    holder.kill_and_wait(SIGKILL);
    const auto next = launch();
    EXPECT_EQ(next.exit_code, 0) << next.err;
    fs::remove(home / "logs" / "uygulama.log");
  }
}

TEST_F(GatesLaunchTest, NewerStampEndsWith4BeforeTheIntegrityCheck) {
  seed_used_data("9.0.0");
  write_file(home / "data" / "db.sqlite3", "bozuk değil, hiç veritabanı değil");
  const auto before = user_files();
  const auto result = launch("1.4.0");
  EXPECT_EQ(result.exit_code, 4) << result.err;
  const std::string log = log_text();
  EXPECT_NE(log.find("Açılış durdu: Bu veri, programın daha yeni bir sürümüyle (9.0.0) oluşturulmuş. Çalışan "
                     "sürüm: 1.4.0."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Bütünlük denetimi"), std::string::npos) << "the integrity check must not have run";
  EXPECT_NE(dialog_text().find("--title=Program sürümü eski"), std::string::npos);
  EXPECT_EQ(user_files(), before) << "no backup taken, converted or rotated; the stamp is left as it was";
}

TEST_F(GatesLaunchTest, DamagedDatabaseEndsWith3AndPointsToTheBackups) {
  struct Case {
    const char* name;
    void (*damage)(const fs::path& db);
    const char* log_line;
  } cases[] = {
      {"overwritten page", [](const fs::path& db) { testsupport::damage_table_page(db, "incident"); },
       "ERROR orlavex.integrity Bütünlük denetimi başarısız."},
      {"not a database", [](const fs::path& db) { write_file(db, "Ali Veli 9-A"); },
       "ERROR orlavex.integrity Bütünlük denetimi açılamadı: SQLITE_NOTADB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home);
    seed_used_data();
    c.damage(home / "data" / "db.sqlite3");
    const auto before = user_files();
    const auto result = launch();
    EXPECT_EQ(result.exit_code, 3) << result.err;
    const std::string log = log_text();
    EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    EXPECT_NE(log.find("Veritabanı bozuk — Veri dosyası bozuk görünüyor; program veriyi korumak için açılmadı.\n\n"
                       "Yedek klasörü: " +
                       (home / "backups").string() + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(user_files(), before) << "no backup taken, converted or rotated";
  }
}

TEST_F(GatesLaunchTest, PassingLaunchStampsTheRunningVersionThenOlderCopiesAreRefused) {
  const auto first = launch("2.0.0-öncü");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string stamp = read_file(home / "data" / "surum.json");
  const std::regex format(
      "\\{\n  \"app_version\": \"2\\.0\\.0-öncü\",\n"
      "  \"written_at\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\"\n\\}");
  EXPECT_TRUE(std::regex_match(stamp, format)) << stamp;

  const auto older = launch("1.9.9");
  EXPECT_EQ(older.exit_code, 4) << older.err;
  EXPECT_EQ(read_file(home / "data" / "surum.json"), stamp);
}

TEST_F(GatesLaunchTest, StampNumbersCountDigitForDigitAndNoNestingStopsTheLaunch) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const struct {
    const char* name;
    std::string app_version;  // as written in the stamp
    int exit_code;
  } cases[] = {
      {"integer past 64 bits", "99999999999999999999999", 4},
      {"arrays nested 100,000 deep", deep, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home);
    seed_used_data();
    const std::string stamp = R"({"app_version": )" + c.app_version + "}";
    write_file(home / "data" / "surum.json", stamp);
    const auto result = launch("1.4.0");
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    if (c.exit_code == 4) {
      EXPECT_NE(log_text().find("Açılış durdu: Bu veri, programın daha yeni bir sürümüyle (99999999999999999999999) "
                                "oluşturulmuş. Çalışan sürüm: 1.4.0."),
                std::string::npos)
          << log_text();
      EXPECT_EQ(read_file(home / "data" / "surum.json"), stamp);
    } else {
      EXPECT_NE(read_file(home / "data" / "surum.json").find(R"("app_version": "1.4.0",)"), std::string::npos);
    }
  }
}

}  // namespace

// The data gates in whole launches of the real executable.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>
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


// A sound database on a data folder mounted read-only: the check cannot use
// the files, which says nothing about their content. The launch names the
// folder, the file and the cause, and never sends the user to a backup that
// would put older data over the rows still in the log.
TEST_F(GatesLaunchTest, ReadOnlyDataFolderIsNamedAndNeverCalledDamaged) {
  // The data folder goes read-only in a private mount namespace, which
  // takes the rights to make one.
  const std::string script = "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" && shift && exec \"$@\"";
  fs::create_directories(sandbox.dir / "deneme");
  if (testsupport::run_process("/usr/bin/unshare",
                               {"-m", "sh", "-c", script, "sh", (sandbox.dir / "deneme").string(), "true"})
          .exit_code != 0) {
    GTEST_SKIP() << "no private read-only mount here";
  }
  seed_used_data();
  // Rows committed only in the log, as a sound database has at any time.
  testsupport::sqlite_exec(home / "data" / "db.sqlite3",
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home / "data" / "db.sqlite3").c_str(), &db), SQLITE_OK);
    testsupport::sqlite_exec(db, "PRAGMA wal_autocheckpoint=0; INSERT INTO student(full_name) VALUES ('Yalnız Günlükte');");
    // Left open on purpose until the copy below: closing would checkpoint.
    fs::copy(home / "data", sandbox.dir / "kopya", fs::copy_options::recursive);
    sqlite3_close(db);
  }
  fs::remove_all(home / "data");
  fs::rename(sandbox.dir / "kopya", home / "data");
  ASSERT_TRUE(fs::exists(home / "data" / "db.sqlite3-wal"));
  // Already private, as the launcher leaves it: nothing to narrow on the
  // read-only mount.
  fs::permissions(home / "data", fs::perms::owner_all);
  const auto before = user_files();

  const fs::path data = home / "data";
  const auto result = testsupport::run_process(
      "/usr/bin/unshare", {"-m", "sh", "-c", script, "sh", data.string(), testsupport::orlavex_exe().string(),
                           "--autotest", "--data-dir", home.string()},
      sandbox.options({{"OX_APP_VERSION", "1.4.0"}}));
  EXPECT_EQ(result.exit_code, 1) << result.err;
  const std::string log = log_text();
  EXPECT_NE(log.find("Orlavex açılamadı — Veri dosyalarına erişilemediği için veri dosyası denetlenemedi; program "
                     "veriyi korumak için açılmadı.\n\nVeri klasörü: " +
                     data.string() +
                     "\nDosya: db.sqlite3\nNeden: veri klasörünün bulunduğu disk ya da klasör salt okunur; program "
                     "dosyalara yazamıyor."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Veri dosyası bozuk sayılmadı; yedekten geri yükleme yapmayın."), std::string::npos) << log;
  EXPECT_EQ(log.find("Veritabanı bozuk"), std::string::npos) << log;
  EXPECT_EQ(log.find("geri-yukle"), std::string::npos) << log;
  EXPECT_EQ(dialog_text().find("Veritabanı bozuk"), std::string::npos) << dialog_text();
  EXPECT_EQ(user_files(), before) << "nothing backed up, rotated or changed";

  // With the folder writable again, the launch opens every committed row.
  const auto next = launch();
  ASSERT_EQ(next.exit_code, 0) << next.err;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((home / "data" / "db.sqlite3").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM student WHERE full_name = 'Yalnız Günlükte'", -1,
                               &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}


// The database records a migration this version does not ship: a newer
// version's schema, whatever the stamp says (a restored backup, a copied
// folder). The launch stops with 4 before any backup step and writes no
// stamp over a schema it does not know.
TEST_F(GatesLaunchTest, AMigrationThisVersionDoesNotShipEndsWith4WhateverTheStamp) {
  const struct {
    const char* name;
    std::optional<std::string> stamp_version;  // none: no stamp
  } cases[] = {
      {"stamp rewritten to the older version", "0.1.0"},
      {"no stamp", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home);
    ASSERT_EQ(launch("0.2.0").exit_code, 0);
    testsupport::sqlite_exec(home / "data" / "db.sqlite3",
                             "INSERT INTO framework_migrations (name) VALUES ('0003_yeni_alanlar')");
    fs::remove(home / "data" / "surum.json");
    if (c.stamp_version) {
      write_file(home / "data" / "surum.json", "{\"app_version\": \"" + *c.stamp_version + "\"}");
    }
    write_file(home / "backups" / "gunluk-2020-01-01.oxbak", "eski şifreli yedek");
    fs::remove(home / "logs" / "uygulama.log");
    sandbox.clear_dialogs();
    // The database's own bytes may move between its file and its log as
    // connections close; the backups and the stamp must not change at all.
    auto backups_and_stamp = [this] {
      auto files = user_files();
      std::erase_if(files, [](const auto& entry) { return entry.first.starts_with("data/db.sqlite3"); });
      return files;
    };
    const auto before = backups_and_stamp();

    const auto result = launch("0.1.0");
    EXPECT_EQ(result.exit_code, 4) << result.err;
    const std::string log = log_text();
    EXPECT_NE(log.find("Açılış durdu: Bu veri, programın daha yeni bir sürümüyle güncellenmiş: veritabanında bu "
                       "sürümün tanımadığı bir değişiklik (0003_yeni_alanlar) var. Çalışan sürüm: 0.1.0."),
              std::string::npos)
        << log;
    EXPECT_NE(dialog_text().find("--title=Program sürümü eski"), std::string::npos) << dialog_text();
    EXPECT_EQ(backups_and_stamp(), before) << "no backup taken or rotated, no stamp written";
  }
}

// The database is gone where a stamp or a security file shows that data
// were there: the launch stops with 3 and names the restore tool, instead of
// starting an empty database whose daily backups would age the real ones
// out. A fresh folder still starts quietly.
TEST_F(GatesLaunchTest, AMissingDatabaseWhereDataWereStopsWith3AndNamesTheRestoreTool) {
  const struct {
    const char* name;
    std::vector<const char*> traces;
    int exit_code;
  } cases[] = {
      {"stamp and security file", {"surum.json", "guvenlik.json"}, 3},
      {"stamp alone", {"surum.json"}, 3},
      {"security file alone", {"guvenlik.json"}, 3},
      {"a fresh folder", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home);
    fs::create_directories(home / "data");
    for (const char* trace : c.traces) write_file(home / "data" / trace, "{\"app_version\": \"1.3.0\"}");
    write_file(home / "backups" / "gunluk-2020-01-01.oxbak", "eski şifreli yedek");
    sandbox.clear_dialogs();
    const auto before = user_files();

    const auto result = launch();
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    if (c.exit_code == 0) {
      EXPECT_TRUE(fs::exists(home / "data" / "db.sqlite3"));
      EXPECT_FALSE(sandbox.dialog_shown());
      continue;
    }
    const std::string log = log_text();
    EXPECT_NE(log.find("Veri dosyası bulunamadı — Veri dosyası (db.sqlite3) bulunamadı, ama bu klasörde daha önce "
                       "kullanılmış verinin izleri var."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Yedek klasörü: " + (home / "backups").string() +
                       "\nVeri dosyasını başka bir yere taşıdıysanız yerine koyun. Taşımadıysanız en son yedeği "
                       "'" + ORLAVEX_YEDEK_EXE + " geri-yukle en-yeni' komutuyla"),
              std::string::npos)
        << log;
    EXPECT_NE(dialog_text().find("--title=Veri dosyası bulunamadı"), std::string::npos) << dialog_text();
    EXPECT_EQ(user_files(), before) << "no database created, no backup taken or rotated";
  }
}

}  // namespace

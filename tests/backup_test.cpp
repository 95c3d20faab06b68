/*
 * Tests the making, converting and rotating of backups on real SQLite files and real encryption.
 * The usual path is to build a database whose last rows are still in the write-ahead log, install
 * the public key, take a backup, open it with the data key and count the rows, so sealing and
 * opening are checked as a pair. Each fixture test has its own folders and captured log, and log
 * lines are compared whole, including that there are none. Without an installed key nothing is
 * sealed, so install_key comes before any backup that should succeed. Dates are passed in where
 * the result depends on them.
 */
#include "data/backup.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/shared/security/security_store.hpp"
#include "base/durable_file.hpp"
#include "data/backup_internal.hpp"
#include "data/errors.hpp"
#include "data/launch_database.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/sqlite_fixture.hpp"
#include "tests/support/test_keys.hpp"
#include "tests/support/test_support.hpp"

namespace security = backend::shared::security;

namespace data {
using namespace backup_format;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testsupport::make_wal_database;
using testsupport::names_in;
using testsupport::read_file;
using testsupport::sqlite_exec;
using testsupport::TempDir;
using testsupport::write_file;

// Plain text serves as the data key. The public key that seals is derived from it, and the same
// text opens the containers again.
const std::string DATA_KEY = "okul-veri-anahtari";

// A connection of the test's own, as a second process would hold one.
struct Db {
  // The connection owns the database and must be declared before the bare handle, which is
  // initialised from it and is valid only as long as it lives.
  base::sqlite::Connection connection;
  sqlite3* handle;
  explicit Db(const fs::path& path)
      : connection(testsupport::sqlite_open(path)), handle(connection.get()) {}
  // Gives the first column of the first row as text, so counts are compared with strings such as
  // "70". No row gives an empty string; SQL that cannot be prepared throws.
  std::string scalar(const std::string& sql) {
    const base::sqlite::Statement statement = base::sqlite::prepare(handle, sql);
    if (!statement) throw std::runtime_error(sqlite3_errmsg(handle));
    std::string out;
    if (sqlite3_step(statement.get()) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    return out;
  }
};

class BackupTest : public ::testing::Test {
 protected:
  // Only the data folder is created. The backup folder is left out on purpose for the tests, since
  // several check whether a call creates it. The level is set to Info because the success messages
  // are INFO lines.
  void SetUp() override {
    fs::create_directories(data());
    logger().set_level(base::LogLevel::Info);
  }
  // The logger is found by name and outlives the test, so the level is taken back for whoever uses
  // it next.
  void TearDown() override { logger().set_level(std::nullopt); }
  static base::Logger& logger() { return base::get_logger("orlavex.backup"); }

  fs::path data() const { return dir_ / "data"; }
  fs::path backups() const { return dir_ / "backups"; }
  fs::path db() const { return data() / "db.sqlite3"; }
  // Writes the public key file of DATA_KEY into the data folder. A test that leaves this out
  // checks what happens when there is nothing to seal with.
  void install_key() { ensure_public_config(data(), bytes_of(DATA_KEY)); }
  std::vector<std::string> logged() const { return log_.lines(); }

  // Opens a container and writes its image to a file SQLite can open.
  fs::path restore(const fs::path& container, const std::string& name = "restored.sqlite3") {
    const std::string sealed = read_file(container);
    // The container was sealed with the public key alone; opening it takes the data key.
    const ByteBuffer image = decrypt_bytes(bytes_of(sealed), bytes_of(DATA_KEY));
    const fs::path out = dir_ / name;
    write_file(out, std::string(image.begin(), image.end()));
    return out;
  }

  TempDir dir_;
  testsupport::LogCapture log_{"orlavex.backup"};
};

const Date MARCH_1{year{2025}, March, day{1}};
// Fourteen days after March 1, so a backup of March 1 lies exactly on the edge of the age rule.
const Date MARCH_15{year{2025}, March, day{15}};

TEST_F(BackupTest, DailyBackupHoldsCommittedRowsStillInTheWal) {
  // Fifty rows go into the database file and twenty stay in the log.
  make_wal_database(db(), 50, 20);
  ASSERT_GT(fs::file_size(data() / "db.sqlite3-wal"), 0u) << "the fixture must leave rows in the log";
  {
    // What a plain copy of the database file would hold: the log's rows are missing.
    fs::create_directories(dir_ / "copy");
    // The log file is deliberately not copied along, so only the fifty rows of the main file can
    // be seen.
    fs::copy_file(db(), dir_ / "copy" / "db.sqlite3");
    Db copied(dir_ / "copy" / "db.sqlite3");
    ASSERT_EQ(copied.scalar("SELECT count(*) FROM ogrenci"), "50");
  }
  install_key();
  write_file(data() / "guvenlik.json", R"({"kdf": "argon2id"})");

  const auto target = daily_backup(db(), backups(), MARCH_1);
  ASSERT_TRUE(target);
  EXPECT_EQ(*target, backups() / "gunluk-2025-03-01.oxbak");
  EXPECT_EQ(names_in(backups()), std::vector<std::string>{"gunluk-2025-03-01.oxbak"}) << "no plain image on disk";
  EXPECT_EQ(logged(), std::vector<std::string>{"INFO Günlük yedek alındı: gunluk-2025-03-01.oxbak"});

  const std::string sealed = read_file(*target);
  // The length is given so that all six bytes are compared: the five letters and the byte 2 after
  // them.
  EXPECT_EQ(std::string(sealed.substr(0, 6)), std::string("OXBAK\x02", 6));
  // The security file is read out of the container without any key, which is what lets another
  // computer start from the backup and a password alone.
  const ByteBuffer header = embedded_recovery_metadata(bytes_of(sealed));
  EXPECT_EQ(std::string(header.begin(), header.end()), R"({"kdf": "argon2id"})");

  Db restored(restore(*target));
  EXPECT_EQ(restored.scalar("PRAGMA integrity_check"), "ok");
  // 50 from the file and 20 from the log.
  EXPECT_EQ(restored.scalar("SELECT count(*) FROM ogrenci"), "70");
  EXPECT_EQ(restored.scalar("SELECT count(*) FROM ogrenci WHERE ad LIKE 'wal %'"), "20");

}

TEST_F(BackupTest, SecondStartOfTheDayKeepsTheMorningBackup) {
  make_wal_database(db(), 5, 1);
  install_key();
  const auto first = daily_backup(db(), backups(), MARCH_1);
  ASSERT_TRUE(first);
  const std::string morning = read_file(*first);
  // The first backup logged its own line; clearing it lets the last check show that the second
  // call logs nothing.
  log_.clear();

  // Without a change to the data, a backup wrongly taken again would be harder to tell from the
  // kept one.
  sqlite_exec(db(), "DELETE FROM ogrenci;");  // the data went bad later in the day
  const auto second = daily_backup(db(), backups(), MARCH_1);
  // The path is returned even though nothing was written, so a result does not mean that a new
  // backup was made.
  EXPECT_EQ(second, first);
  EXPECT_EQ(read_file(*first), morning);
  EXPECT_TRUE(logged().empty());
}

TEST_F(BackupTest, NoDatabaseMeansNoBackupAndNoLogLine) {
  // The key is installed so that the missing database is the only reason to do nothing.
  install_key();
  EXPECT_EQ(daily_backup(db(), backups(), MARCH_1), std::nullopt);
  EXPECT_EQ(pre_migrate_backup(db(), backups(), "1.4.2", MARCH_1), std::nullopt);
  // Not even the folder may appear when there is nothing to back up.
  EXPECT_FALSE(fs::exists(backups()));
  EXPECT_FALSE(fs::exists(db())) << "the snapshot must never create the database";
  EXPECT_TRUE(logged().empty());
}

TEST_F(BackupTest, WithoutKeyEachBackupIsSkippedWithItsWarning) {
  make_wal_database(db(), 3, 1);
  // A missing key is reported by an empty result and a warning, not by an exception, so a start
  // can go on without a backup.
  EXPECT_EQ(daily_backup(db(), backups(), MARCH_1), std::nullopt);
  EXPECT_EQ(pre_migrate_backup(db(), backups(), "1.4.2", MARCH_1), std::nullopt);
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "WARNING Şifreli yedekleme anahtarı hazır değil; günlük yedek atlandı.",
                          "WARNING Şifreli yedekleme anahtarı hazır değil; güncelleme yedeği atlandı.",
                      }));
  EXPECT_TRUE(names_in(backups()).empty());

  // A recovery header over its limit is the other absorbed failure.
  install_key();
  // The key is there by now, so the oversized security file is the only thing left that can stop
  // the backup.
  write_file(data() / "guvenlik.json", std::string(1000001, ' '));
  EXPECT_EQ(daily_backup(db(), backups(), MARCH_1), std::nullopt);
  EXPECT_TRUE(names_in(backups()).empty());
}

// The security file as the backend writes it, recording the backup key of
// the data key it wraps (the wrapped key itself plays no part here).
std::string security_file_for(const std::string& data_key) {
  security::SecurityRecord record;
  record.params = testsupport::SMALL_COST;
  record.salt = backend::shared::crypto::Bytes(16, 0x5a);
  record.wrapped_key = backend::shared::crypto::Bytes(60, 0xa5);
  record.backup_public_key = public_key_bytes(bytes_of(data_key));
  return security::serialize_security(record);
}

// A key file whose Base64 key has one letter changed: still 32 bytes, but
// another key.
std::string key_file_with_one_letter_changed(const std::string& data_key) {
  std::string text = backup_format::key_file_text(X25519PublicKey{public_key_bytes(bytes_of(data_key))});
  // The search text is 17 characters long, from its first quote to the quote that opens the value,
  // so the index lands on the first letter of the key.
  const std::size_t at = text.find(R"("acik_anahtar": ")") + 17;
  // The letter changes whatever it was: a Q becomes R, anything else becomes Q. The length stays
  // the same, so the file still parses and only the key differs.
  text[at] = text[at] == 'Q' ? 'R' : 'Q';
  return text;
}

TEST_F(BackupTest, KeyFileThatDisagreesWithTheInstallationSealsAndDeletesNothing) {
  const std::string mismatch_daily =
      "WARNING Yedekleme anahtar dosyası (yedekleme.json) bu kurulumun anahtarıyla eşleşmiyor; günlük yedek "
      "atlandı. Programda uygulama parolanızla kilidi açın; dosya doğru anahtarla yeniden yazılır.";
  const std::string mismatch_update =
      "WARNING Yedekleme anahtar dosyası (yedekleme.json) bu kurulumun anahtarıyla eşleşmiyor; güncelleme yedeği "
      "atlandı. Programda uygulama parolanızla kilidi açın; dosya doğru anahtarla yeniden yazılır.";
  const std::string missing_daily = "WARNING Şifreli yedekleme anahtarı hazır değil; günlük yedek atlandı.";
  const std::string missing_update = "WARNING Şifreli yedekleme anahtarı hazır değil; güncelleme yedeği atlandı.";
  const std::string zero_key = R"({"surum": 1, "algoritma": "X25519+AES-256-GCM", "acik_anahtar": ")" +
                               std::string(43, 'A') + R"(="})";  // 32 zero bytes
  // A wrong key gets the mismatch warning, whether the right one is recorded in the current
  // security file or only in an archive of it. An unusable key is reported as not ready instead,
  // with or without a record to compare it to.
  struct Case {
    const char* what;
    std::string key_file;
    const char* security_name;  // where the installation's record lies; nullptr: nowhere
    std::vector<std::string> warnings;
  } cases[] = {
      {"one letter changed, the security file records the key", key_file_with_one_letter_changed(DATA_KEY),
       "guvenlik.json", {mismatch_daily, mismatch_update}},
      {"one letter changed, only an archive records the key", key_file_with_one_letter_changed(DATA_KEY),
       "guvenlik-arsiv-2025-01-05.json", {mismatch_daily, mismatch_update}},
      {"all zero bytes, with a security file", zero_key, "guvenlik.json", {missing_daily, missing_update}},
      {"all zero bytes, without a security file", zero_key, nullptr, {missing_daily, missing_update}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole loop, so each case has to clear both folders itself. Otherwise
    // the security file of one case would still be there in the next.
    fs::remove_all(data());
    fs::remove_all(backups());
    fs::create_directories(data());
    make_wal_database(db(), 3, 1);
    write_file(data() / "yedekleme.json", c.key_file);
    if (c.security_name) write_file(data() / c.security_name, security_file_for(DATA_KEY));
    // This plain backup must survive each case. Sealing it to a key nobody holds and then deleting
    // it would lose the only readable copy.
    write_file(backups() / "gunluk-2024-11-02.sqlite3", "duz yedek");
    log_.clear();

    EXPECT_TRUE(encrypt_legacy_backups(backups(), data()).empty());
    EXPECT_EQ(daily_backup(db(), backups(), MARCH_1), std::nullopt);
    EXPECT_EQ(pre_migrate_backup(db(), backups(), "1.4.2", MARCH_1), std::nullopt);
    // Exactly two lines, one for the daily and one for the update backup: the conversion gives up
    // silently.
    EXPECT_EQ(logged(), c.warnings);
    EXPECT_EQ(names_in(backups()), std::vector<std::string>{"gunluk-2024-11-02.sqlite3"});
    EXPECT_EQ(read_file(backups() / "gunluk-2024-11-02.sqlite3"), "duz yedek");
  }

  // Unlocking with the password rewrites the key file; the next start seals
  // and converts again, to the key that opens.
  ensure_public_config(data(), bytes_of(DATA_KEY), /*replace=*/true);
  // The folders are still those of the last case, so there is one plain backup to convert.
  EXPECT_EQ(encrypt_legacy_backups(backups(), data()).size(), 1u);
  const auto target = daily_backup(db(), backups(), MARCH_1);
  ASSERT_TRUE(target);
  Db restored(restore(*target));
  // Three rows in the file and one in the log.
  EXPECT_EQ(restored.scalar("SELECT count(*) FROM ogrenci"), "4");
}

TEST_F(BackupTest, PreMigrationBackupIsNamedAfterSafeVersionAndTakenOncePerDay) {
  make_wal_database(db(), 3, 2);
  install_key();
  // The version goes into a file name, so what does not belong there turns into underscores, and a
  // version with nothing usable in it becomes "bilinmeyen".
  struct Case {
    std::string version;
    std::string name;
  } cases[] = {
      {"1.4.2", "pre-migrate-1.4.2-2025-03-01.oxbak"},
      {"2.0 beta/3", "pre-migrate-2.0_beta_3-2025-03-01.oxbak"},
      {"", "pre-migrate-bilinmeyen-2025-03-01.oxbak"},
      {"???", "pre-migrate-bilinmeyen-2025-03-01.oxbak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    log_.clear();
    const bool existed = fs::exists(backups() / c.name);
    const auto target = pre_migrate_backup(db(), backups(), c.version, MARCH_1);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, backups() / c.name);
    if (existed) {
      EXPECT_TRUE(logged().empty());
    } else {
      EXPECT_EQ(logged(), std::vector<std::string>{"INFO Güncelleme öncesi yedek alındı: " + c.name});
    }
  }

  // A failed migration retried later the same day keeps the first backup.
  const fs::path first = backups() / "pre-migrate-1.4.2-2025-03-01.oxbak";
  const std::string before = read_file(first);
  // The rows are gone now, so a backup taken again would differ from the first and hold none of
  // them.
  sqlite_exec(db(), "DELETE FROM ogrenci;");
  EXPECT_EQ(pre_migrate_backup(db(), backups(), "1.4.2", MARCH_1), first);
  EXPECT_EQ(read_file(first), before);
  Db restored(restore(first));
  EXPECT_EQ(restored.scalar("SELECT count(*) FROM ogrenci"), "5");
}

TEST_F(BackupTest, SnapshotIsConsistentWhileAnotherConnectionWrites) {
  make_wal_database(db(), 10, 5);
  Db backend(db());
  // The transaction is left open while the snapshot is taken. In WAL mode a reader sees the last
  // commit and does not wait for the writer.
  sqlite_exec(backend.handle, "BEGIN; INSERT INTO ogrenci(ad) VALUES ('yarim'); DELETE FROM ogrenci WHERE id < 5;");
  const ByteBuffer image = database_snapshot(db());
  // Rolled back only after the snapshot, so the changes were pending all the while it was being
  // made.
  sqlite_exec(backend.handle, "ROLLBACK;");
  write_file(dir_ / "snap.sqlite3", std::string(image.begin(), image.end()));
  Db snap(dir_ / "snap.sqlite3");
  EXPECT_EQ(snap.scalar("PRAGMA integrity_check"), "ok");
  // The 10 and 5 committed rows. With the pending insert and delete the count would be different.
  EXPECT_EQ(snap.scalar("SELECT count(*) FROM ogrenci"), "15") << "uncommitted work must not show";
}

TEST_F(BackupTest, ImageTakesMoreRoomWhenTheDatabaseOutgrewTheFirstCount) {
  make_wal_database(db(), 200, 100);
  // The second argument is only a first guess at the room needed. Both guesses are too small, and
  // zero is the extreme one.
  for (const std::size_t room : {std::size_t{4096}, std::size_t{0}}) {
    SCOPED_TRACE(room);
    const DatabaseImage image = take_database_image(db(), room);
    // More than 4096 bytes proves that the image outgrew the first guess and was not cut off at
    // it.
    ASSERT_GT(image.size, 4096u);
    write_file(dir_ / "snap.sqlite3", std::string(image.bytes().begin(), image.bytes().end()));
    Db snap(dir_ / "snap.sqlite3");
    EXPECT_EQ(snap.scalar("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(snap.scalar("SELECT count(*) FROM ogrenci"), "300");
  }
}

TEST_F(BackupTest, SqliteFailuresAreNotAbsorbed) {
  install_key();
  // Asked directly for a snapshot, a missing database is an error; daily_backup returns nothing in
  // the same situation.
  EXPECT_THROW(database_snapshot(db()), SnapshotError);
  EXPECT_FALSE(fs::exists(db()));

  write_file(db(), std::string(8192, 'x'));  // not a database
  // A database that cannot be read is not treated like a missing key: the exception reaches the
  // caller instead of becoming a warning that could be overlooked.
  EXPECT_THROW(daily_backup(db(), backups(), MARCH_1), SnapshotError);
  EXPECT_TRUE(names_in(backups()).empty());
}

TEST(BackupDiskFullTest, AWriteThatFindsTheDiskFullNamesTheDiskAndTheFolder) {
  // The folder is never created; it only has to turn up in the message, with its non-ASCII letters
  // intact.
  const fs::path folder = fs::path("/home/öğretmen/.local/share/orlavex/backups");
  // Builds a writer that fails with the given system error, so errors that are hard to cause for
  // real can go through the same path.
  auto failing_with = [&](int error) {
    return [=] { throw fs::filesystem_error("cannot write file", folder / "gunluk-2025-03-01.oxbak.tmp",
                                            std::error_code(error, std::generic_category())); };
  };
  // No space and a spent quota are both treated as a full disk and become a StartupError. The
  // other errors pass through as they were thrown. The first case needs Linux, where writing to
  // /dev/full fails with the no-space error.
  struct Case {
    const char* what;
    std::function<void()> write;
    bool disk_full;
  } cases[] = {
      // The real writer on the device that is always full.
      {"the device that is always full", [] { base::write_file_synced("/dev/full", "yedek", 5); }, true},
      {"the user's disk quota is spent", failing_with(EDQUOT), true},
      {"no right to write", failing_with(EACCES), false},
      {"a device that fails", failing_with(EIO), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      detail::writing_into(folder, c.write);
      // Reached only when nothing was thrown, which is wrong for each of these writers.
      ADD_FAILURE() << "no error";
    } catch (const StartupError& error) {
      EXPECT_TRUE(c.disk_full);
      EXPECT_EQ(error.title(), "Orlavex açılamadı");
      EXPECT_EQ(error.exit_code(), 1);
      EXPECT_EQ(error.full_message(),
                "Diskte boş yer kalmadığı için yedek yazılamadı; program veriyi korumak için açılmadı.\n\n"
                "Yedek klasörü: /home/öğretmen/.local/share/orlavex/backups\nBu klasörün bulunduğu diskte yer açın "
                "(gereksiz dosyaları silin ya da başka bir yere taşıyın) ve programı yeniden başlatın. Verileriniz "
                "ve önceki yedekleriniz yerinde duruyor.");
      // The original error is carried along as the cause, so the friendlier message does not hide
      // what really failed.
      ASSERT_TRUE(error.cause());
      EXPECT_THROW(std::rethrow_exception(error.cause()), fs::filesystem_error);
    } catch (const fs::filesystem_error&) {
      EXPECT_FALSE(c.disk_full) << "passed through unchanged";
    }
  }
}

TEST(BackupNamesTest, SafeName) {
  // A run of characters that are not allowed becomes one underscore, and underscores at the ends
  // are dropped; dots and hyphens stay. So "a//\b" gives "a_b", and each two-byte "ü" in "sürüm 1"
  // gives a single underscore. If nothing is left, the name is "bilinmeyen".
  const std::pair<std::string, std::string> cases[] = {
      {"1.4.2", "1.4.2"},        {"2.0 beta/3", "2.0_beta_3"}, {"/", "bilinmeyen"},
      {"", "bilinmeyen"},        {"???", "bilinmeyen"},       {"__a__", "a"},
      {"sürüm 1", "s_r_m_1"},    {"a//\\b", "a_b"},          {"_x-y_z.", "x-y_z."},
      {"../..", ".._.."},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(detail::safe_name(input), expected) << input;
}

TEST(BackupNamesTest, ParseDate) {
  // The first text shaped like a date decides. If it is no real day, such as February 30, there is
  // no date, even when a valid one follows. A digit in front does no harm: "12025-03-01" is read
  // as 2025-03-01.
  const std::pair<std::string, std::optional<Date>> cases[] = {
      {"gunluk-2025-03-01.oxbak", MARCH_1},
      {"gunluk-2024-01-01-kopya.oxbak", Date{year{2024}, January, day{1}}},
      {"pre-migrate-2024-12-01-2025-03-01.oxbak", Date{year{2024}, December, day{1}}},
      {"gunluk-2024-02-29.oxbak", Date{year{2024}, February, day{29}}},
      {"gunluk-2025-02-30.oxbak", std::nullopt},
      {"gunluk-2025-13-01.oxbak", std::nullopt},
      {"gunluk-0000-01-01.oxbak", std::nullopt},
      {"gunluk-2025-02-30-2025-03-01.oxbak", std::nullopt},  // only the first match counts
      {"gunluk-notlar.oxbak", std::nullopt},
      {"gunluk-12025-03-01.oxbak", Date{year{2025}, March, day{1}}},
      {"yedek.2025-03-01", std::nullopt},  // the date is the last suffix
      {"gunluk-2025-3-01.oxbak", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(parse_date(fs::path("klasor") / name), expected) << name;
}

TEST_F(BackupTest, RotationByAgeForDailyAndByCountForPreMigration) {
  // A daily backup goes only if it is more than 14 days old and not among the seven newest. On
  // March 15 the seven are April 1, March 15 and March 6 down to 2; March 1 is exactly 14 days old
  // and stays by age. Pre-migration backups are kept by count, here the five newest. Undated
  // names, other prefixes and other endings are left alone.
  const std::vector<std::string> kept = {
      "gunluk-2025-03-01.oxbak",   // exactly 14 days back
      "gunluk-2025-03-02.oxbak",   // with the next ones and the future one, the seven newest
      "gunluk-2025-03-03.oxbak",
      "gunluk-2025-03-04.oxbak",
      "gunluk-2025-03-05.oxbak",
      "gunluk-2025-03-06.oxbak",
      "gunluk-2025-03-15.oxbak",
      "gunluk-2025-04-01.oxbak",   // future
      "gunluk-notlar.oxbak",
      "gunluk-2025-02-30.oxbak",
      "gunluk-2020-01-01.oxbak.tmp",
      "gunluk-2020-01-01.sqlite3",
      "yedegim.oxbak",
      "pre-parola-2020-01-01.oxbak",
      "pre-migrate-bozuk.oxbak",
      "pre-migrate-1.11.0-2025-03-05.oxbak",
      "pre-migrate-1.9.0-2025-03-01.oxbak",
      "pre-migrate-1.10.0-2025-03-01.oxbak",
      "pre-migrate-1.3.0-2025-02-10.oxbak",
      "pre-migrate-1.2.0-2025-02-01.oxbak",
  };
  // Listed in the order in which rotation reports them: the daily ones oldest first, then the
  // pre-migration ones newest first. February 28 is 15 days back, one day past the limit.
  const std::vector<std::string> removed = {
      "gunluk-2024-01-01-kopya.oxbak",
      "gunluk-2025-02-28.oxbak",
      "pre-migrate-1.1.0-2025-01-15.oxbak",
      "pre-migrate-2025.1-2024-12-01-2025-03-01.oxbak",  // dated by the version's own date
      "pre-migrate-1.0.0-2024-11-01.oxbak",
  };
  for (const auto& name : kept) write_file(backups() / name, name);
  for (const auto& name : removed) write_file(backups() / name, name);
  fs::create_directories(backups() / "gunluk-2020-01-02.oxbak");  // a folder is no backup

  const std::vector<fs::path> result = rotate_backups(backups(), DEFAULT_KEEP_DAYS, DEFAULT_KEEP_PRE_MIGRATE, MARCH_15);
  std::vector<std::string> result_names;
  for (const auto& path : result) {
    EXPECT_EQ(path.parent_path(), backups());
    result_names.push_back(path.filename().string());
  }
  EXPECT_EQ(result_names, removed);
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(backups() / name)) << name;
  for (const auto& name : removed) EXPECT_FALSE(fs::exists(backups() / name)) << name;
  EXPECT_TRUE(fs::is_directory(backups() / "gunluk-2020-01-02.oxbak"));
  EXPECT_EQ(logged(), std::vector<std::string>{"INFO Eskimiş 5 yedek silindi."});

  // Of two backups of the same day, the name that sorts higher stays longer.
  log_.clear();
  // Only two are kept now: the one of March 5 and one of the two of March 1. Names are compared as
  // text, so "1.9.0" sorts above "1.10.0" and stays, although it is the lower version.
  const auto second = rotate_backups(backups(), DEFAULT_KEEP_DAYS, 2, MARCH_15);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].filename(), "pre-migrate-1.10.0-2025-03-01.oxbak");
  EXPECT_EQ(second[1].filename(), "pre-migrate-1.3.0-2025-02-10.oxbak");
  EXPECT_EQ(second[2].filename(), "pre-migrate-1.2.0-2025-02-01.oxbak");
  EXPECT_TRUE(fs::exists(backups() / "pre-migrate-1.9.0-2025-03-01.oxbak"));

  log_.clear();
  // Running rotation again with the same arguments must find nothing more to remove.
  EXPECT_TRUE(rotate_backups(backups(), DEFAULT_KEEP_DAYS, 2, MARCH_15).empty());
  EXPECT_TRUE(logged().empty()) << "nothing removed, nothing logged";
}

Date date_of(int y, unsigned m, unsigned d) { return Date{year{y}, month{m}, day{d}}; }

std::string daily_name(Date date) { return "gunluk-" + base::iso_date(date) + ".oxbak"; }

// The names of `count` daily backups of consecutive days from `first`.
std::vector<std::string> daily_run(Date first, int count) {
  std::vector<std::string> names;
  // Counting in sys_days carries over the ends of months, so the day after 2025-02-28 is
  // 2025-03-01.
  for (int i = 0; i < count; ++i) names.push_back(daily_name(Date{sys_days{first} + days{i}}));
  return names;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(BackupTest, RotationNeverLeavesFewerThanTheSevenNewestDailyBackups) {
  // Seen from this day every backup of March is past the age limit, so only the rule of the seven
  // newest protects them.
  const Date day_400_ahead = Date{sys_days{MARCH_15} + days{400}};
  const Date after_holiday = date_of(2025, 9, 8);
  // In the first case 16 backups are present: the one of the wrong day and March 10 to 15 make
  // seven, so March 1 to 9 go. In daily use the age rule keeps more: of the 30 days from February
  // 14, the 15 from March 1 on stay.
  struct Case {
    const char* what;
    Date today;
    std::vector<std::string> present;
    // At the edge of the seven, two backups of January 1 compete for the last place. A dot sorts
    // above a hyphen, so the plain name stays and the "-kopya" one goes.
    std::vector<std::string> removed;  // in the order rotation reports them
  } cases[] = {
      {"one start with the clock 400 days ahead", day_400_ahead,
       joined(daily_run(MARCH_1, 15), {daily_name(day_400_ahead)}), daily_run(MARCH_1, 9)},
      {"the clock 400 days ahead, the day's backup not taken", day_400_ahead, daily_run(MARCH_1, 15),
       daily_run(MARCH_1, 8)},
      {"first start after the summer holiday", after_holiday,
       joined(daily_run(date_of(2025, 6, 1), 15), {daily_name(after_holiday)}), daily_run(date_of(2025, 6, 1), 9)},
      {"daily use: the age rule keeps more than seven", MARCH_15, daily_run(date_of(2025, 2, 14), 30),
       daily_run(date_of(2025, 2, 14), 15)},
      {"fewer than seven, all old", MARCH_15, daily_run(date_of(2024, 1, 1), 5), {}},
      {"two of the same day at the edge: the name decides", MARCH_15,
       joined(daily_run(date_of(2025, 1, 1), 7), {"gunluk-2025-01-01-kopya.oxbak", "gunluk-2024-12-31.oxbak"}),
       {"gunluk-2024-12-31.oxbak", "gunluk-2025-01-01-kopya.oxbak"}},
      {"a future name counts among the seven; undated ones are never removed", MARCH_15,
       joined(daily_run(date_of(2025, 1, 1), 8),
              {"gunluk-2025-04-01.oxbak", "gunluk-notlar.oxbak", "gunluk-2025-02-30.oxbak"}),
       daily_run(date_of(2025, 1, 1), 2)},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a folder of its own, since files left by one would count among the seven
    // newest of the next.
    const fs::path folder = backups() / std::to_string(index++);
    for (const std::string& name : c.present) write_file(folder / name, name);

    std::vector<std::string> removed;
    for (const fs::path& path : rotate_backups(folder, DEFAULT_KEEP_DAYS, DEFAULT_KEEP_PRE_MIGRATE, c.today)) {
      removed.push_back(path.filename().string());
    }
    EXPECT_EQ(removed, c.removed);
    std::vector<std::string> left;
    // What should be left is worked out from the case itself, so a file removed without being
    // reported is noticed as well. It is sorted to match the order of names_in.
    for (const std::string& name : c.present) {
      if (std::find(c.removed.begin(), c.removed.end(), name) == c.removed.end()) left.push_back(name);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names_in(folder), left);
  }
}

TEST_F(BackupTest, MissingBackupFolderGivesEmptyResults) {
  install_key();
  EXPECT_TRUE(rotate_backups(backups()).empty());
  EXPECT_TRUE(encrypt_legacy_backups(backups(), data()).empty());
  EXPECT_FALSE(fs::exists(backups()));
  make_wal_database(db(), 1, 1);
  // No date is passed, so the backup is dated by the real day; the test therefore checks only that
  // there is one.
  EXPECT_TRUE(daily_backup(db(), backups()));
  EXPECT_TRUE(fs::is_directory(backups())) << "the daily backup creates the folder";
}

TEST_F(BackupTest, LegacyPlainBackupsAreSealedThenDeleted) {
  write_file(backups() / "gunluk-2024-11-02.sqlite3", "gunluk duz");
  write_file(backups() / "pre-parola-2024-10-01.sqlite3", "parola oncesi");
  write_file(backups() / "pre-migrate-1.3.0-2024-11-02.sqlite3", "guncelleme oncesi");
  // What an interrupted conversion might leave: a container beside its plain original. The plain
  // file is the one to trust, and its content must replace this one.
  write_file(backups() / "pre-migrate-1.3.0-2024-11-02.oxbak", "yarim kalmis eski donusum");
  // Not one of the known prefixes, so it must be neither sealed nor deleted.
  write_file(backups() / "notlar.sqlite3", "baska");

  // Without a key nothing happens, silently.
  EXPECT_TRUE(encrypt_legacy_backups(backups(), data()).empty());
  EXPECT_TRUE(fs::exists(backups() / "gunluk-2024-11-02.sqlite3"));
  EXPECT_TRUE(logged().empty());

  install_key();
  // There is no current security file, so the header of each container has to come from this
  // archive.
  write_file(data() / "guvenlik-arsiv-2024-10-01.json", "arsiv");
  const auto written = encrypt_legacy_backups(backups(), data());
  // The order is by name, not the order in which the files were written above.
  const std::vector<fs::path> expected = {backups() / "gunluk-2024-11-02.oxbak",
                                          backups() / "pre-migrate-1.3.0-2024-11-02.oxbak",
                                          backups() / "pre-parola-2024-10-01.oxbak"};
  EXPECT_EQ(written, expected);
  EXPECT_EQ(logged(), std::vector<std::string>{"INFO 3 eski düz yedek şifreli biçime dönüştürüldü."});
  // The plain originals are gone, each replaced by its container, and the file with the unknown
  // prefix is still plain.
  EXPECT_EQ(names_in(backups()), (std::vector<std::string>{"gunluk-2024-11-02.oxbak", "notlar.sqlite3",
                                                           "pre-migrate-1.3.0-2024-11-02.oxbak",
                                                           "pre-parola-2024-10-01.oxbak"}));
  const std::pair<const char*, const char*> contents[] = {{"gunluk-2024-11-02.oxbak", "gunluk duz"},
                                                          {"pre-migrate-1.3.0-2024-11-02.oxbak", "guncelleme oncesi"},
                                                          {"pre-parola-2024-10-01.oxbak", "parola oncesi"}};
  for (const auto& [name, plain] : contents) {
    const std::string sealed = read_file(backups() / name);
    const ByteBuffer opened = decrypt_bytes(bytes_of(sealed), bytes_of(DATA_KEY));
    EXPECT_EQ(std::string(opened.begin(), opened.end()), plain) << name;
    const ByteBuffer header = embedded_recovery_metadata(bytes_of(sealed));
    EXPECT_EQ(std::string(header.begin(), header.end()), "arsiv");
  }

  // Converted old daily backups are rotated like any other; "pre-parola-" never.
  for (int back = 0; back < 7; ++back) {
    // Seven newer daily backups, March 9 to 15, take all the protected places. Without them the
    // old converted one would be among the seven newest and stay.
    write_file(backups() / ("gunluk-" + base::iso_date(Date{sys_days{MARCH_15} - days{back}}) + ".oxbak"), "yeni");
  }
  // Keeping zero pre-migration backups makes the converted one go too.
  const auto removed = rotate_backups(backups(), DEFAULT_KEEP_DAYS, 0, MARCH_15);
  EXPECT_EQ(removed, (std::vector<fs::path>{backups() / "gunluk-2024-11-02.oxbak",
                                            backups() / "pre-migrate-1.3.0-2024-11-02.oxbak"}));
  EXPECT_TRUE(fs::exists(backups() / "pre-parola-2024-10-01.oxbak"));
}

TEST_F(BackupTest, ConvertedBackupOfTodayIsTheDaysBackup) {
  make_wal_database(db(), 2, 2);
  install_key();
  // The plain file carries the same day as the backup asked for below. Converting it first gives
  // it the name daily_backup looks for, so the order of the two steps matters.
  write_file(backups() / "gunluk-2025-03-01.sqlite3", "sabah");
  encrypt_legacy_backups(backups(), data());
  log_.clear();
  const auto target = daily_backup(db(), backups(), MARCH_1);
  ASSERT_TRUE(target);
  const std::string sealed = read_file(*target);
  const ByteBuffer opened = decrypt_bytes(bytes_of(sealed), bytes_of(DATA_KEY));
  // The text is no database, so finding it again proves that the morning's backup was kept and not
  // replaced by a new snapshot.
  EXPECT_EQ(std::string(opened.begin(), opened.end()), "sabah");
  EXPECT_TRUE(logged().empty());
}

TEST_F(BackupTest, StepsOfALaunchShareOneListingThatEachStepKeepsUpToDate) {
  make_wal_database(db(), 3, 2);
  install_key();
  // Eight old daily backups and a plain one of the day after them: with the
  // converted one and the day's new one, ten; rotation keeps the newest seven.
  for (const std::string& name : daily_run(date_of(2025, 2, 1), 8)) write_file(backups() / name, name);
  write_file(backups() / "gunluk-2025-02-09.sqlite3", "duz");

  // One listing is handed through the three steps instead of being read from disk by each. If a
  // step did not record what it wrote, rotation would count too few: eight instead of ten, and
  // remove one backup instead of three.
  BackupFolder folder(backups());
  LaunchDatabase database(db());
  EXPECT_EQ(encrypt_legacy_backups(folder, data()), std::vector<fs::path>{backups() / "gunluk-2025-02-09.oxbak"});
  const auto target = daily_backup(database, folder, MARCH_15);
  ASSERT_TRUE(target);
  std::vector<std::string> removed;
  for (const fs::path& path : rotate_backups(folder, DEFAULT_KEEP_DAYS, DEFAULT_KEEP_PRE_MIGRATE, MARCH_15)) {
    removed.push_back(path.filename().string());
  }
  // February 1 to 3 go; February 4 to 9 and March 15 are the seven that remain.
  EXPECT_EQ(removed, daily_run(date_of(2025, 2, 1), 3));
  EXPECT_EQ(names_in(backups()), joined(daily_run(date_of(2025, 2, 4), 6), {"gunluk-2025-03-15.oxbak"}));

  // The day's backup came through the launch's connection, the log's rows in it.
  Db restored(restore(*target));
  EXPECT_EQ(restored.scalar("SELECT count(*) FROM ogrenci"), "5");
}

std::string as_text(const ByteBuffer& bytes) { return std::string(bytes.begin(), bytes.end()); }

// 2025-03-01 10:15:00 in the test's own time zone.
std::time_t local_time_of(int hour, int minute, int second, int day_of_month = 1) {
  std::tm when{};
  // Years count from 1900 and months from 0, so 125 and 2 mean March 2025.
  when.tm_year = 125;
  when.tm_mon = 2;
  when.tm_mday = day_of_month;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  // Minus one lets mktime work out whether summer time applies, so the hour asked for is the hour
  // that appears in the backup's name.
  when.tm_isdst = -1;
  return std::mktime(&when);
}

TEST_F(BackupTest, ManualBackupIsTheDailyContainerFromTheSameSnapshotUnderItsOwnTimedName) {
  make_wal_database(db(), 30, 10);
  install_key();
  write_file(data() / "guvenlik.json", R"({"kdf": "argon2id"})");
  std::vector<std::string> heard;
  // The callback hears of one step, the snapshot. The next call leaves it out, so it is optional.
  const fs::path first = manual_backup(db(), backups(), local_time_of(10, 15, 0),
                                       [&](std::string_view step) { heard.emplace_back(step); });
  // The same second as the first call, so the name is already taken and a number is added.
  const fs::path second = manual_backup(db(), backups(), local_time_of(10, 15, 0));
  EXPECT_EQ(first, backups() / "elle-2025-03-01-101500.oxbak");
  EXPECT_EQ(second, backups() / "elle-2025-03-01-101500-2.oxbak") << "a taken name is never overwritten";
  EXPECT_EQ(heard, std::vector<std::string>{"anlik-goruntu"});
  EXPECT_EQ(names_in(backups()),
            (std::vector<std::string>{"elle-2025-03-01-101500-2.oxbak", "elle-2025-03-01-101500.oxbak"}))
      << "no plain image and no temporary file on disk";
  const ByteBuffer header = embedded_recovery_metadata(bytes_of(read_file(first)));
  EXPECT_EQ(std::string(header.begin(), header.end()), R"({"kdf": "argon2id"})");
  Db restored(restore(first));
  // Thirty rows from the file and ten from the log.
  EXPECT_EQ(restored.scalar("SELECT count(*) FROM ogrenci"), "40") << "the log's rows are in the backup";
}

TEST_F(BackupTest, ManualBackupRaisesWhatStopsIt) {
  make_wal_database(db(), 3, 1);
  // The same missing key that the daily backup turns into a warning is thrown here, so the caller
  // can tell the user why there is no backup.
  EXPECT_THROW(manual_backup(db(), backups(), local_time_of(9, 0, 0)), backup_format::BackupCryptoError)
      << "no key: nothing to seal with";
  // The folder may have been created before the failure, but nothing may be in it.
  EXPECT_FALSE(fs::exists(backups()) && !fs::is_empty(backups()));
}

TEST_F(BackupTest, DailyRotationLeavesManualBackupsAndTheTenNewestManualOnesAreKept) {
  fs::create_directories(backups());
  std::vector<std::string> manual;
  for (int i = 0; i < 12; ++i) {
    char name[64];
    // Two-digit days keep the order of the names the same as the order of the dates.
    std::snprintf(name, sizeof name, "elle-2024-01-%02d-120000.oxbak", i + 1);
    manual.emplace_back(name);
    write_file(backups() / name, "x");
  }
  for (int i = 1; i <= 9; ++i) write_file(backups() / ("gunluk-2024-02-0" + std::to_string(i) + ".oxbak"), "x");

  // All nine daily backups are long past the age limit, so the two oldest go and seven stay, while
  // the twelve manual ones are not touched.
  rotate_backups(backups(), DEFAULT_KEEP_DAYS, DEFAULT_KEEP_PRE_MIGRATE, MARCH_15);
  for (const std::string& name : manual) EXPECT_TRUE(fs::exists(backups() / name)) << name;
  EXPECT_FALSE(fs::exists(backups() / "gunluk-2024-02-01.oxbak")) << "the daily rotation itself still runs";

  // Manual backups have a rotation of their own, by count and not by age. Of twelve, the ten
  // newest stay and the two oldest are reported, the oldest first.
  const std::vector<fs::path> removed = rotate_manual_backups(backups());
  EXPECT_EQ(removed, (std::vector<fs::path>{backups() / manual[0], backups() / manual[1]}));
  for (std::size_t i = 2; i < manual.size(); ++i) EXPECT_TRUE(fs::exists(backups() / manual[i])) << manual[i];
}

TEST(BackupRecoveryMetadataTest, CurrentFileThenNewestArchiveThenNothing) {
  TempDir data;
  EXPECT_TRUE(recovery_metadata(data.path()).empty());
  // A folder that does not exist gives an empty result, not an error.
  EXPECT_TRUE(recovery_metadata(data / "yok").empty());
  write_file(data / "guvenlik-arsiv-2024-01-05.json", "ocak");
  write_file(data / "guvenlik-arsiv-2024-03-01.json", "mart");
  // Starts like an archive but does not end in ".json", so it is not one.
  write_file(data / "guvenlik-arsiv-2024-01-05.json.bak", "yedek");
  EXPECT_EQ(as_text(recovery_metadata(data.path())), "mart");
  // Once the current file exists it is used, however many archives lie beside it.
  write_file(data / "guvenlik.json", "guncel");
  EXPECT_EQ(as_text(recovery_metadata(data.path())), "guncel");
}

}  // namespace
}  // namespace data

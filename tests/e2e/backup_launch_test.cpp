// Backups as a whole launch makes them: the real executable under --autotest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

#include "backend/shared/security/security_store.hpp"
#include "backup_format/backup_crypto.hpp"
#include "data/backup.hpp"
#include "tests/support/launch_sandbox.hpp"
#include "tests/support/sqlite_fixture.hpp"
#include "tests/support/test_keys.hpp"
#include "tests/support/test_support.hpp"

namespace security = backend::shared::security;

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testsupport::query_text;
using testsupport::read_file;
using testsupport::run_process;

const std::string DATA_KEY = "e2e-veri-anahtari";

int count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class BackupLaunchTest : public testing::Test {
 protected:
  testsupport::TempDir tmp;
  fs::path home = tmp / "veri";
  fs::path data = home / "data";
  fs::path backups = home / "backups";

  void SetUp() override {
    fs::create_directories(tmp / "bin");
    for (const char* name : {"zenity", "kdialog"}) testsupport::write_script(tmp / "bin" / name, "exit 0");
    // A database whose last committed row is still only in its log.
    fs::create_directories(data);
    testsupport::make_wal_database(data / "db.sqlite3", 1, 1);
  }

  testsupport::ProcessResult launch() {
    testsupport::ProcessOptions o;
    o.env = {{"HOME", (tmp / "home").string()}, {"OX_APP_HOME", std::nullopt},
             {"PATH", (tmp / "bin").string() + ":/usr/bin:/bin"}};
    o.cwd = tmp.path();
    return run_process(testsupport::orlavex_exe(), {"--autotest", "--data-dir", home.string()}, o);
  }
  std::string log() { return read_file(home / "logs" / "uygulama.log"); }
  std::string today_name() { return "gunluk-" + base::iso_date(base::local_today()) + ".oxbak"; }
};

TEST_F(BackupLaunchTest, DailyBackupIsTakenOnceADayAndOpensWithTheDataKey) {
  backup_format::ensure_public_config(data, backup_format::bytes_of(DATA_KEY));
  auto first = launch();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const fs::path container = backups / today_name();
  ASSERT_TRUE(fs::is_regular_file(container)) << log();
  EXPECT_THAT(log(), HasSubstr("INFO orlavex.backup Günlük yedek alındı: " + today_name() + "\n"));
  std::istringstream lines(log());
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" orlavex.backup ") != std::string::npos) {
      EXPECT_THAT(line, Not(HasSubstr("/"))) << "file names only";
    }
  }

  const std::string sealed = read_file(container);
  const backup_format::ByteBuffer image = backup_format::decrypt_bytes(backup_format::bytes_of(sealed), backup_format::bytes_of(DATA_KEY));
  testsupport::write_file(tmp / "acilan.sqlite3", std::string(image.begin(), image.end()));
  EXPECT_EQ(query_text(tmp / "acilan.sqlite3", "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query_text(tmp / "acilan.sqlite3", "SELECT ad FROM ogrenci ORDER BY id"), "ogrenci 0,wal 0");

  auto second = launch();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(read_file(container), sealed);
  EXPECT_EQ(count(log(), "Günlük yedek alındı"), 1);
}

TEST_F(BackupLaunchTest, WithoutKeyTheLaunchWarnsGoesOnAndStillRotates) {
  using namespace std::chrono;
  const auto today = sys_days{base::local_today()};
  const std::string expired = "gunluk-" + base::iso_date(year_month_day{today - days{15}}) + ".oxbak";
  const std::string kept = "gunluk-" + base::iso_date(year_month_day{today - days{14}}) + ".oxbak";
  testsupport::write_file(backups / expired, "eski");
  testsupport::write_file(backups / kept, "saklanir");
  // Seven newer ones, so that the two above are not among the seven newest.
  for (int back = 1; back <= 7; ++back) {
    testsupport::write_file(backups / ("gunluk-" + base::iso_date(year_month_day{today - days{back}}) + ".oxbak"),
                            "yeni");
  }
  testsupport::write_file(backups / "gunluk-2024-11-02.sqlite3", "duz yedek");

  auto r = launch();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(log(), HasSubstr("WARNING orlavex.backup Şifreli yedekleme anahtarı hazır değil; günlük yedek atlandı.\n"));
  EXPECT_THAT(log(), HasSubstr("INFO orlavex.backup Eskimiş 1 yedek silindi.\n"));
  EXPECT_FALSE(fs::exists(backups / expired));
  EXPECT_TRUE(fs::exists(backups / kept));
  EXPECT_FALSE(fs::exists(backups / today_name()));
  EXPECT_TRUE(fs::exists(backups / "gunluk-2024-11-02.sqlite3")) << "plain backups wait for a key";
}

// The security file as the backend writes it, recording the backup key of
// `data_key` (the wrapped key itself plays no part in a launch).
std::string security_file_for(const std::string& data_key) {
  security::SecurityRecord record;
  record.params = testsupport::SMALL_COST;
  record.salt = backend::shared::crypto::Bytes(16, 0x5a);
  record.wrapped_key = backend::shared::crypto::Bytes(60, 0xa5);
  record.backup_public_key = backup_format::public_key_bytes(backup_format::bytes_of(data_key));
  return security::serialize_security(record);
}

TEST_F(BackupLaunchTest, KeyFileThatDisagreesWithTheInstallationSealsNothingAndTheLaunchGoesOn) {
  std::string one_letter_changed =
      backup_format::key_file_text(backup_format::X25519PublicKey{backup_format::public_key_bytes(backup_format::bytes_of(DATA_KEY))});
  const std::size_t at = one_letter_changed.find(R"("acik_anahtar": ")") + 17;
  one_letter_changed[at] = one_letter_changed[at] == 'Q' ? 'R' : 'Q';
  const std::string zero_key = R"({"surum": 1, "algoritma": "X25519+AES-256-GCM", "acik_anahtar": ")" +
                               std::string(43, 'A') + R"(="})";  // 32 zero bytes
  struct Case {
    const char* what;
    std::string key_file;
    std::string warning;
  } cases[] = {
      {"one letter changed", one_letter_changed,
       "WARNING orlavex.backup Yedekleme anahtar dosyası (yedekleme.json) bu kurulumun anahtarıyla eşleşmiyor; "
       "günlük yedek atlandı. Programda uygulama parolanızla kilidi açın; dosya doğru anahtarla yeniden yazılır.\n"},
      {"all zero bytes", zero_key,
       "WARNING orlavex.backup Şifreli yedekleme anahtarı hazır değil; günlük yedek atlandı.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home);
    fs::create_directories(data);
    testsupport::make_wal_database(data / "db.sqlite3", 1, 1);
    testsupport::write_file(data / "guvenlik.json", security_file_for(DATA_KEY));
    testsupport::write_file(data / "yedekleme.json", c.key_file);
    testsupport::write_file(backups / "gunluk-2024-11-02.sqlite3", "duz yedek");

    auto r = launch();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(log(), HasSubstr(c.warning));
    EXPECT_THAT(log(), Not(HasSubstr("yedek alındı")));
    EXPECT_EQ(testsupport::names_in(backups), std::vector<std::string>{"gunluk-2024-11-02.sqlite3"})
        << "nothing sealed, nothing converted or deleted";
    EXPECT_EQ(read_file(backups / "gunluk-2024-11-02.sqlite3"), "duz yedek");
  }
}

// A small tmpfs mounted over the launch's home: a disk that can be filled.
// Mounting needs root (or CAP_SYS_ADMIN); without it the tests say so and
// skip, and the unit tests still cover the same logic with failing writers.
class FullDiskLaunchTest : public testing::Test {
 protected:
  testsupport::LaunchSandbox sandbox;
  fs::path home = sandbox.home;
  fs::path data = home / "data";
  fs::path backups = home / "backups";
  fs::path filler = home / "doldurma";
  bool mounted = false;

  void SetUp() override {
    fs::create_directories(home);
    if (::mount("orlavex-test", home.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs to fill (" << std::strerror(errno)
                   << "); the full-disk launches need root or CAP_SYS_ADMIN";
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(home.c_str(), MNT_DETACH);
  }

  // Fills the disk, then frees `room` bytes of it again.
  void fill_disk(off_t room) {
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(64 * 1024, 'x');
    off_t size = 0;
    for (;;) {
      const ssize_t written = ::write(fd, block.data(), block.size());
      if (written <= 0) break;
      size += written;
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, size - room)), 0);
    ::close(fd);
  }
  void free_disk() { fs::remove(filler); }

  // A first launch makes the backend's database; a table of blobs makes it
  // larger than the room a test leaves.
  void first_launch() {
    auto r = sandbox.launch();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    testsupport::sqlite_exec(data / "db.sqlite3",
                             "CREATE TABLE ek(veri BLOB); INSERT INTO ek SELECT randomblob(1000) FROM "
                             "(WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 600) "
                             "SELECT x FROM n);");
    for (const std::string& name : testsupport::names_in(backups)) fs::remove(backups / name);
  }
};

TEST_F(FullDiskLaunchTest, IntegrityCheckOnAFullDiskNamesTheDiskAndLeavesTheDataAlone) {
  first_launch();
  const auto before = testsupport::tree_contents(data);
  fill_disk(0);
  sandbox.clear_dialogs();

  auto r = sandbox.launch();
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string dialog = sandbox.dialogs();
  EXPECT_THAT(dialog, HasSubstr("Orlavex açılamadı"));
  EXPECT_THAT(dialog, HasSubstr("Diskte boş yer kalmadığı için veri dosyası denetlenemedi"));
  EXPECT_THAT(dialog, HasSubstr("Veri klasörü: " + data.string()));
  EXPECT_THAT(dialog, Not(HasSubstr("Veritabanı bozuk")));
  EXPECT_THAT(dialog, Not(HasSubstr("geri-yukle")));
  EXPECT_THAT(r.err, HasSubstr("Bütünlük denetimi açılamadı: SQLITE_IOERR"));
  EXPECT_EQ(testsupport::tree_contents(data).at("db.sqlite3"), before.at("db.sqlite3"));

  free_disk();
  auto again = sandbox.launch();
  EXPECT_EQ(again.exit_code, 0) << again.err;
}

TEST_F(FullDiskLaunchTest, BackupThatFindsTheDiskFullNamesTheDiskAndTheFolderAndLosesNothing) {
  struct Case {
    const char* what;
    bool plain_backup;  // a plain backup of an earlier version waits to be converted
  } cases[] = {{"the day's backup", false}, {"converting a plain backup", true}};
  first_launch();
  backup_format::ensure_public_config(data, backup_format::bytes_of(DATA_KEY));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.plain_backup) fs::copy_file(data / "db.sqlite3", backups / "gunluk-2024-11-02.sqlite3");
    const auto before = testsupport::tree_contents(backups);
    const std::string database = read_file(data / "db.sqlite3");
    fill_disk(128 * 1024);
    sandbox.clear_dialogs();

    auto r = sandbox.launch();
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string dialog = sandbox.dialogs();
    EXPECT_THAT(dialog, HasSubstr("Orlavex açılamadı"));
    EXPECT_THAT(dialog, HasSubstr("Diskte boş yer kalmadığı için yedek yazılamadı"));
    EXPECT_THAT(dialog, HasSubstr("Yedek klasörü: " + backups.string()));
    EXPECT_THAT(dialog, Not(HasSubstr("beklenmeyen")));
    EXPECT_EQ(testsupport::tree_contents(backups), before) << "no partial container, no plain backup deleted";
    EXPECT_EQ(read_file(data / "db.sqlite3"), database);

    free_disk();
    auto again = sandbox.launch();
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(fs::exists(backups / ("gunluk-" + base::iso_date(base::local_today()) + ".oxbak")));
    for (const std::string& name : testsupport::names_in(backups)) fs::remove(backups / name);
  }
}

}  // namespace

/*
 * Runs the restore tool in process through yedek::run and checks its exit status, its exact
 * Turkish output and the files it leaves. An Installation supplies the scene: a sealed data key, a
 * small database in write-ahead-log mode and, on request, a backup in its backups folder. Tests
 * change the database after the backup was taken, so that the rows alone tell the old state from
 * the restored one. Where a test needs to cut a restore short or spoil a pending request, it goes
 * below the command line: inspect_backup, then open_backup, then either replace_database or
 * request_restore followed by finish_requested_restore. Many refusals are checked by a snapshot of
 * the data folder taken before the command and compared after it.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <sqlite3.h>

#include "backend/shared/security/security_store.hpp"
#include "backup_format/backup_crypto.hpp"
#include "data/backup.hpp"
#include "data/lock.hpp"
#include "data/paths.hpp"
#include "data/restore_journal.hpp"
#include "tests/support/sqlite_fixture.hpp"
#include "tests/support/test_keys.hpp"
#include "tests/support/test_support.hpp"
#include "data/backup_catalogue.hpp"
#include "data/backup_open.hpp"
#include "data/restore.hpp"
#include "tools/orlavex-yedek/command.hpp"
#include "tools/orlavex-yedek/messages.hpp"

namespace security = backend::shared::security;

namespace crypto = backend::shared::crypto;
namespace fs = std::filesystem;
using testsupport::key_of;
using testsupport::SMALL_COST;
using testsupport::sqlite_exec;
using testsupport::TempDir;

namespace {

// Fixes the file name of the backups that Installation::backup makes: gunluk-2025-03-01.oxbak. The
// literal names in the tests below depend on it, and so does the order of the list, where other
// files are dated before or after this day.
constexpr auto DAY = std::chrono::year{2025} / 3 / 1;
// The default for both the constructor and run, so a test that names no password seals and opens
// with the same one. The wrong-password cases differ from it in the last digit only.
constexpr const char* PASSWORD = "okul disiplin 2025";

// The students' names in the order they were added.
std::string student_names(const fs::path& db) { return testsupport::query_text(db, "SELECT name FROM students ORDER BY id"); }

// One installation: a password set up, a database with rows, a daily backup.
struct Installation {
  // Must stay the first member: members are built in the order they are declared, and the
  // initialiser of paths already uses home.
  TempDir home;
  data::AppPaths paths{home.path(), home / "data", home / "backups", home / "logs", home / "cache"};
  // Kept after sealing so that a test can seal the same key again under a new password, as a
  // password change does.
  crypto::SecretBytes data_key;

  // A different key_seed makes a different installation: its backups are foreign to one built with
  // the default seed, even when both use the same password.
  explicit Installation(std::uint8_t key_seed = 1, const char* password = PASSWORD) : data_key(key_of(key_seed)) {
    // Comes first because the calls after it write into the data folder.
    paths.ensure();
    security::store_security(paths.data, security::seal_data_key(password, data_key, SMALL_COST), DAY);
    // Backups are sealed with the public key stored here, which is why daily_backup below gets
    // paths and a date but no password.
    backup_format::ensure_public_config(paths.data, backup_format::ByteView(data_key.data(), data_key.size()));
    // The journal mode is stored in the database file, so later connections use the write-ahead
    // log too; the crash tests need that. The ids follow the insertion order, which gives
    // student_names the text "Ada,Deniz".
    sqlite_exec(paths.db_path(),
        "PRAGMA journal_mode=WAL; CREATE TABLE students (id INTEGER PRIMARY KEY, name TEXT);"
        "INSERT INTO students (name) VALUES ('Ada'), ('Deniz');");
  }

  // The dereference relies on daily_backup having made a file. The tests call this once per
  // installation and use daily_backup directly when they need another date.
  fs::path backup() const { return *data::daily_backup(paths.db_path(), paths.backups, DAY); }

  // What one run of the tool gives back, with the two output streams apart so that a test can tell
  // a report from an error line.
  struct Result {
    // 0 for success, 1 for a command that was understood but refused or failed, 2 for a command
    // line that could not be used.
    int status;
    std::string out;
    std::string err;
  };
  // Runs the tool with this installation's home passed in as OX_APP_HOME; args hold no program
  // name. The password goes in as a callback, as the tool asks for it only when it needs it;
  // std::nullopt plays a user who enters none.
  Result run(std::vector<std::string> args, std::optional<std::string> password = PASSWORD) const {
    std::ostringstream out, err;
    const base::Environ env{{"OX_APP_HOME", home.path().string()}};
    const int status = yedek::run(args, out, err, [password] { return password; }, &env);
    return {status, out.str(), err.str()};
  }
};

}  // namespace

// The row added after the backup separates the two files: the written image must show two names,
// the live database three.
TEST(RestoreTool, OpenWritesTheCheckedImageBesideTheDataAndLeavesTheDatabaseAlone) {
  Installation site;
  const fs::path backup = site.backup();
  sqlite_exec(site.paths.db_path(), "INSERT INTO students (name) VALUES ('Sonra eklenen');");
  // Compared byte for byte as well as by its rows, since a rewrite of the file that kept the rows
  // would pass a query.
  const std::string db_before = testsupport::read_file(site.paths.db_path());

  const auto result = site.run({"ac", "en-yeni"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The name is built from the backup's own: gunluk-2025-03-01.oxbak becomes
  // geri-yuklenen-gunluk-2025-03-01.sqlite3.
  const fs::path written = site.paths.data / "geri-yuklenen-gunluk-2025-03-01.sqlite3";
  EXPECT_NE(result.out.find(written.string()), std::string::npos) << result.out;
  EXPECT_EQ(student_names(written), "Ada,Deniz");
  EXPECT_EQ(testsupport::read_file(site.paths.db_path()), db_before);
  EXPECT_EQ(student_names(site.paths.db_path()), "Ada,Deniz,Sonra eklenen");
  (void)backup;
}

TEST(RestoreTool, RestoreReplacesTheDatabaseAndKeepsTheOldOneWithItsLogUnderADatedName) {
  Installation site;
  site.backup();
  // Rows that exist only in the write-ahead log, as a crash leaves them: a
  // stale log must move along with its file, never into the restored one.
  TempDir crash;
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(site.paths.db_path().string().c_str(), &writer), SQLITE_OK);
  // With automatic checkpoints off, the new row stays in db.sqlite3-wal and does not reach
  // db.sqlite3.
  sqlite_exec(writer, "PRAGMA wal_autocheckpoint=0; INSERT INTO students (name) VALUES ('Yalnız günlükte');");
  // Copied while the writer is still open: closing the last connection folds the log into the
  // database and removes it. The shared-memory file is left out, as SQLite rebuilds it from the
  // log.
  for (const char* name : {"db.sqlite3", "db.sqlite3-wal"}) fs::copy_file(site.paths.data / name, crash / name);
  sqlite3_close(writer);
  // Puts the pair back as it stood before the close, so the next connection finds a database and a
  // log with a committed row in it.
  for (const char* name : {"db.sqlite3", "db.sqlite3-wal"}) {
    // Removed first: mingw's copy_file takes any two files for the same one
    // and refuses to overwrite.
    fs::remove(site.paths.data / name);
    fs::copy_file(crash / name, site.paths.data / name);
  }

  const auto result = site.run({"geri-yukle", "gunluk-2025-03-01.oxbak"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(student_names(site.paths.db_path()), "Ada,Deniz");

  // Collects whatever the restore set aside, whose names carry a time and so cannot be written out
  // here.
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(site.paths.data)) {
    if (entry.path().filename().string().starts_with("db-onceki-")) kept.push_back(entry.path());
  }
  ASSERT_FALSE(kept.empty());
  // A name that is the beginning of another sorts before it, so the .sqlite3 file comes ahead of
  // its -wal companion and kept.front() is the database itself.
  std::sort(kept.begin(), kept.end());
  EXPECT_TRUE(kept.front().filename().string().ends_with(".sqlite3")) << kept.front();
  // SQLite looks for a log under the database's name plus "-wal". The third name is therefore
  // readable only if the log was moved too and renamed to match.
  EXPECT_EQ(student_names(kept.front()), "Ada,Deniz,Yalnız günlükte");
  EXPECT_NE(result.out.find(kept.front().string()), std::string::npos) << result.out;
}

TEST(RestoreTool, FailuresGiveOneTurkishLineAndLeaveTheDataFolderAsItWas) {
  Installation site;
  const fs::path backup = site.backup();
  // The bytes of a good backup, from which the damaged one below is made.
  const std::string sound = testsupport::read_file(backup);

  // A backup of another installation, with a password of its own.
  Installation other(7, "baska okul parolasi 9");
  // Sealed for a key this installation does not hold, and with a password it does not know.
  testsupport::write_file(site.paths.backups / "baska.oxbak", testsupport::read_file(other.backup()));
  // A ciphertext byte flipped.
  std::string flipped = sound;
  // The length stays the same, so the size tells nothing; the change shows only when the content
  // is decrypted and authenticated.
  flipped[flipped.size() - 20] ^= 0x01;
  testsupport::write_file(site.paths.backups / "bozuk.oxbak", flipped);
  // Not a container at all.
  testsupport::write_file(site.paths.backups / "metin.oxbak", "yedek değil");
  // A container that opens, but around a damaged database image.
  const backup_format::ByteBuffer header = data::recovery_metadata(site.paths.data);
  // The 16-byte signature of an SQLite file is this text plus a zero byte, which is appended
  // separately because a string built from a literal ends before it. Filled up to 4096 bytes with
  // 'x', the image starts like a database and is none.
  std::string image = "SQLite format 3";
  image.push_back('\0');
  image.resize(4096, 'x');
  // Sealed with this installation's own public key and recovery header, so the password opens it
  // and the refusal must come from the check of the database inside.
  backup_format::encrypt_to_path(backup_format::bytes_of(image), site.paths.backups / "ici-bozuk.oxbak",
                           backup_format::load_public_key(site.paths.data), header);

  // One refused command. Each needs at least two arguments, since args[1] labels the failures in
  // the loop.
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> password;
    std::string line;
  };
  // The first and the fourth case are both passwords that do not open the backup; the message
  // differs because the fourth backup comes from another installation, where the user must
  // remember that one's password.
  const std::vector<Case> cases = {
      {{"geri-yukle", "gunluk-2025-03-01.oxbak"}, "okul disiplin 2024",
       "Parola bu yedeği açmadı. Yedeğin alındığı gün geçerli olan uygulama parolasını girin; parolayı sonradan "
       "değiştirdiyseniz eskisini de deneyin."},
      {{"ac", "gunluk-2025-03-01.oxbak"}, std::nullopt, "Parola girilmedi."},
      {{"geri-yukle", "bozuk.oxbak"}, PASSWORD, "Yedek dosyası bozuk; içeriği doğrulanamadı."},
      {{"geri-yukle", "baska.oxbak"}, PASSWORD,
       "Parola bu yedeği açmadı. Yedek başka bir Orlavex kurulumunda alınmış; o kurulumda yedeğin alındığı gün "
       "geçerli olan uygulama parolasını girin."},
      {{"ac", "metin.oxbak"}, PASSWORD, "Dosya geçerli bir Orlavex yedeği değil."},
      {{"geri-yukle", "ici-bozuk.oxbak"}, PASSWORD, "Yedekteki veri dosyası sağlam değil; geri yüklenmedi."},
      {{"geri-yukle", "yok.oxbak"}, PASSWORD, "Yedek bulunamadı: yok.oxbak"},
  };
  // Taken once, after all the broken files were prepared, and compared after each case: a leftover
  // of one failure would also show in the cases after it.
  const auto before = testsupport::tree_contents(site.paths.data);
  for (const Case& c : cases) {
    const auto result = site.run(c.args, c.password);
    EXPECT_EQ(result.status, 1) << c.args[1];
    // The whole error output is compared, so a second line or a missing prefix fails as well.
    EXPECT_EQ(result.err, "orlavex-yedek: " + c.line + "\n") << c.args[1];
    EXPECT_EQ(testsupport::tree_contents(site.paths.data), before) << c.args[1];
  }
}

TEST(RestoreTool, RestoreWaitsForNoLauncherAndChangesNothingWhileOneRuns) {
  Installation site;
  site.backup();
  const auto before = testsupport::tree_contents(site.paths.data);
  // Takes the lock the way a running launcher holds it, on the same lock file the tool looks at.
  data::SingleInstanceLock launcher(site.paths.lock_path());
  launcher.acquire();
  const auto refused = site.run({"geri-yukle", "en-yeni"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "orlavex-yedek: Orlavex açıkken geri yükleme yapılamaz; önce programı kapatın.\n");
  EXPECT_EQ(testsupport::tree_contents(site.paths.data), before);
  launcher.release();
  // The same command succeeds once the lock is free, which shows that the lock alone caused the
  // refusal.
  EXPECT_EQ(site.run({"geri-yukle", "en-yeni"}).status, 0);
}

TEST(RestoreTool, PasswordChangedSinceTheBackupStillOpensItThroughTheLocalSecurityFile) {
  Installation site;
  site.backup();
  // Seals the unchanged data key under a new password. The backup was made earlier, so its own
  // recovery header still carries the seal of the old one.
  security::store_security(site.paths.data, security::seal_data_key("yeni parola 2026", site.data_key, SMALL_COST),
                          DAY);
  // The new password did not exist when the backup was taken, so it can only work through the
  // local security file; the old one in the next line works through the backup's header.
  EXPECT_EQ(site.run({"ac", "en-yeni"}, "yeni parola 2026").status, 0);
  EXPECT_EQ(site.run({"ac", "en-yeni"}, PASSWORD).status, 0);
}

TEST(RestoreTool, RestoreOnANewComputerBringsThePasswordAndTheBackupKeyAlong) {
  Installation site;
  const fs::path backup = site.backup();
  TempDir fresh;
  // Recorded before the run, as the folder is filled afterwards; the check that it is empty shows
  // that the tool had no security file or key there to start from.
  const auto before = testsupport::tree_contents(fresh.path());
  std::ostringstream out, err;
  // A home that does not exist: the restored files can turn up under the fresh folder only if
  // --data-dir is followed.
  const base::Environ env{{"OX_APP_HOME", "/nonexistent-home-ignored"}};
  // The backup is given by its full path because the fresh home has no backups folder to look a
  // bare name up in.
  const int status = yedek::run({"geri-yukle", backup.string(), "--data-dir", fresh.path().string()}, out, err,
                                [] { return std::optional<std::string>(PASSWORD); }, &env);
  ASSERT_EQ(status, 0) << err.str();
  EXPECT_TRUE(before.empty());
  // --data-dir names the home folder; the database goes into "data" below it.
  const fs::path data = fresh / "data";
  EXPECT_EQ(student_names(data / "db.sqlite3"), "Ada,Deniz");
  // Both files must come out identical to the source installation's: one carries the sealed
  // password, the other the key for later backups.
  EXPECT_EQ(testsupport::read_file(data / "guvenlik.json"), testsupport::read_file(site.paths.data / "guvenlik.json"));
  EXPECT_EQ(testsupport::read_file(data / "yedekleme.json"),
            testsupport::read_file(site.paths.data / "yedekleme.json"));
  // There was no database to set aside, so the report must not speak of a previous one.
  EXPECT_EQ(out.str().find("Önceki"), std::string::npos);
}

TEST(RestoreTool, ListShowsKindDateSizeAndPrecheckNewestFirstAndSaysWhatItChecked) {
  Installation site;
  const std::string sound = testsupport::read_file(site.backup());
  // The same password but another key: the list must call its backup foreign because of the key.
  Installation other(7);
  testsupport::write_file(site.paths.backups / "pre-migrate-1.2.0-2025-03-04.oxbak",
                          testsupport::read_file(other.backup()));
  // Cut short as a full disk or a crash leaves it: the header is whole.
  testsupport::write_file(site.paths.backups / "gunluk-2025-03-03.oxbak", sound.substr(0, sound.size() - 700));
  // Far too short to be a container, yet its name alone still gives it a kind and a date.
  testsupport::write_file(site.paths.backups / "pre-parola-2024-10-01.oxbak", "bozuk");
  // Has no .oxbak ending, so five files in the folder make a list of four.
  testsupport::write_file(site.paths.backups / "notlar.txt", "yedek değil");

  // The order comes from the dates in the names, not from the files' times: the one dated
  // 2024-10-01 is written last here and must still be listed last.
  const auto backups = data::list_backups(site.paths.backups, site.paths.data);
  ASSERT_EQ(backups.size(), 4u);
  EXPECT_EQ(backups[0].path.filename(), "pre-migrate-1.2.0-2025-03-04.oxbak");
  EXPECT_EQ(backups[0].kind, data::BackupKind::PreMigrate);
  EXPECT_EQ(backups[0].state, data::PrecheckState::Foreign);
  EXPECT_EQ(backups[1].path.filename(), "gunluk-2025-03-03.oxbak");
  EXPECT_EQ(backups[1].state, data::PrecheckState::Truncated);
  EXPECT_EQ(backups[2].path.filename(), "gunluk-2025-03-01.oxbak");
  EXPECT_EQ(backups[2].state, data::PrecheckState::Passed);
  EXPECT_EQ(backups[2].size, fs::file_size(backups[2].path));
  EXPECT_EQ(backups[3].kind, data::BackupKind::PrePassword);
  EXPECT_EQ(backups[3].state, data::PrecheckState::Damaged);

  // No password is supplied, as listing must work without one.
  const auto result = site.run({"liste"}, std::nullopt);
  ASSERT_EQ(result.status, 0) << result.err;
  const auto lines = testsupport::lines_of(result.out);
  // Folder and heading make 2 lines, the four backups 5 because the pre-migrate name takes a line
  // of its own, and the closing note 2: 9 in all.
  ASSERT_EQ(lines.size(), 9u) << result.out;
  EXPECT_EQ(lines[0], "Yedek klasörü: " + site.paths.backups.string());
  EXPECT_EQ(lines[1], "TÜR                       BOYUT     ÖN DENETİM     DOSYA");
  // The kinds in the words of the window's Yedekler screen.
  EXPECT_TRUE(lines[2].starts_with("güncelleme öncesi         ")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with(" başka kurulum")) << lines[2];
  // The file column starts after 51 characters. This name has 34, which would make 85 and pass the
  // limit of 79; the 27 of the pre-parola name below end at 78 and stay in the row.
  EXPECT_EQ(lines[3], "    pre-migrate-1.2.0-2025-03-04.oxbak");
  EXPECT_TRUE(lines[4].starts_with("günlük                    ")) << lines[4];
  EXPECT_TRUE(lines[4].ends_with("kesik          gunluk-2025-03-03.oxbak")) << lines[4];
  EXPECT_TRUE(lines[5].ends_with("geçti          gunluk-2025-03-01.oxbak")) << lines[5];
  EXPECT_TRUE(lines[6].starts_with("parola değişikliği öncesi ")) << lines[6];
  EXPECT_TRUE(lines[6].ends_with("bozuk          pre-parola-2024-10-01.oxbak")) << lines[6];
  EXPECT_EQ(lines[7], "Ön denetim parolasız yapılır ve yalnızca başlığı ve dosya boyunu okur; içeriği");
  EXPECT_EQ(lines[8], "'orlavex-yedek ac' parolayla açıp denetler.");
  // The word for "sound" must not appear: the list reads only header and size and so cannot
  // promise that the content is good.
  EXPECT_EQ(result.out.find("sağlam"), std::string::npos) << result.out;
}

// An 80-column console (the Windows default) wraps a line of 80 characters
// or more: every line of the help and of the list stays within 79, and a
// name too long for its row goes on a line of its own below it.
TEST(RestoreTool, HelpAndListFitAnEightyColumnConsole) {
  Installation site;
  const std::string sound = testsupport::read_file(site.backup());
  const std::vector<std::string> names = {
      "pre-migrate-1.2.0-2025-03-04.oxbak",
      "pre-migrate-12.10.3-beta.2-2025-03-05.oxbak",
  };
  // Both files hold the bytes of a good backup, so their rows show the passed state and only the
  // length of the names matters.
  for (const std::string& name : names) testsupport::write_file(site.paths.backups / name, sound);

  const auto listed = site.run({"liste"}, std::nullopt);
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto help = site.run({"yardim"}, std::nullopt);
  ASSERT_EQ(help.status, 0) << help.err;
  for (const std::string& text : {help.out, listed.out}) {
    for (const std::string& line : testsupport::lines_of(text)) {
      if (line.starts_with("Yedek klasörü: ")) continue;  // the folder is the user's
      std::size_t characters = 0;
      // Counts characters, not bytes: in UTF-8 each continuation byte has 10 as its top two bits
      // and is left out. "günlük" has 8 bytes and counts as 6.
      for (const unsigned char byte : line) characters += (byte & 0xC0) != 0x80;
      EXPECT_LE(characters, 79u) << line;
    }
  }
  const auto lines = testsupport::lines_of(listed.out);
  // Ends the test before the fixed indexes below could reach past the end of a shorter list.
  ASSERT_GE(lines.size(), 8u) << listed.out;
  // Newest first: each name too long for its row on the line below it.
  EXPECT_TRUE(lines[2].starts_with("güncelleme öncesi  ")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with(" geçti")) << lines[2];
  EXPECT_EQ(lines[3], "    pre-migrate-12.10.3-beta.2-2025-03-05.oxbak");
  EXPECT_TRUE(lines[4].starts_with("güncelleme öncesi  ")) << lines[4];
  EXPECT_TRUE(lines[4].ends_with(" geçti")) << lines[4];
  EXPECT_EQ(lines[5], "    pre-migrate-1.2.0-2025-03-04.oxbak");
}

// Newest first: cut mid-page, cut at a page boundary (only opening tells),
// not a container at all; then the one that opens.
struct DamagedNewerBackups : ::testing::Test {
  Installation site;
  fs::path sound;

  // Builds the three broken files from the good backup and dates them after it, so a search from
  // the newest meets all of them first.
  void SetUp() override {
    sound = site.backup();
    const std::string bytes = testsupport::read_file(sound);
    // Half the file is gone, so its length no longer fits what the header leads one to expect;
    // this shows without a password.
    testsupport::write_file(site.paths.backups / "gunluk-2025-03-04.oxbak", bytes.substr(0, bytes.size() / 2));
    // Shortened by 4096 bytes, the file still has a length that passes the first check. It fails
    // only when its content is decrypted, hence the different reason in the expected text.
    testsupport::write_file(site.paths.backups / "gunluk-2025-03-03.oxbak", bytes.substr(0, bytes.size() - 4096));
    testsupport::write_file(site.paths.backups / "gunluk-2025-03-02.oxbak", "yedek değil");
    // Added after the backup, so its absence later proves that the restore took place.
    sqlite_exec(site.paths.db_path(), "INSERT INTO students (name) VALUES ('Sonra eklenen');");
  }
};

TEST_F(DamagedNewerBackups, NewestMeansTheNewestThatOpensAndEachSkippedOneIsNamedWithItsReason) {
  // The lines stand in the order of the search, newest first, and each file fails for a reason of
  // its own.
  const std::string skipped =
      "orlavex-yedek: gunluk-2025-03-04.oxbak atlandı: Yedek dosyasının boyu tutmuyor; dosya yarıda kesilmiş "
      "olabilir.\n"
      "orlavex-yedek: gunluk-2025-03-03.oxbak atlandı: Yedek dosyası bozuk; içeriği doğrulanamadı.\n"
      "orlavex-yedek: gunluk-2025-03-02.oxbak atlandı: Dosya geçerli bir Orlavex yedeği değil.\n";
  // "ac" runs first because it leaves the database alone; "geri-yukle" then meets the same folder
  // and must report the same three skipped files.
  for (const char* command : {"ac", "geri-yukle"}) {
    // Two candidates need the password, the one of 03-03 that fails and the one of 03-01 that
    // opens. The user must still be asked only once, so the answer has to be kept for the whole
    // search.
    int asked = 0;
    std::ostringstream out, err;
    const base::Environ env{{"OX_APP_HOME", site.home.path().string()}};
    const int status = yedek::run({command, "en-yeni"}, out, err,
                                  [&asked] {
                                    ++asked;
                                    return std::optional<std::string>(PASSWORD);
                                  },
                                  &env);
    ASSERT_EQ(status, 0) << command << err.str();
    EXPECT_EQ(err.str(), skipped) << command;
    EXPECT_EQ(asked, 1) << command;
    EXPECT_NE(out.str().find("gunluk-2025-03-01.oxbak"), std::string::npos) << out.str();
  }
  // Written by the first pass and still there after the second: the restore does not remove an
  // image opened earlier.
  EXPECT_EQ(student_names(site.paths.data / "geri-yuklenen-gunluk-2025-03-01.sqlite3"), "Ada,Deniz");
  EXPECT_EQ(student_names(site.paths.db_path()), "Ada,Deniz");
}

TEST_F(DamagedNewerBackups, AWrongPasswordEndsTheSearchAndNothingOpensChangesNothing) {
  const auto before = testsupport::tree_contents(site.paths.data);
  // The backup of 03-04 is skipped for its length before any password is tried. The one of 03-03
  // has a whole header, so the wrong password is noticed there and ends the search; otherwise
  // every older backup would be reported as skipped for the same mistake.
  const auto wrong = site.run({"geri-yukle", "en-yeni"}, "okul disiplin 2024");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err,
            "orlavex-yedek: gunluk-2025-03-04.oxbak atlandı: Yedek dosyasının boyu tutmuyor; dosya yarıda kesilmiş "
            "olabilir.\n"
            "orlavex-yedek: Parola bu yedeği açmadı. Yedeğin alındığı gün geçerli olan uygulama parolasını girin; "
            "parolayı sonradan değiştirdiyseniz eskisini de deneyin.\n");

  // Without the good backup the search runs to its end, now with the right password, and must say
  // that nothing in the folder can be opened.
  fs::remove(sound);
  const auto none = site.run({"geri-yukle", "en-yeni"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.err.ends_with("orlavex-yedek: gunluk-2025-03-02.oxbak atlandı: Dosya geçerli bir Orlavex yedeği "
                                 "değil.\n"
                                 "orlavex-yedek: Yedek klasöründe açılabilecek yedek yok: " +
                                 site.paths.backups.string() + "\n"))
      << none.err;
  // One snapshot covers both failed restores.
  EXPECT_EQ(testsupport::tree_contents(site.paths.data), before);
}

TEST(RestoreTool, ABackupNamedByHandThatIsCutShortIsRefusedBeforeThePasswordIsAsked) {
  Installation site;
  const std::string bytes = testsupport::read_file(site.backup());
  // One missing byte is enough for the length check.
  testsupport::write_file(site.paths.backups / "kesik.oxbak", bytes.substr(0, bytes.size() - 1));
  // Set by the password callback, so it shows whether the tool asked at all.
  bool asked = false;
  std::ostringstream out, err;
  const base::Environ env{{"OX_APP_HOME", site.home.path().string()}};
  const int status = yedek::run({"ac", "kesik.oxbak"}, out, err,
                                [&asked] {
                                  asked = true;
                                  return std::optional<std::string>(PASSWORD);
                                },
                                &env);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.str(), "orlavex-yedek: Yedek dosyasının boyu tutmuyor; dosya yarıda kesilmiş olabilir.\n");
  EXPECT_FALSE(asked);
}

// The help a teacher reads, written out: a change to it is a change to what
// the user sees, never something the tool may do on its own.
constexpr const char* HELP_TEXT =
    "Kullanım: orlavex-yedek <komut> [seçenekler]\n"
    "\n"
    "Orlavex'in şifreli yedeklerini listeler ve uygulama parolasıyla geri yükler.\n"
    "\n"
    "Komutlar:\n"
    "  liste              Yedekleri, en yeni en üstte, türü, boyutu, ön denetimin\n"
    "                     sonucu ve tarihli adıyla listeler. Ön denetim parola\n"
    "                     sormaz; yalnızca başlığı ve dosya boyunu denetler.\n"
    "  ac YEDEK           Yedeği parolayla açar, denetler ve veri klasörüne\n"
    "                     'geri-yuklenen-<yedek adı>.sqlite3' adıyla yazar.\n"
    "                     'db.sqlite3' dosyasına dokunmaz.\n"
    "  geri-yukle YEDEK   Yedeği parolayla açar, denetler ve 'db.sqlite3' yerine\n"
    "                     koyar. Orlavex açıkken çalışmaz. Eski dosya\n"
    "                     'db-onceki-<tarih-saat>.sqlite3' adıyla saklanır.\n"
    "  yardim             Bu yardımı gösterir.\n"
    "\n"
    "YEDEK: yedek klasöründeki bir dosyanın adı, bir dosya yolu ya da parolayla\n"
    "açılan en yeni yedek için 'en-yeni'. Açılamayan daha yeni yedekler, adları ve\n"
    "nedenleriyle bildirilip atlanır.\n"
    "\n"
    "Seçenekler:\n"
    "  --data-dir KLASÖR  Orlavex'in '--data-dir' ile kullandığı klasör. Verilmezse\n"
    "                     programın olağan klasörü kullanılır.\n"
    "\n"
    "Parola, terminalde ekranda görünmeden sorulur; terminal yoksa standart\n"
    "girdinin ilk satırından okunur. Parola komut satırında verilemez.\n";

TEST(RestoreTool, CommandLineRefusesPasswordsAndUnknownWordsWithUsageStatus) {
  Installation site;
  struct Case {
    std::vector<std::string> args;
    int status;
    // Only a part of the error output is compared here, as a usage error may print more than the
    // one sentence.
    std::string err_part;
  };
  // Covers a password given as an argument, an unknown command, no command, and a command and an
  // option that each lack their value. The help case is the one success, and its err_part is not
  // looked at.
  const std::vector<Case> cases = {
      {{"geri-yukle", "en-yeni", "--parola", PASSWORD}, 2, "Parola komut satırında verilemez"},
      {{"sil"}, 2, "Bilinmeyen komut: sil"},
      {{}, 2, "Bir komut verin."},
      {{"ac"}, 2, "'ac' bir yedek adı bekliyor."},
      {{"liste", "--data-dir"}, 2, "'--data-dir' bir klasör bekliyor."},
      {{"yardim"}, 0, ""},
  };
  for (const Case& c : cases) {
    const auto result = site.run(c.args);
    EXPECT_EQ(result.status, c.status);
    if (c.status == 0) {
      // Help was asked for, so it belongs on standard output, and it must match to the last
      // character.
      EXPECT_EQ(result.out, HELP_TEXT);
    } else {
      EXPECT_NE(result.err.find(c.err_part), std::string::npos) << result.err;
    }
  }
}

// A backup whose database records a migration this version does not ship
// holds a newer version's schema: restoring it would hand the launcher data
// it would damage. One line says why; nothing changes.
TEST(RestoreTool, ABackupOfANewerSchemaIsRefusedWithOneLineAndChangesNothing) {
  Installation site;
  // Must run before the backup so that the table is in it. The refusal names only the second
  // migration, so the first counts as known.
  sqlite_exec(site.paths.db_path(),
              "CREATE TABLE framework_migrations (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, applied TEXT);"
              "INSERT INTO framework_migrations (name) VALUES ('0001_initial'), ('0003_yeni_alanlar');");
  site.backup();
  // Taken after the backup, so the comparison covers just what the two refused commands do.
  const auto before = testsupport::tree_contents(site.paths.data);
  // Opening beside the data is refused as well, not only replacing the database.
  for (const char* command : {"ac", "geri-yukle"}) {
    const auto refused = site.run({command, "gunluk-2025-03-01.oxbak"});
    EXPECT_EQ(refused.status, 1) << command;
    EXPECT_EQ(refused.err,
              "orlavex-yedek: Bu yedek, programın daha yeni bir sürümüyle alınmış (bu sürümün tanımadığı "
              "'0003_yeni_alanlar' değişikliği var); geri yüklemek için önce Orlavex'i bu yedeği alan sürüme ya da "
              "daha yenisine yükseltin.\n")
        << command;
    EXPECT_EQ(testsupport::tree_contents(site.paths.data), before) << command;
  }

  // The newest that this version can take is restored in its place.
  sqlite_exec(site.paths.db_path(), "DELETE FROM framework_migrations WHERE name = '0003_yeni_alanlar';");
  // Dated a day before the refused backup although it is made later. The refused one thus stays
  // the newest, and "en-yeni" has to pass over it to reach this one.
  ASSERT_TRUE(data::daily_backup(site.paths.db_path(), site.paths.backups, std::chrono::year{2025} / 2 / 28));
  const auto newest = site.run({"geri-yukle", "en-yeni"});
  ASSERT_EQ(newest.status, 0) << newest.err;
  EXPECT_NE(newest.err.find("gunluk-2025-03-01.oxbak atlandı: Bu yedek, programın daha yeni bir sürümüyle"),
            std::string::npos)
      << newest.err;
  EXPECT_NE(newest.out.find("Veri dosyası geri yüklendi: gunluk-2025-02-28.oxbak"), std::string::npos) << newest.out;
}

namespace {

// Leaves a row that exists only in the write-ahead log, as a crash does.
void leave_row_in_log(const Installation& site, const char* name) {
  TempDir crash;
  sqlite3* writer = nullptr;
  // A fatal assertion returns from the function it stands in, so a failure here ends this helper
  // and not the calling test.
  ASSERT_EQ(sqlite3_open(site.paths.db_path().string().c_str(), &writer), SQLITE_OK);
  // The name is placed between single quotes in the statement, so it must not contain one.
  sqlite_exec(writer, std::string("PRAGMA wal_autocheckpoint=0; INSERT INTO students (name) VALUES ('") + name + "');");
  // Both files are taken before the close, which would otherwise merge the log and remove it.
  for (const char* file : {"db.sqlite3", "db.sqlite3-wal"}) fs::copy_file(site.paths.data / file, crash / file);
  sqlite3_close(writer);
  for (const char* file : {"db.sqlite3", "db.sqlite3-wal"}) {
    fs::remove(site.paths.data / file);
    fs::copy_file(crash / file, site.paths.data / file);
  }
}

}  // namespace

// A restore killed after any one of its steps leaves, for the launcher's
// next start and for the tool's next run, the whole old state (every
// committed row, the log with its own database, the installation's own
// password) or the whole restored one; never a log beside an image it does
// not belong to, and no plain image lying about. The kill is the step hook
// answering false: the restore stops there with no clean-up. Both doors run
// through the table: the tool's restore, and the window's request with the
// swap that the next launch makes of it (cut in the request, or in that swap).
TEST(RestoreTool, ARestoreCutShortAtAnyStepLeavesTheWholeOldStateOrTheWholeNewOne) {
  constexpr const char* OTHER_PASSWORD = "baska okul parolasi 9";
  // Four passes: the tool or the window, each with a backup of this installation and with one of
  // another.
  for (const bool window : {false, true}) {
  for (const bool foreign : {false, true}) {
    int stop_at = 1;
    // Cuts after step 1, then after step 2 and so on, each time on new installations. The first
    // pass in which the hook never answers false has run the whole restore and ends the loop, so
    // the number of steps need not be known here.
    for (bool stopped = true; stopped; ++stop_at) {
      SCOPED_TRACE(std::string(window ? "window, " : "tool, ") +
                   (foreign ? "another installation's backup" : "own backup") + ", cut after step " +
                   std::to_string(stop_at));
      Installation site;
      Installation other(7, OTHER_PASSWORD);
      // Taken before the extra row is written, so the restored state has two names and the old one
      // three.
      const fs::path backup = foreign ? other.backup() : site.backup();
      leave_row_in_log(site, "Yalnız günlükte");
      // Read now, because a restore of another installation's backup replaces this file.
      const std::string own_security = testsupport::read_file(site.paths.data / "guvenlik.json");
      const std::string backup_security =
          testsupport::read_file((foreign ? other : site).paths.data / "guvenlik.json");

      // Inspecting and opening happen outside the hook: the cuts counted below fall in the
      // replacement alone.
      const data::InspectedBackup inspected = data::inspect_backup(backup, site.paths.data);
      const data::OpenedBackup opened =
          data::open_backup(inspected, foreign ? OTHER_PASSWORD : PASSWORD, site.paths.data);
      int steps = 0;
      std::string last_step;
      stopped = false;
      bool requested = false;  // the window's marker was written
      // Called after each step. With stop_at at 3 it answers true twice and false the third time.
      // The marker is noted before the cut is decided, so a cut right after the marker was written
      // still counts as requested.
      const auto hook = [&](std::string_view step) {
        last_step = step;
        if (step == "istek-yazildi") requested = true;
        if (++steps < stop_at) return true;
        stopped = true;
        return false;
      };
      if (window) {
        data::request_restore(site.paths, inspected, opened, hook);
        // A request that was cut never gets to the swap in the same pass. The same hook serves
        // both, so the step count runs on from the request into the swap.
        if (!stopped) {
          EXPECT_EQ(student_names(site.paths.db_path()), "Ada,Deniz,Yalnız günlükte") << "a request changes no data";
          data::finish_requested_restore(site.paths, 1740805200, hook);
        }
      } else {
        data::replace_database(site.paths, inspected, opened, 1740805200, hook);
      }
      SCOPED_TRACE("last step: " + last_step);

      // The next start: the launcher's, or for every other cut the tool's
      // next restore, which must first put the data back together.
      if (window) {
        // The order matters: a swap cut halfway is first brought back to one whole state, and only
        // then is a standing request carried out.
        data::finish_interrupted_restore(site.paths.db_path());
        const auto next = data::finish_requested_restore(site.paths, 1740805300);
        // Only Failed is ruled out, as the right outcome depends on the cut: there may be nothing
        // left to do, or a request still to be fulfilled.
        EXPECT_NE(next.outcome, data::RequestedRestore::Outcome::Failed) << next.note;
      } else if (stop_at % 2 == 1 || !stopped) {
        data::finish_interrupted_restore(site.paths.db_path());
      } else {
        const auto again = site.run({"geri-yukle", backup.string()}, foreign ? OTHER_PASSWORD : PASSWORD);
        ASSERT_EQ(again.status, 0) << again.err;
      }
      // The name part is shared by the working files of a restore and of a request, so one search
      // finds any that is left behind.
      for (const auto& entry : fs::directory_iterator(site.paths.data)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.find(".geri-yukleme") != std::string::npos) << name << " outlived the next start";
      }
      // The log tells the two states apart: the old database was given one, and a restored image
      // has none. It is looked for before the queries below, since opening and closing a database
      // may remove its log.
      const bool restored = !fs::exists(site.paths.data / "db.sqlite3-wal");
      const std::string security = testsupport::read_file(site.paths.data / "guvenlik.json");
      if (restored) {
        EXPECT_EQ(student_names(site.paths.db_path()), "Ada,Deniz");
        // The password must belong to the same state as the rows. With a backup of its own both
        // texts were read from the same file, so this comparison tells something only in the
        // passes with another installation.
        EXPECT_EQ(security, backup_security);
      } else {
        EXPECT_EQ(student_names(site.paths.db_path()), "Ada,Deniz,Yalnız günlükte");
        EXPECT_EQ(security, own_security);
      }
      // Without this, a restore that ran to its end and changed nothing would pass as a whole old
      // state.
      if (!stopped) {
        EXPECT_TRUE(restored) << "the whole restore ran";
      }
      if (window) {
        // A request once made stands until its swap is whole; one cut before
        // its marker leaves nothing to do.
        EXPECT_EQ(restored, requested);
      }
    }
    // With N steps the loop leaves stop_at at N + 2: N cuts, one whole run and the last increment.
    // At least 6 therefore means four steps or more for the tool, and at least 9 means seven or
    // more for the window; a hook that is no longer called would fail here.
    EXPECT_GE(stop_at, window ? 9 : 6) << "every step was cut once";
  }
  }
}

// On a new computer where a password was set before the old backups came
// along, a backup opens with its own recovery header and its password, and
// the restore brings that installation's password and key back with it.
TEST(RestoreTool, AnotherInstallationsBackupOpensWithItsPasswordAndTheRestoreBringsItsKeysAlong) {
  constexpr const char* OTHER_PASSWORD = "eski bilgisayar 2024";
  Installation site;
  Installation old_computer(7, OTHER_PASSWORD);
  // Comes before the backup, so this third name travels in it and shows whose data were restored.
  sqlite_exec(old_computer.paths.db_path(), "INSERT INTO students (name) VALUES ('Eski bilgisayarda');");
  // This installation has made no backup of its own, so the copied file is also what "en-yeni"
  // finds.
  fs::copy_file(old_computer.backup(), site.paths.backups / "gunluk-2025-03-01.oxbak");

  const auto wrong = site.run({"geri-yukle", "en-yeni"}, PASSWORD);
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err,
            "orlavex-yedek: Parola bu yedeği açmadı. Yedek başka bir Orlavex kurulumunda alınmış; o kurulumda "
            "yedeğin alındığı gün geçerli olan uygulama parolasını girin.\n");

  const auto opened = site.run({"ac", "gunluk-2025-03-01.oxbak"}, OTHER_PASSWORD);
  ASSERT_EQ(opened.status, 0) << opened.err;
  // Only a restore replaces the security file, so only a restore may tell the user that the
  // password is now another.
  EXPECT_EQ(opened.out.find("parola"), std::string::npos) << "opening beside changes no password";

  // Kept for the check below that the replaced file was set aside unchanged.
  const std::string own_security = testsupport::read_file(site.paths.data / "guvenlik.json");
  const auto restored = site.run({"geri-yukle", "en-yeni"}, OTHER_PASSWORD);
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_NE(restored.out.find("Uygulama parolası artık bu yedeğin parolası: program bundan sonra yedeği alan "
                              "kurulumun parolasıyla açılır.\n"),
            std::string::npos)
      << restored.out;
  EXPECT_EQ(student_names(site.paths.db_path()), "Ada,Deniz,Eski bilgisayarda");
  EXPECT_EQ(testsupport::read_file(site.paths.data / "guvenlik.json"),
            testsupport::read_file(old_computer.paths.data / "guvenlik.json"));
  EXPECT_EQ(testsupport::read_file(site.paths.data / "yedekleme.json"),
            testsupport::read_file(old_computer.paths.data / "yedekleme.json"));
  // The time in the name is not known here, so the file is found by its beginning and recognised
  // by its content.
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(site.paths.data)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("guvenlik-onceki-")) kept = testsupport::read_file(entry.path()) == own_security;
  }
  EXPECT_TRUE(kept) << "the replaced security file is kept";

  // The next backup is sealed for the restored key and opens with the
  // restored password.
  ASSERT_TRUE(data::daily_backup(site.paths.db_path(), site.paths.backups, std::chrono::year{2025} / 3 / 5));
  const auto later = site.run({"ac", "gunluk-2025-03-05.oxbak"}, OTHER_PASSWORD);
  EXPECT_EQ(later.status, 0) << later.err;
}

// A requested image that no longer opens at the next start (damaged on the
// disk meanwhile) is not swapped in: the request goes, the data stay.
TEST(RestoreTool, ARequestWhoseImageWasDamagedIsDroppedAndTheDataStay) {
  Installation site;
  const fs::path backup = site.backup();
  // Marks the data as they stand when the request is made; a swap would lose this row.
  sqlite_exec(site.paths.db_path(), "INSERT INTO students (name) VALUES ('Sonradan');");
  const data::InspectedBackup inspected = data::inspect_backup(backup, site.paths.data);
  // Leaves the request standing with its image waiting in the data folder, and no swap made yet.
  data::request_restore(site.paths, inspected, data::open_backup(inspected, PASSWORD, site.paths.data));
  ASSERT_TRUE(data::restore_requested(site.paths));
  // Overwrites the waiting image under the name the request gave it, so the damage arises after
  // the backup was opened and found good.
  testsupport::write_file(site.paths.data / "db.sqlite3.geri-yukleme-istegi.sqlite3", "bozuk");

  const data::RequestedRestore next = data::finish_requested_restore(site.paths, 1740805200);
  // Discarded, not Failed: the request is given up for good and the program can start with its
  // data unchanged.
  EXPECT_EQ(next.outcome, data::RequestedRestore::Outcome::Discarded);
  EXPECT_EQ(next.note, "İstenen geri yükleme yapılmadı: bekleyen yedek görüntüsü okunamadı ya da sağlam değil; veri "
                       "dosyası değişmedi.");
  EXPECT_EQ(student_names(site.paths.db_path()), "Ada,Deniz,Sonradan");
  // Neither the marker nor the spoilt image may stay behind.
  for (const auto& entry : fs::directory_iterator(site.paths.data)) {
    EXPECT_EQ(entry.path().filename().string().find("istegi"), std::string::npos) << entry.path();
  }
  // A further start finds nothing to do, so the user is told of the dropped request once and not
  // at every launch.
  EXPECT_EQ(data::finish_requested_restore(site.paths, 1740805300).outcome, data::RequestedRestore::Outcome::Nothing);
}

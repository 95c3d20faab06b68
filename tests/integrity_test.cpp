#include "desktop/integrity.hpp"

#include <gtest/gtest.h>

#include <random>

#include "desktop/errors.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/sqlite_fixture.hpp"
#include "tests/support/test_support.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using testsupport::open_descriptors_on;
using testsupport::LogCapture;
using testsupport::TempDir;
using testsupport::write_file;

constexpr const char* kMessage = "Veri dosyası bozuk görünüyor; program veriyi korumak için açılmadı.";
constexpr const char* kHintWithoutFolder =
    "Son sağlam yedeği 'orlavex-yedek geri-yukle en-yeni' komutuyla, uygulama parolanızı girerek geri "
    "yükleyin; komut yedeği açar ve db.sqlite3 yerine koyar.";

std::string random_bytes(std::size_t size) {
  std::mt19937 engine(20250304);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(engine());
  return bytes;
}

class IntegrityTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path db = dir / "data" / "db.sqlite3";
  fs::path backups = dir / "backups";
  LogCapture log{INTEGRITY_LOGGER_NAME};

  void SetUp() override { fs::create_directories(db.parent_path()); }

  // Runs the check and returns the error it raised, if any; the file must
  // be closed again whatever happened.
  std::optional<DatabaseCorruptError> check(const std::optional<fs::path>& backup_dir = std::nullopt) {
    std::optional<DatabaseCorruptError> raised;
    try {
      check_database_integrity(db, backup_dir);
    } catch (const DatabaseCorruptError& error) {
      raised = error;
    }
    EXPECT_EQ(open_descriptors_on(db), 0) << "the database must be closed after the check";
    return raised;
  }
};

TEST_F(IntegrityTest, MissingDatabasePassesAndIsNotCreated) {
  EXPECT_EQ(check(), std::nullopt);
  EXPECT_FALSE(fs::exists(db));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(IntegrityTest, SoundAndZeroLengthDatabasesPassSilentlyAndStayUnchanged) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
  } cases[] = {
      {"zero length", [](const fs::path& p) { write_file(p, ""); }},
      {"school database", [](const fs::path& p) { testsupport::make_school_database(p, 1000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(db);
    c.make(db);
    const std::string before = testsupport::read_file(db);
    EXPECT_EQ(check(backups), std::nullopt);
    EXPECT_EQ(testsupport::read_file(db), before);
    EXPECT_FALSE(fs::exists(dir / "data" / "db.sqlite3-journal"));
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(IntegrityTest, FilesSqliteCannotOpenLogOnlyTheKind) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    const char* kind;
  } cases[] = {
      {"text", [](const fs::path& p) { write_file(p, "Öğrenci listesi\nAli Veli 9-A\n"); }, "SQLITE_NOTADB"},
      {"random bytes", [](const fs::path& p) { write_file(p, random_bytes(64 * 1024)); }, "SQLITE_NOTADB"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "SQLITE_CANTOPEN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(db);
    c.make(db);
    log.clear();
    const auto error = check();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), kMessage);
    EXPECT_EQ(error->hint(), kHintWithoutFolder);
    EXPECT_EQ(error->exit_code(), EXIT_DATABASE_CORRUPT);
    ASSERT_TRUE(error->cause());
    EXPECT_THROW(std::rethrow_exception(error->cause()), SqliteError);

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("ERROR Bütünlük denetimi açılamadı: ") + c.kind);
    // Neither SQLite's own text nor the path reaches the log.
    EXPECT_EQ(lines[0].find(dir.path().string()), std::string::npos);
    EXPECT_EQ(lines[0].find("database"), std::string::npos);
  }
}

TEST_F(IntegrityTest, DamagedPageFailsTheCheckAndNamesTheBackupFolder) {
  testsupport::make_school_database(db, 1000);
  testsupport::damage_table_page(db, "incident");
  const auto error = check(backups);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), kMessage);
  EXPECT_FALSE(error->cause()) << "the check ran; its finding is no SQLite failure";
  EXPECT_EQ(error->full_message(),
            std::string(kMessage) + "\n\nYedek klasörü: " + backups.string() +
                "\nEn son tarihli yedeği 'orlavex-yedek geri-yukle en-yeni' komutuyla, uygulama parolanızı "
                "girerek geri yükleyip programı yeniden açın. Bozuk dosyayı silmeyin; bir kopyasını saklayın.");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR Bütünlük denetimi başarısız."});
  EXPECT_FALSE(fs::exists(backups)) << "the check never creates or touches the backup folder";
}

TEST_F(IntegrityTest, DatabaseLockedByAnotherProgramCountsAsFailureAfterTheWait) {
  testsupport::make_school_database(db, 10);
  // Another process keeps a write transaction open for as long as it lives.
  auto holder = testsupport::BackgroundProcess::fork_call([this](int out) {
    sqlite3* other = nullptr;
    if (sqlite3_open(db.c_str(), &other) != SQLITE_OK) ::_exit(3);
    testsupport::sqlite_exec(other, "BEGIN EXCLUSIVE; INSERT INTO student(full_name) VALUES ('Yeni');");
    if (::write(out, "held\n", 5) != 5) ::_exit(4);
    for (;;) ::pause();
  });
  ASSERT_EQ(holder.read_line(), "held");
  const auto error = check();
  ASSERT_TRUE(error);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR Bütünlük denetimi açılamadı: SQLITE_BUSY"});
}

TEST(IntegrityHintTest, WithAndWithoutBackupFolder) {
  EXPECT_EQ(_hint(std::nullopt), kHintWithoutFolder);
  const std::string hint = _hint(fs::path("/home/öğretmen/.local/share/orlavex/backups"));
  EXPECT_EQ(hint,
            "Yedek klasörü: /home/öğretmen/.local/share/orlavex/backups\nEn son tarihli yedeği "
            "'orlavex-yedek geri-yukle en-yeni' komutuyla, uygulama parolanızı girerek geri yükleyip "
            "programı yeniden açın. Bozuk dosyayı silmeyin; bir kopyasını saklayın.");
}

TEST(SqliteCodeNameTest, PrimaryNamesFromExtendedCodes) {
  EXPECT_EQ(sqlite_code_name(SQLITE_NOTADB), "SQLITE_NOTADB");
  EXPECT_EQ(sqlite_code_name(SQLITE_CANTOPEN_ISDIR), "SQLITE_CANTOPEN");
  EXPECT_EQ(sqlite_code_name(SQLITE_IOERR_SHORT_READ), "SQLITE_IOERR");
  EXPECT_EQ(sqlite_code_name(SQLITE_CORRUPT), "SQLITE_CORRUPT");
  EXPECT_EQ(sqlite_code_name(SQLITE_WARNING), "SQLITE_WARNING");
  EXPECT_EQ(sqlite_code_name(250), "SQLITE_ERROR_250");
}

}  // namespace
}  // namespace desktop

#include "data/integrity.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "data/errors.hpp"
#include "data/integrity_internal.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/sqlite_fixture.hpp"
#include "tests/support/test_support.hpp"

namespace data {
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

// Stands in for SQLite's default file layer and fails every open with one
// SQLite code, with one system error number as the last the system gave: a
// disk that is full or failing, without filling or breaking one.
class FailingFileLayer {
 public:
  FailingFileLayer(int code, int system_error) {
    code_ = code;
    system_error_ = system_error;
    vfs_ = *sqlite3_vfs_find(nullptr);
    vfs_.zName = "orlavex-test-failing";
    vfs_.xOpen = [](sqlite3_vfs*, sqlite3_filename, sqlite3_file* file, int, int*) {
      file->pMethods = nullptr;
      return code_;
    };
    vfs_.xGetLastError = [](sqlite3_vfs*, int, char*) { return system_error_; };
    sqlite3_vfs_register(&vfs_, /*makeDflt=*/1);
  }
  ~FailingFileLayer() { sqlite3_vfs_unregister(&vfs_); }

 private:
  static inline int code_ = 0;
  static inline int system_error_ = 0;
  sqlite3_vfs vfs_{};
};

TEST_F(IntegrityTest, CheckThatCannotRunForTheDiskOrTheRightsNamesTheCauseNeverABackup) {
  const std::string folder_line = "Veri klasörü: " + db.parent_path().string() + "\n";
  const std::string full_message =
      "Diskte boş yer kalmadığı için veri dosyası denetlenemedi; program veriyi korumak için açılmadı.";
  const std::string full_hint =
      folder_line +
      "Bu klasörün bulunduğu diskte yer açın (gereksiz dosyaları silin ya da başka bir yere taşıyın) ve programı "
      "yeniden başlatın. Veri dosyası bozuk sayılmadı; yedekten geri yükleme yapmayın.";
  const std::string failed_message =
      "Disk okunurken ya da yazılırken hata oluştu; veri dosyası denetlenemedi ve program veriyi korumak için "
      "açılmadı.";
  const std::string failed_hint =
      folder_line +
      "Bilgisayarı yeniden başlatıp programı yeniden açın; veri klasörü bir USB bellekteyse belleği çıkarıp "
      "yeniden takın. Sorun sürerse diski okul bilişim sorumlusuna denetletin. Veri dosyası bozuk sayılmadı; "
      "yedekten geri yükleme yapmayın.";
  const std::string access_message =
      "Veri dosyalarına erişilemediği için veri dosyası denetlenemedi; program veriyi korumak için açılmadı.";
  const std::string denied_hint =
      folder_line +
      "Neden: bu kullanıcı hesabının dosyaya erişim izni yok; dosya başka bir hesaba ait olabilir.\n"
      "Dosyaların bu hesaba ait ve yazılabilir olmasını okul bilişim sorumlusuna sağlatın ve programı yeniden "
      "başlatın. Veri dosyası bozuk sayılmadı; yedekten geri yükleme yapmayın.";
  const std::string read_only_hint =
      folder_line +
      "Neden: veri klasörünün bulunduğu disk ya da klasör salt okunur; program dosyalara yazamıyor.\n"
      "Diskin yazmaya açık olduğunu denetleyin (bir USB bellekteyse yazma korumasını kaldırın) ve programı "
      "yeniden başlatın. Veri dosyası bozuk sayılmadı; yedekten geri yükleme yapmayın.";
  struct Case {
    const char* what;
    int code;
    int system_error;
    const char* kind;
    const std::string* message;  // nullptr: the damaged-database error
    const std::string* hint;
  } cases[] = {
      {"shared memory cannot be sized on a full disk", SQLITE_IOERR_SHMSIZE, ENOSPC, "SQLITE_IOERR", &full_message,
       &full_hint},
      {"a file cannot be created on a full disk", SQLITE_CANTOPEN, ENOSPC, "SQLITE_CANTOPEN", &full_message,
       &full_hint},
      {"the disk quota is spent", SQLITE_CANTOPEN, EDQUOT, "SQLITE_CANTOPEN", &full_message, &full_hint},
      {"SQLite finds the disk full", SQLITE_FULL, 0, "SQLITE_FULL", &full_message, &full_hint},
      {"the device fails to read", SQLITE_IOERR_READ, EIO, "SQLITE_IOERR", &failed_message, &failed_hint},
      {"an input/output failure without the system's word", SQLITE_IOERR, 0, "SQLITE_IOERR", &failed_message,
       &failed_hint},
      {"no right to open the file", SQLITE_CANTOPEN, EACCES, "SQLITE_CANTOPEN", &access_message, &denied_hint},
      {"the log belongs to another account", SQLITE_IOERR_SHMOPEN, EPERM, "SQLITE_IOERR", &access_message,
       &denied_hint},
      {"SQLite refuses without the system's word", SQLITE_PERM, 0, "SQLITE_PERM", &access_message, &denied_hint},
      {"a read-only file system", SQLITE_CANTOPEN, EROFS, "SQLITE_CANTOPEN", &access_message, &read_only_hint},
      {"the shared memory cannot be set up read-only", SQLITE_READONLY_CANTINIT, 0, "SQLITE_READONLY",
       &access_message, &read_only_hint},
      {"a file that is no file", SQLITE_CANTOPEN_ISDIR, EISDIR, "SQLITE_CANTOPEN", nullptr, nullptr},
  };
  testsupport::make_school_database(db, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    std::exception_ptr raised;
    {
      FailingFileLayer failing(c.code, c.system_error);
      try {
        check_database_integrity(db, backups);
      } catch (const StartupError&) {
        raised = std::current_exception();
      }
    }
    ASSERT_TRUE(raised);
    try {
      std::rethrow_exception(raised);
    } catch (const DatabaseCorruptError& error) {
      EXPECT_EQ(c.message, nullptr) << "told the database is damaged";
    } catch (const StartupError& error) {
      ASSERT_NE(c.message, nullptr);
      EXPECT_EQ(error.title(), "Orlavex açılamadı");
      EXPECT_EQ(error.exit_code(), EXIT_UNEXPECTED);
      EXPECT_EQ(error.message(), *c.message);
      EXPECT_EQ(error.hint(), *c.hint);
      EXPECT_EQ(error.full_message().find("geri-yukle"), std::string::npos);
      ASSERT_TRUE(error.cause());
      EXPECT_THROW(std::rethrow_exception(error.cause()), SqliteError);
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{std::string("ERROR Bütünlük denetimi açılamadı: ") + c.kind});
  }
  EXPECT_EQ(check(backups), std::nullopt) << "with the disk back, the sound database passes";
}

TEST(IntegrityHintTest, WithAndWithoutBackupFolder) {
  EXPECT_EQ(detail::hint(std::nullopt), kHintWithoutFolder);
  const std::string hint = detail::hint(fs::path("/home/öğretmen/.local/share/orlavex/backups"));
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
}  // namespace data

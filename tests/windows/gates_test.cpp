// The single-instance lock with the C runtime's _locking, within one process
// and between two, the version stamp with CR LF line ends, and the integrity
// check on a database another program holds, run for real on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "base/text_win.hpp"
#include "data/errors.hpp"
#include "data/integrity.hpp"
#include "data/lock.hpp"
#include "data/version.hpp"
#include "data/version_stamp.hpp"
#include "desktop/child_process.hpp"
#include "tests/windows/support.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;

TEST(WindowsLockTest, SecondOpenFileIsRefusedUntilTheFirstReleases) {
  wintest::TempDir dir;
  const fs::path path = dir.path() / "kök" / "instance.lock";
  data::SingleInstanceLock first(path);
  first.acquire();
  ASSERT_TRUE(first.held());
  EXPECT_EQ(fs::file_size(path), 0u) << "the locked byte lies past the end of the empty file";

  data::SingleInstanceLock second(path);
  EXPECT_THROW(second.acquire(), data::AlreadyRunningError);
  EXPECT_FALSE(second.held());

  first.release();
  second.acquire();
  EXPECT_TRUE(second.held());
}

// Runs lock_probe.exe (see there) on `path` and returns its status.
int run_lock_probe(const fs::path& path, const std::string& mode) {
  return run_child(wintest::executable_dir() / "lock_probe.exe", {base::narrow(path.wstring()), mode},
                   std::chrono::seconds(60));
}

TEST(WindowsLockTest, SecondProcessIsRefusedUntilTheHolderReleasesOrEnds) {
  wintest::TempDir dir;
  // A user name with Turkish letters ends up in the lock path; it must reach
  // the second process intact for both to mean the same file.
  const fs::path path = dir.path() / "Öğretmen Ayşe" / "instance.lock";
  data::SingleInstanceLock holder(path);
  holder.acquire();
  EXPECT_EQ(run_lock_probe(path, "try"), 2) << "a second launcher must be turned away";
  EXPECT_EQ(run_lock_probe(path, "try"), 2) << "a refused attempt must not disturb the holder";
  EXPECT_TRUE(holder.held());

  holder.release();
  EXPECT_EQ(run_lock_probe(path, "try"), 0);

  // A holder that ends without letting go (a crash) leaves no stale lock.
  ASSERT_EQ(run_lock_probe(path, "abandon"), 0);
  holder.acquire();
  EXPECT_TRUE(holder.held());
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(WindowsLockTest, ContentStaysAndFolderAtPathIsFileSystemError) {
  wintest::TempDir dir;
  const fs::path path = dir.path() / "instance.lock";
  {
    std::ofstream(path, std::ios::binary) << "içerik";
  }
  {
    data::SingleInstanceLock lock(path);
    lock.acquire();
    lock.release();
  }
  EXPECT_EQ(wintest::read_bytes(path), "içerik");

  data::SingleInstanceLock on_folder(dir.path() / "klasör");
  fs::create_directory(on_folder.path());
  EXPECT_THROW(on_folder.acquire(), fs::filesystem_error);
}

TEST(WindowsStampTest, WrittenWithCrLfAndReadBack) {
  wintest::TempDir dir;
  const fs::path stamp = dir.path() / "data" / "surum.json";
  data::write_version_stamp(stamp, "1.4.0-çalışma");
  const std::string bytes = wintest::read_bytes(stamp);
  EXPECT_EQ(bytes.rfind("{\r\n  \"app_version\": \"1.4.0-çalışma\",\r\n  \"written_at\": \"", 0), 0u) << bytes;
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "\r\n}");
  ASSERT_TRUE(data::read_version_stamp(stamp));
  EXPECT_EQ(data::read_version_stamp(stamp)->app_version, "1.4.0-çalışma");
  EXPECT_THROW(data::ensure_stamp_compatible(stamp, "1.3.9"), data::SchemaTooNewError);
}


// The Windows face of a sound database the check cannot open: another
// program holds the file without sharing it. The launch names the file and
// the cause, and never calls the database damaged nor advises a restore.
TEST(WindowsIntegrityTest, ADatabaseHeldByAnotherProgramIsNamedAndNeverCalledDamaged) {
  wintest::TempDir dir;
  const fs::path db = dir.path() / "veri" / "db.sqlite3";
  fs::create_directories(db.parent_path());
  {
    std::ofstream out(db, std::ios::binary);
    out << "SQLite format 3";
  }
  const HANDLE holder = ::CreateFileW(db.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  std::optional<data::StartupError> raised;
  bool called_damaged = false;
  try {
    data::check_database_integrity(db, dir.path() / "yedekler");
  } catch (const data::DatabaseCorruptError&) {
    called_damaged = true;
  } catch (const data::StartupError& error) {
    raised = error;
  }
  ::CloseHandle(holder);
  EXPECT_FALSE(called_damaged);
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->exit_code(), data::EXIT_UNEXPECTED);
  EXPECT_EQ(raised->message(),
            "Veri dosyalarına erişilemediği için veri dosyası denetlenemedi; program veriyi korumak için açılmadı.");
  EXPECT_NE(raised->hint().find("Dosya: db.sqlite3\nNeden: dosya başka bir program tarafından kullanılıyor.\n"),
            std::string::npos)
      << raised->hint();
  EXPECT_EQ(raised->full_message().find("geri-yukle"), std::string::npos);
}

}  // namespace
}  // namespace desktop

// The single-instance lock with the C runtime's _locking, and the version
// stamp with CR LF line ends, run for real on Windows.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/errors.hpp"
#include "desktop/lock.hpp"
#include "desktop/version.hpp"
#include "tests/windows/support.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;

TEST(WindowsLockTest, SecondOpenFileIsRefusedUntilTheFirstReleases) {
  wintest::TempDir dir;
  const fs::path path = dir.path() / "kök" / "instance.lock";
  SingleInstanceLock first(path);
  first.acquire();
  ASSERT_TRUE(first.held());
  EXPECT_EQ(fs::file_size(path), 0u) << "the locked byte lies past the end of the empty file";

  SingleInstanceLock second(path);
  EXPECT_THROW(second.acquire(), AlreadyRunningError);
  EXPECT_FALSE(second.held());

  first.release();
  second.acquire();
  EXPECT_TRUE(second.held());
}

TEST(WindowsLockTest, ContentStaysAndFolderAtPathIsFileSystemError) {
  wintest::TempDir dir;
  const fs::path path = dir.path() / "instance.lock";
  {
    std::ofstream(path, std::ios::binary) << "içerik";
  }
  {
    SingleInstanceLock lock(path);
    lock.acquire();
    lock.release();
  }
  EXPECT_EQ(wintest::read_bytes(path), "içerik");

  SingleInstanceLock on_folder(dir.path() / "klasör");
  fs::create_directory(on_folder.path());
  EXPECT_THROW(on_folder.acquire(), fs::filesystem_error);
}

TEST(WindowsStampTest, WrittenWithCrLfAndReadBack) {
  wintest::TempDir dir;
  const fs::path stamp = dir.path() / "data" / "surum.json";
  write_version_stamp(stamp, "1.4.0-çalışma");
  const std::string bytes = wintest::read_bytes(stamp);
  EXPECT_EQ(bytes.rfind("{\r\n  \"app_version\": \"1.4.0-çalışma\",\r\n  \"written_at\": \"", 0), 0u) << bytes;
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "\r\n}");
  ASSERT_TRUE(read_version_stamp(stamp));
  EXPECT_EQ(read_version_stamp(stamp)->app_version, "1.4.0-çalışma");
  EXPECT_THROW(ensure_stamp_compatible(stamp, "1.3.9"), SchemaTooNewError);
}

}  // namespace
}  // namespace desktop

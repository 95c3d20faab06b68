#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/durable_file.hpp"
#include "tests/windows/support.hpp"

namespace {

namespace fs = std::filesystem;

TEST(DurableFileWindowsTest, WritesFlushesAndReplacesAnExistingTarget) {
  wintest::TempDir dir;
  const fs::path target = dir.path() / "gunluk-2025-03-01.oxbak";
  const fs::path temporary = dir.path() / "gunluk-2025-03-01.oxbak.tmp";
  const std::string old_content = "eski";
  base::write_file_synced(target, old_content.data(), old_content.size());
  const std::string content(3000000, 'x');
  base::write_file_synced(temporary, content.data(), content.size());
  base::replace_file_synced(temporary, target);
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(wintest::read_bytes(target), content);
  const auto read = base::read_file_bytes(target);
  EXPECT_EQ(std::string(read.begin(), read.end()), content);
}

TEST(DurableFileWindowsTest, FailuresAreFilesystemErrors) {
  wintest::TempDir dir;
  const std::string content = "x";
  EXPECT_THROW(base::write_file_synced(dir.path() / "yok" / "a", content.data(), 1), fs::filesystem_error);
  EXPECT_THROW(base::read_file_bytes(dir.path()), fs::filesystem_error);
  EXPECT_THROW(base::read_file_bytes(dir.path() / "yok"), fs::filesystem_error);
  fs::create_directories(dir.path() / "klasor" / "dolu");
  base::write_file_synced(dir.path() / "a.tmp", content.data(), 1);
  EXPECT_THROW(base::replace_file_synced(dir.path() / "a.tmp", dir.path() / "klasor"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(dir.path() / "klasor" / "dolu"));
}

}  // namespace

#include "data/lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

#include "data/errors.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/lock_holders.hpp"
#include "tests/support/test_support.hpp"

namespace data {
namespace {

namespace fs = std::filesystem;
using testsupport::open_descriptors_on;
using testsupport::BackgroundProcess;
using testsupport::hold_in_other_process;
using testsupport::hold_with_flock;

class LockTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  fs::path lock_path = dir / "instance.lock";
};

void expect_already_running(SingleInstanceLock& lock) {
  try {
    lock.acquire();
    FAIL() << "acquire succeeded while another open file holds the lock";
  } catch (const AlreadyRunningError& error) {
    EXPECT_EQ(error.message(), "Orlavex zaten çalışıyor. Aynı anda yalnızca bir kopya açılabilir.");
    EXPECT_EQ(error.hint(),
              "Açık olan pencereyi kullanın. Pencere görünmüyorsa oturumu kapatıp açın veya görev "
              "yöneticisinden programı sonlandırın.");
    EXPECT_EQ(error.exit_code(), EXIT_ALREADY_RUNNING);
    ASSERT_TRUE(error.cause());
    EXPECT_THROW(std::rethrow_exception(error.cause()), std::system_error);
  }
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(lock.handle());
}

TEST_F(LockTest, ConstructorTouchesNothing) {
  SingleInstanceLock lock(dir / "missing" / "instance.lock");
  EXPECT_EQ(lock.path(), dir / "missing" / "instance.lock");
  EXPECT_FALSE(lock.handle());
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(LockTest, SecondObjectInSameProcessIsRefusedAndClosesItsFile) {
  SingleInstanceLock first(lock_path);
  first.acquire();
  ASSERT_TRUE(first.held());
  EXPECT_EQ(open_descriptors_on(lock_path), 1);

  SingleInstanceLock second(lock_path);
  expect_already_running(second);
  EXPECT_EQ(open_descriptors_on(lock_path), 1) << "the refused object must close its file";
  EXPECT_TRUE(first.held());

  first.release();
  EXPECT_EQ(open_descriptors_on(lock_path), 0);
  second.acquire();  // at once after the release
  EXPECT_TRUE(second.held());
}

TEST_F(LockTest, AcquireWhileHeldKeepsTheSameFile) {
  SingleInstanceLock lock(lock_path);
  lock.acquire();
  const auto handle = lock.handle();
  lock.acquire();
  EXPECT_EQ(lock.handle(), handle);
  EXPECT_EQ(open_descriptors_on(lock_path), 1);
}

TEST_F(LockTest, ReleaseWithoutLockDoesNothingAndObjectCanBeReacquired) {
  SingleInstanceLock lock(lock_path);
  lock.release();
  EXPECT_FALSE(fs::exists(lock_path));
  lock.acquire();
  lock.release();
  lock.release();
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(open_descriptors_on(lock_path), 0);
  lock.acquire();
  EXPECT_TRUE(lock.held());
  EXPECT_TRUE(fs::exists(lock_path)) << "the lock file is never deleted";
}

TEST_F(LockTest, MissingParentFoldersAreCreated) {
  SingleInstanceLock lock(dir / "a" / "b" / "instance.lock");
  lock.acquire();
  EXPECT_TRUE(fs::is_regular_file(dir / "a" / "b" / "instance.lock"));
  EXPECT_EQ(fs::file_size(dir / "a" / "b" / "instance.lock"), 0u);
}

TEST_F(LockTest, FolderAtLockPathIsFileSystemErrorNotAlreadyRunning) {
  fs::create_directory(lock_path);
  SingleInstanceLock lock(lock_path);
  try {
    lock.acquire();
    FAIL() << "acquire on a folder succeeded";
  } catch (const AlreadyRunningError&) {
    FAIL() << "a folder at the lock path is no other running copy";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.path1(), lock_path);
  }
  EXPECT_FALSE(lock.held());
}

TEST_F(LockTest, ExistingContentIsNeitherTruncatedNorWritten) {
  const std::string content = "eski içerik\n\x01\x02";
  testsupport::write_file(lock_path, content);
  {
    SingleInstanceLock lock(lock_path);
    lock.acquire();
    lock.release();
  }
  EXPECT_EQ(testsupport::read_file(lock_path), content);
}

TEST_F(LockTest, FileIsNotInheritedByChildProcesses) {
  SingleInstanceLock lock(lock_path);
  lock.acquire();
  const int flags = ::fcntl(*lock.handle(), F_GETFD);
  EXPECT_TRUE(flags & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(*lock.handle(), F_GETFL) & O_APPEND);

  // A program started while the lock is held must not keep it alive.
  auto child = BackgroundProcess::exec("sh", {"-c", "echo started; exec sleep 600"});
  ASSERT_EQ(child.read_line(), "started");
  lock.release();
  SingleInstanceLock next(lock_path);
  next.acquire();
  EXPECT_TRUE(next.held());
}

TEST_F(LockTest, ScopeReleasesOnEveryWayOutAndPassesFailuresOn) {
  SingleInstanceLock lock(lock_path);
  {
    auto scope = lock.scoped();
    EXPECT_EQ(&*scope, &lock);
    EXPECT_TRUE(lock.held());
  }
  EXPECT_FALSE(lock.held());

  struct Marker : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  try {
    auto scope = lock.scoped();
    throw Marker("inside");
  } catch (const Marker& marker) {
    EXPECT_STREQ(marker.what(), "inside");
  }
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(open_descriptors_on(lock_path), 0);

  SingleInstanceLock other(lock_path);
  other.acquire();
  EXPECT_THROW(auto scope = lock.scoped(), AlreadyRunningError);
  EXPECT_FALSE(lock.held());
}

TEST_F(LockTest, OtherProcessHolderBlocksUntilKilled) {
  struct Case {
    const char* holder;
    BackgroundProcess (*start)(const fs::path&);
  } cases[] = {{"forked copy of this test", hold_in_other_process}, {"util-linux flock -n", hold_with_flock}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    auto holder = c.start(lock_path);
    SingleInstanceLock lock(lock_path);
    expect_already_running(lock);
    expect_already_running(lock);  // still refused, nothing left open
    EXPECT_EQ(open_descriptors_on(lock_path), 0);

    // A holder that dies without cleaning up blocks nothing afterwards.
    EXPECT_EQ(holder.kill_and_wait(SIGKILL), 128 + SIGKILL);
    lock.acquire();
    EXPECT_TRUE(lock.held());
    lock.release();
  }
}

TEST_F(LockTest, ForeignContenderIsRefusedWhileHeld) {
  SingleInstanceLock lock(lock_path);
  lock.acquire();
  auto contender = testsupport::run_process("/usr/bin/env", {"flock", "-n", lock_path.string(), "true"});
  EXPECT_EQ(contender.exit_code, 1) << contender.err;
  lock.release();
  auto after = testsupport::run_process("/usr/bin/env", {"flock", "-n", lock_path.string(), "true"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
}

}  // namespace
}  // namespace data

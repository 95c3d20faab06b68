// The single-instance lock: at most one launcher works on a data folder.
//
// Two launchers on one SQLite file would trip over each other's write-ahead
// log locks and carry out different edits on the same data, so the second
// copy must stop before it touches anything. The lock is an exclusive,
// non-blocking lock on "instance.lock" in the application's root folder. The
// operating system drops it when the holder ends, a crash included, so a
// lock file left behind never blocks a later launch and no process-id file
// is needed. The lock file is never written to, truncated or deleted.
//
// Locks are per open file, not per process: two objects on the same path
// conflict even inside one process. An object is used from one thread only.
#pragma once

#include <filesystem>
#include <optional>

namespace data {

// The open lock file: a C runtime file descriptor on every platform.
using LockFileHandle = int;

class SingleInstanceLock {
 public:
  // Stores the path only; nothing on the disk is touched.
  explicit SingleInstanceLock(std::filesystem::path path);
  // Releases a lock still held.
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  const std::filesystem::path& path() const noexcept { return _path; }
  // The open lock file while the lock is held, else no value.
  std::optional<LockFileHandle> handle() const noexcept { return _handle; }
  bool held() const noexcept { return _handle.has_value(); }

  // Takes the lock; returns at once when it is already held. Creates the
  // parent folders and the file (never truncating it), private to the user
  // (see private_files.hpp). Throws
  // AlreadyRunningError (caused by the std::system_error of the lock call)
  // when another open file holds the lock; the file is then closed again.
  // A folder that cannot be created or a file that cannot be opened (a
  // folder standing at the path, no permission) throws
  // std::filesystem::filesystem_error instead.
  void acquire();

  // Gives the lock up and closes the file. Does nothing when not held and
  // never throws: an unlock failure is ignored, the file is closed anyway.
  void release() noexcept;

  // Scoped use: acquires on construction and releases on destruction, by
  // whatever way the scope is left; a failure inside passes on unchanged.
  class Scope {
   public:
    explicit Scope(SingleInstanceLock& lock) : _lock(lock) { _lock.acquire(); }
    ~Scope() { _lock.release(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    SingleInstanceLock& operator*() const noexcept { return _lock; }
    SingleInstanceLock* operator->() const noexcept { return &_lock; }

   private:
    SingleInstanceLock& _lock;
  };
  [[nodiscard]] Scope scoped() { return Scope(*this); }

 private:
  std::filesystem::path _path;
  std::optional<LockFileHandle> _handle;
};

// Platform work, one implementation per platform file.

}  // namespace data

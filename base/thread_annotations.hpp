// A mutex the compiler can reason about: with Clang's -Wthread-safety, a
// field marked ORLAVEX_GUARDED_BY(m) read or written without holding m is a
// compile error. Other compilers see plain std::mutex code. Use
// base::MutexLock to hold one for a scope, and std::condition_variable_any
// with the MutexLock to wait on it.
#pragma once

#include <mutex>

#if defined(__clang__)
#define ORLAVEX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORLAVEX_THREAD_ANNOTATION(x)
#endif

#define ORLAVEX_CAPABILITY(name) ORLAVEX_THREAD_ANNOTATION(capability(name))
#define ORLAVEX_SCOPED_CAPABILITY ORLAVEX_THREAD_ANNOTATION(scoped_lockable)
#define ORLAVEX_GUARDED_BY(m) ORLAVEX_THREAD_ANNOTATION(guarded_by(m))
#define ORLAVEX_REQUIRES(...) ORLAVEX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ORLAVEX_EXCLUDES(...) ORLAVEX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ORLAVEX_ACQUIRE(...) ORLAVEX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ORLAVEX_RELEASE(...) ORLAVEX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace base {

class ORLAVEX_CAPABILITY("mutex") Mutex {
 public:
  void lock() ORLAVEX_ACQUIRE() { mutex_.lock(); }
  void unlock() ORLAVEX_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds a Mutex from construction to destruction. lock() and unlock() are
// there for std::condition_variable_any, which releases and retakes the
// mutex while it waits; between two calls of wait the mutex is held.
class ORLAVEX_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ORLAVEX_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() ORLAVEX_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ORLAVEX_ACQUIRE() { mutex_.lock(); }
  void unlock() ORLAVEX_RELEASE() { mutex_.unlock(); }

 private:
  Mutex& mutex_;
};

}  // namespace base

// The embedded server's workers. The thread that calls serve() is the first
// and serves until the work stops. A watch adds another worker while every
// running one has been held up in a handler for a tick with none finished,
// up to `most`; a worker that sees two running ones free leaves the work
// and parks until the watch needs it again. Usually one worker is enough
// and no other thread starts at all.
//
// Nothing here needs a thread it cannot start: when the watch cannot start,
// the first worker serves alone, and when a worker cannot start, the pool
// counts as full (the workers already running go on).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "base/thread_annotations.hpp"

namespace desktop {

class WorkerPool {
 public:
  // Starts a thread running `body`; throws std::system_error when it cannot.
  using Starter = std::function<std::thread(std::function<void()> body)>;

  struct Work {
    // Serves until the work stops; the first worker's loop.
    std::function<void()> run;
    // Serves at most one piece of work, waiting up to a short while for it;
    // false once the work has stopped.
    std::function<bool()> run_one;
  };

  // How long every running worker must have been held up in handlers, with
  // no handler finished meanwhile, before another worker joins.
  static constexpr std::chrono::milliseconds STALL_TICK{10};

  WorkerPool(int most, Work work, Starter starter = start_thread);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Serves on the calling thread until work.run returns, then ends the watch
  // and every worker and joins them: no thread of the pool outlives the
  // return. Call once.
  void serve() ORLAVEX_EXCLUDES(mutex_);

  // Around every handler a worker runs; lock-free on the way of a request
  // (the watch is woken only after a quiet spell).
  void enter();
  void leave();

  // Workers in the work now (parked ones not counted).
  int running() const { return running_.load(); }
  // Threads started so far, besides the watch and the first worker.
  int started() const ORLAVEX_EXCLUDES(mutex_);

  static std::thread start_thread(std::function<void()> body);

 private:
  void watch() ORLAVEX_EXCLUDES(mutex_);
  void add_worker() ORLAVEX_REQUIRES(mutex_);
  void extra_worker() ORLAVEX_EXCLUDES(mutex_);
  void serve_while_needed();

  const int most_;
  Work work_;
  Starter starter_;

  std::atomic<int> running_{0};             // workers in the work
  std::atomic<int> busy_{0};                // of those, the ones in a handler now
  std::atomic<std::uint64_t> finished_{0};  // handlers finished so far
  std::atomic<bool> watched_{false};        // the watch is ticking

  mutable base::Mutex mutex_;
  std::condition_variable_any wake_;
  bool stopping_ ORLAVEX_GUARDED_BY(mutex_) = false;
  bool full_ ORLAVEX_GUARDED_BY(mutex_) = false;  // a thread failed to start
  int parked_ ORLAVEX_GUARDED_BY(mutex_) = 0;
  int unparked_ ORLAVEX_GUARDED_BY(mutex_) = 0;
  std::vector<std::thread> workers_ ORLAVEX_GUARDED_BY(mutex_);
};

}  // namespace desktop

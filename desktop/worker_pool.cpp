#include "desktop/worker_pool.hpp"

#include <exception>
#include <utility>

#include "desktop/logging_setup.hpp"

namespace desktop {

namespace {

void log_no_thread() {
  base::get_logger("orlavex.server")
      .exception(std::current_exception(), "Yerel sunucu yeni bir iş parçacığı başlatamadı; var olanlarla sürüyor.");
}

}  // namespace

std::thread WorkerPool::start_thread(std::function<void()> body) { return std::thread(std::move(body)); }

WorkerPool::WorkerPool(int most, Work work, Starter starter)
    : most_(most < 1 ? 1 : most), work_(std::move(work)), starter_(std::move(starter)) {
  base::MutexLock lock(mutex_);
  // Never grows while a thread runs: keeping a started thread cannot fail.
  workers_.reserve(static_cast<std::size_t>(most_));
}

void WorkerPool::serve() {
  running_.store(1);
  std::thread watcher;
  if (most_ > 1) {
    try {
      watcher = starter_([this] { watch(); });
    } catch (const std::exception&) {
      log_no_thread();
    }
  }
  work_.run();
  {
    base::MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (watcher.joinable()) watcher.join();
  // Only the watch started them, and it has ended; they all see the stopped
  // work and the stop.
  std::vector<std::thread> workers;
  {
    base::MutexLock lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
  running_.store(0);
}

void WorkerPool::enter() {
  busy_.fetch_add(1);
  if (!watched_.load() && !watched_.exchange(true)) {
    base::MutexLock lock(mutex_);
    wake_.notify_all();
  }
}

void WorkerPool::leave() {
  finished_.fetch_add(1, std::memory_order_relaxed);
  busy_.fetch_sub(1);
}

int WorkerPool::started() const {
  base::MutexLock lock(mutex_);
  return static_cast<int>(workers_.size());
}

// Sleeps while no handler runs; otherwise looks every tick whether all
// running workers are in handlers and none finished one since the last
// look, and then adds a worker.
void WorkerPool::watch() {
  base::MutexLock lock(mutex_);
  std::uint64_t seen = finished_.load();
  while (!stopping_) {
    if (!watched_.load()) {
      // enter() sets the flag before it takes the mutex to wake this wait.
      wake_.wait(lock);
      continue;
    }
    const auto tick_end = std::chrono::steady_clock::now() + STALL_TICK;
    while (!stopping_ && wake_.wait_until(lock, tick_end) == std::cv_status::no_timeout) {
    }
    if (stopping_) break;
    const std::uint64_t finished = finished_.load();
    const int busy = busy_.load();
    const int running = running_.load();
    if (busy == 0 && finished == seen) {
      // Quiet: sleep until the next handler, unless one began meanwhile.
      watched_.store(false);
      if (busy_.load() > 0) watched_.store(true);
    } else if (busy >= running && finished == seen && running < most_ && !full_) {
      add_worker();
    }
    seen = finished;
  }
}

// A parked worker first; a new thread only when none is parked.
void WorkerPool::add_worker() {
  running_.fetch_add(1);
  if (parked_ > 0) {
    --parked_;
    ++unparked_;
    wake_.notify_all();
    return;
  }
  try {
    workers_.push_back(starter_([this] { extra_worker(); }));
  } catch (const std::exception&) {
    running_.fetch_sub(1);
    full_ = true;
    log_no_thread();
  }
}

// Serves while it is needed, then parks until the watch needs it again or
// the pool stops.
void WorkerPool::extra_worker() {
  for (;;) {
    serve_while_needed();
    base::MutexLock lock(mutex_);
    ++parked_;
    while (!stopping_ && unparked_ == 0) wake_.wait(lock);
    if (stopping_) return;
    --unparked_;
  }
}

// Until the work stops, or until, with this one, two running workers are
// out of handlers.
void WorkerPool::serve_while_needed() {
  for (;;) {
    if (!work_.run_one()) {
      running_.fetch_sub(1);
      return;
    }
    int running = running_.load();
    while (running - busy_.load() >= 2) {
      if (running_.compare_exchange_weak(running, running - 1)) return;
    }
  }
}

}  // namespace desktop

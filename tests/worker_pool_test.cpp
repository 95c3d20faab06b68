// The server's worker pool on a queue of its own: held-up work brings in
// workers up to the cap and no further, they leave again once it is let go,
// and a thread that cannot start leaves the pool as full as it got.
#include "desktop/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace desktop {
namespace {

using namespace std::chrono_literals;

// A queue of tasks that the pool's workers take one at a time, and a gate
// that the tasks wait at inside a handler.
class HeldWork {
 public:
  WorkerPool::Work work() {
    return {[this] {
              while (take_one()) {
              }
            },
            [this] { return take_one(); }};
  }

  void attach(WorkerPool& pool) { pool_ = &pool; }

  // A task that stays in its handler until open() is called.
  void add_held() {
    std::lock_guard lock(mutex_);
    tasks_.push_back([this] {
      pool_->enter();
      {
        std::unique_lock lock(mutex_);
        ++holding_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --holding_;
        ++done_;
        changed_.notify_all();
      }
      pool_->leave();
    });
    changed_.notify_all();
  }

  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void shut() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    open_ = true;
    changed_.notify_all();
  }

  // Waits (a limit only so that a broken pool fails instead of hanging).
  bool wait_holding(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return holding_ == count; });
  }
  bool wait_done(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return done_ == count; });
  }

 private:
  bool take_one() {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, 20ms, [&] { return stopped_ || !tasks_.empty(); });
      if (stopped_) return false;
      if (tasks_.empty()) return true;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }

  WorkerPool* pool_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  int holding_ = 0;
  int done_ = 0;
  bool open_ = false;
  bool stopped_ = false;
};

// Starts threads until `allowed` have started (the watch among them), then
// fails as the system does when it has no thread to give.
struct CountingStarter {
  std::atomic<int> calls{0};
  int allowed = 1000;

  WorkerPool::Starter starter() {
    return [this](std::function<void()> body) {
      if (calls.fetch_add(1) >= allowed) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      return std::thread(std::move(body));
    };
  }
};

bool eventually(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct PoolRun {
  HeldWork work;
  CountingStarter counting;
  std::optional<WorkerPool> pool;
  std::thread serving;

  void start(int most, int allowed_threads) {
    counting.allowed = allowed_threads;
    pool.emplace(most, work.work(), counting.starter());
    work.attach(*pool);
    serving = std::thread([this] { pool->serve(); });
  }
  ~PoolRun() {
    work.stop();
    if (serving.joinable()) serving.join();
  }
};

TEST(WorkerPoolTest, GrowsToTheCapAndNoFurtherThenShrinksBackAndReusesParkedWorkers) {
  PoolRun run;
  run.start(/*most=*/3, /*allowed_threads=*/1000);
  for (int i = 0; i < 5; ++i) run.work.add_held();
  ASSERT_TRUE(run.work.wait_holding(3));
  // Many stall ticks with every worker held: still three.
  std::this_thread::sleep_for(20 * WorkerPool::STALL_TICK);
  EXPECT_EQ(run.pool->running(), 3);
  EXPECT_EQ(run.pool->started(), 2);
  EXPECT_EQ(run.counting.calls.load(), 3);  // the watch and two workers

  run.work.open();
  ASSERT_TRUE(run.work.wait_done(5));
  EXPECT_TRUE(eventually([&] { return run.pool->running() == 1; }));

  // A second stall takes the parked threads back instead of new ones.
  run.work.shut();
  for (int i = 0; i < 3; ++i) run.work.add_held();
  ASSERT_TRUE(run.work.wait_holding(3));
  EXPECT_EQ(run.pool->running(), 3);
  EXPECT_EQ(run.pool->started(), 2);
  run.work.open();
  ASSERT_TRUE(run.work.wait_done(8));

  run.work.stop();
  run.serving.join();
  EXPECT_EQ(run.pool->running(), 0);
  EXPECT_EQ(run.counting.calls.load(), 3);
}

// A thread that cannot start counts as a full pool: the work goes on with
// the workers that did start, and serve() still returns once stopped.
TEST(WorkerPoolTest, AThreadThatCannotStartCountsAsPoolFull) {
  struct Case {
    const char* name;
    int allowed_threads;  // the watch is the first
    int workers;          // running while every one is held
  } cases[] = {
      {"no watch", 0, 1},
      {"no second worker", 1, 1},
      {"no third worker", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PoolRun run;
    run.start(/*most=*/4, c.allowed_threads);
    run.work.add_held();
    ASSERT_TRUE(run.work.wait_holding(1));
    for (int i = 1; i < c.workers + 2; ++i) run.work.add_held();
    ASSERT_TRUE(run.work.wait_holding(c.workers));
    std::this_thread::sleep_for(20 * WorkerPool::STALL_TICK);
    EXPECT_EQ(run.pool->running(), c.workers);
    // Tried once and then no more.
    EXPECT_EQ(run.counting.calls.load(), c.allowed_threads + 1);
    run.work.open();
    EXPECT_TRUE(run.work.wait_done(c.workers + 2));
  }
}

}  // namespace
}  // namespace desktop

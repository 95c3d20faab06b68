// Other processes that hold the single-instance lock on a file until they are
// ended: a forked copy of the test using the launcher's own lock, and
// util-linux flock(1) as a foreign holder. Each returns once the lock is held.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "data/lock.hpp"
#include "tests/support/background_process.hpp"

namespace testsupport {

inline BackgroundProcess hold_in_other_process(const std::filesystem::path& path) {
  auto holder = BackgroundProcess::fork_call([path](int out) {
    data::SingleInstanceLock lock(path);
    try {
      lock.acquire();
    } catch (...) {
      ::_exit(3);
    }
    if (::write(out, "held\n", 5) != 5) ::_exit(4);
    for (;;) ::pause();
  });
  if (holder.read_line() != "held") throw std::runtime_error("holder did not take the lock");
  return holder;
}

// "-o" keeps the lock in flock itself, not in the command it runs, so
// ending flock frees it.
inline BackgroundProcess hold_with_flock(const std::filesystem::path& path) {
  auto holder = BackgroundProcess::exec("flock", {"-n", "-o", path.string(), "sh", "-c", "echo held; exec sleep 600"});
  if (holder.read_line() != "held") throw std::runtime_error("flock did not take the lock");
  return holder;
}

}  // namespace testsupport

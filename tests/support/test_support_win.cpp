// The Windows half of the test helpers. Stand-in scripts, descriptor counts
// and child processes have no Windows form here: tests that need them are
// not built for Windows (tests/CMakeLists.txt says which).
#include "tests/support/test_support.hpp"

#include "base/environ.hpp"

namespace testsupport {

bool make_fifo(const std::filesystem::path&) { return false; }

// Through the launcher's own environment functions, so the wide environment
// that the code under test reads is the one changed.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  old_ = base::env_get(nullptr, name_);
  if (value) base::env_set(name_, *value);
  else base::env_unset(name_);
}

ScopedEnv::~ScopedEnv() {
  if (old_) base::env_set(name_, *old_);
  else base::env_unset(name_);
}

}  // namespace testsupport

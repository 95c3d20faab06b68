#include "base/environ.hpp"

namespace base {

bool is_windows_platform(const std::string& platform) { return platform.rfind("win", 0) == 0; }

std::optional<std::string> env_get_nonempty(const Environ* env, const std::string& name) {
  auto value = env_get(env, name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace base

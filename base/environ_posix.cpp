#include <cstdlib>

#include "base/environ.hpp"

extern char** environ;

namespace base {

std::string current_platform() {
#if defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::optional<std::string> env_get(const Environ* env, const std::string& name) {
  if (env) {
    auto it = env->find(name);
    if (it == env->end()) return std::nullopt;
    return it->second;
  }
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void env_set(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void env_unset(const std::string& name) { ::unsetenv(name.c_str()); }

Environ process_environ() {
  Environ out;
  for (char** entry = ::environ; entry && *entry; ++entry) {
    std::string text(*entry);
    auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    out.emplace(text.substr(0, eq), text.substr(eq + 1));
  }
  return out;
}

}  // namespace base

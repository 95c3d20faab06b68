// The process environment and the platform name, behind seams that tests can
// replace: every function that reads the environment takes an optional map,
// and every platform-dependent function takes an optional platform name.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace base {

using Environ = std::map<std::string, std::string>;

// "win32", "linux" or "darwin" for the running system.
std::string current_platform();

// True for every platform name that denotes Windows ("win32", "win64", ...).
bool is_windows_platform(const std::string& platform);

// Value of `name` in `env`, or in the process environment when it is null.
std::optional<std::string> env_get(const Environ* env, const std::string& name);

// Like env_get, but an empty value counts as absent.
std::optional<std::string> env_get_nonempty(const Environ* env, const std::string& name);

// Writes and removes process environment variables. Removing an absent
// variable does nothing.
void env_set(const std::string& name, const std::string& value);
void env_unset(const std::string& name);

// A copy of the whole process environment.
Environ process_environ();

}  // namespace base

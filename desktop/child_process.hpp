// Finding a program on the executable search path and running it as a child
// with a time limit. Arguments are passed as separate entries, never through
// a shell.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace desktop {

// Raised when a child cannot be started, cannot be awaited, or outlives its
// time limit (it has then been ended).
class ChildProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The full path of `name` on PATH, or no value.
std::optional<std::filesystem::path> find_program(const std::string& name);

// Runs `program` with `args`; the child inherits the standard streams.
// Returns the exit status. Throws ChildProcessError (see above).
int run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
              std::chrono::milliseconds timeout);

}  // namespace desktop

// The lock module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "data/lock.hpp"

namespace data {

namespace detail {
// Opens `path` for appending and reading as raw bytes: created if missing,
// never truncated, not inherited by child processes. Throws
// std::filesystem::filesystem_error.
LockFileHandle open_lock_file(const std::filesystem::path& path);
// Places the exclusive lock in a single non-blocking attempt. Throws
// std::system_error with the operating system's error when it is refused.
void apply_exclusive_lock(LockFileHandle file);
// Removes the lock. Throws std::system_error on failure.
void release_lock(LockFileHandle file);
// Closes the file; never throws.
void close_lock_file(LockFileHandle file) noexcept;
}  // namespace detail

}  // namespace data

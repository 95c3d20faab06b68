// File modes for the privacy tests (POSIX): the umask a test runs under, and
// every path in a folder whose mode differs from the application's own.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/path_text.hpp"

namespace testsupport {

// Sets the process umask for one scope; children started meanwhile inherit it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The permission bits of `path` itself (a link is not followed), in octal
// as "0600"; "missing" when nothing is there.
inline std::string mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

// Every folder under `dir` that is not 0700 and every other entry that is
// not a 0600 file, as "relative/path 0755"; `dir` itself is not listed.
// Empty when everything there is private to its owner.
inline std::vector<std::string> not_private_under(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string mode = mode_of(entry.path());
    const bool folder = entry.is_directory() && !entry.is_symlink();
    if (mode != (folder ? "0700" : "0600") || !(folder || entry.is_regular_file())) {
      found.push_back(base::utf8_text(std::filesystem::relative(entry.path(), dir)) + " " + mode);
    }
  }
  return found;
}

}  // namespace testsupport

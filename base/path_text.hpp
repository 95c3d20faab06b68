// A path as UTF-8 text and back, the same on every system. Logs, messages,
// SQLite and the configuration files all take UTF-8, while path::string()
// follows the system's code page on Windows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace base {

inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace base

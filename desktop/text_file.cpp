#include "desktop/text_file.hpp"

namespace desktop {

std::string with_line_ends(std::string_view text, std::string_view line_end) {
  if (line_end == "\n") return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += line_end;
    else out += c;
  }
  return out;
}

std::string with_platform_line_ends(std::string_view text) {
  return with_line_ends(text, platform_line_end());
}

}  // namespace desktop

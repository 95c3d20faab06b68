// Text files the launcher writes: UTF-8 without a byte-order mark, with the
// platform's line ends (CR LF on Windows, LF elsewhere).
#pragma once

#include <string>
#include <string_view>

namespace base {

// The platform's text line end.
std::string_view platform_line_end();

// `text` with each LF replaced by the platform's line end.
std::string with_platform_line_ends(std::string_view text);
// `text` with each LF replaced by `line_end`.
std::string with_line_ends(std::string_view text, std::string_view line_end);
// `text` with each CR LF pair and each lone CR replaced by LF.
std::string to_lf(std::string_view text);

}  // namespace base

// Text files the launcher writes: UTF-8 without a byte-order mark, with the
// platform's line ends (CR LF on Windows, LF elsewhere); and small text
// files it reads whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The bytes of the regular file at `path`, or no value when it is missing,
// not a regular file (a FIFO or device there would block), unreadable, or
// larger than `max_bytes`. Never throws.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::uintmax_t max_bytes) noexcept;

}  // namespace base

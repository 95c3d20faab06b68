// Base64 (RFC 4648) in both alphabets the application's formats use: the
// standard one (the backup key file, the password file) and the URL-safe one
// (field tokens, the session token). One codec with one name per job, so
// that every format reads and writes alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

enum class Base64Alphabet { Standard, UrlSafe };

// `data` in `alphabet`; with `padded`, the text is filled up to a multiple of
// four characters with "=".
std::string base64_encode(std::span<const std::uint8_t> data, Base64Alphabet alphabet, bool padded = true);

// The bytes of padded Base64 text, or no value for anything else: a length
// that is not a multiple of four, a character outside `alphabet` (white
// space and line breaks included), "=" other than one or two at the end, or
// bits below the last whole byte that are not zero. Each byte string thus
// has exactly one accepted spelling, the one base64_encode writes: a stored
// value cannot be altered without its bytes changing.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Alphabet alphabet);

}  // namespace base

// UTF-8 text, read character by character: decoding, validation, where a
// text stops being UTF-8, and Unicode white space. Every std::string that
// holds text in this program is UTF-8; these are the checks at the places
// where outside bytes become text.
//
// Nothing here allocates or throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace base {

// Decodes the well-formed UTF-8 sequence at `pos` into `out` and returns its
// length (1 to 4), or 0 when none starts there: a byte that cannot begin
// one, a cut sequence, an overlong form, a UTF-16 surrogate, a value past
// U+10FFFF. `pos` must lie inside `text`.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& out) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;

// Where and how a text first stops being UTF-8.
enum class Utf8Fault {
  BadLead,      // a byte that begins no sequence
  Cut,          // a sequence that the end of the text cuts short
  BadSequence,  // a sequence with a wrong continuation, overlong, a surrogate or past U+10FFFF
};
struct Utf8Problem {
  std::size_t position = 0;  // of the sequence's first byte
  Utf8Fault fault = Utf8Fault::BadLead;
};
std::optional<Utf8Problem> find_utf8_problem(std::string_view text) noexcept;

// Unicode's White_Space property: the ASCII spaces and controls \t to \r,
// the information separators U+001C to U+001F, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_space(char32_t code_point) noexcept;

// The byte length of the white-space character at `pos`, or 0.
std::size_t unicode_space_length(std::string_view text, std::size_t pos) noexcept;

// `text` without Unicode white space at either end. Bytes that are not
// UTF-8 are kept, never stepped over.
std::string_view trim_space(std::string_view text) noexcept;

}  // namespace base

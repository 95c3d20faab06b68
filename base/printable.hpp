// The printable form of a text: how a text of unknown origin (a PDF's
// words, a font's name, a folder entry) is shown on one line that a reader
// can trust, and how such a text is taken apart into its characters.
//
// Any bytes are accepted. Nothing here throws but std::bad_alloc.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The text's characters in order, each as its bytes: a UTF-8 character of
// one to four bytes, or a single byte that does not begin one (a byte that
// is not UTF-8, an overlong form, a surrogate, a cut sequence).
std::vector<std::string_view> characters_of(std::string_view text);

// The text in quotes: single quotes unless the text holds a single quote and
// no double quote. The chosen quote and the backslash are escaped with a
// backslash; line feed, carriage return and tab as \n, \r, \t; other
// control, separator, format, surrogate and private-use characters as \xNN,
// \uNNNN or \UNNNNNNNN; bytes that are not UTF-8 as \xNN. Every other
// character stays as it is. The result is one line of UTF-8 text.
std::string printable(std::string_view text);

// The names in ascending code point order, each in its printable form,
// separated by ", " inside square brackets: "['a', 'b']"; no names give "[]".
std::string printable_list(const std::set<std::string>& names);

}  // namespace base

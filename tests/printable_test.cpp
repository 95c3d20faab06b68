/*
 * Checks how text and raw bytes are turned into a one-line quoted form, how a list of them is
 * ordered, and how a string is cut into characters when some of its bytes are not valid UTF-8.
 */
#include "base/printable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace desktop {
namespace {

// Single quotes are the default; a lone ' inside switches to double quotes, and only when both
// kinds occur is the ' escaped. Bytes that are not UTF-8 are escaped one by one.
TEST(PrintableTest, QuotesAndEscapesLikeAReaderExpects) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "''"},
      {"ĞÜŞ ığ", "'ĞÜŞ ığ'"},
      {"a\nb\tc\r", "'a\\nb\\tc\\r'"},
      {"it's", "\"it's\""},
      {"'\"", "'\\'\"'"},
      {"a\\b", "'a\\\\b'"},
      {"\x01\x7f\u00a0\u00ad\u200b\ufeff", "'\\x01\\x7f\\xa0\\xad\\u200b\\ufeff'"},
      {"\xff\xc4", "'\\xff\\xc4'"},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(base::printable(c.text), c.expected);
}

TEST(PrintableTest, ListFormSortsByCodePoint) {
  EXPECT_EQ(base::printable_list({}), "[]");
  EXPECT_EQ(base::printable_list({"/Ş", "/Z", "/AAAAAA+DejaVuSans"}), "['/AAAAAA+DejaVuSans', '/Z', '/Ş']");
}

TEST(PrintableTest, CharactersAreWholeUtf8SequencesOrSingleBytes) {
  struct Case {
    std::string text;
    std::vector<std::string_view> expected;
  } cases[] = {
      {"", {}},
      {"aĞ €\xf0\x9f\x93\x84", {"a", "Ğ", " ", "€", "\xf0\x9f\x93\x84"}},
      {"\xff\xe2\x82", {"\xff", "\xe2", "\x82"}},          // not UTF-8, then a cut sequence
      {"\xc0\xaf\xed\xa0\x80", {"\xc0", "\xaf", "\xed", "\xa0", "\x80"}},  // overlong, surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(base::characters_of(c.text), c.expected) << base::printable(c.text);
}

}  // namespace
}  // namespace desktop

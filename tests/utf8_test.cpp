#include "base/utf8.hpp"

#include "base/console.hpp"
#include "base/console_internal.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace base {
namespace {

TEST(Utf8Test, TrimSpaceAndValidation) {
  EXPECT_EQ(trim_space("\xC2\xA0\xE3\x80\x80 1.4 \xE2\x80\xA8"), "1.4");  // no-break, ideographic, line separator
  EXPECT_EQ(trim_space(" \xFF "), "\xFF");  // broken bytes are kept, not stepped over
  EXPECT_EQ(trim_space("\xE2\x80"), "\xE2\x80");
  EXPECT_EQ(trim_space(""), "");
  EXPECT_TRUE(is_valid_utf8("çalışma \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

TEST(Utf8Test, FirstProblemNamesItsPlaceAndKind) {
  struct Case {
    std::string_view text;
    std::size_t position;
    Utf8Fault fault;
  };
  const Case cases[] = {
      {"ab\x80", 2, Utf8Fault::BadLead},
      {"\xC1\xBF", 0, Utf8Fault::BadLead},               // overlong two-byte lead
      {"ğ\xE2\x82", 2, Utf8Fault::Cut},
      {"x\xE0\x80\x80", 1, Utf8Fault::BadSequence},      // overlong three-byte form
      {"\xED\xA0\x80", 0, Utf8Fault::BadSequence},       // surrogate
      {"\xF4\x90\x80\x80", 0, Utf8Fault::BadSequence},   // past U+10FFFF
      {"\xC3\x28", 0, Utf8Fault::BadSequence},           // continuation missing
  };
  for (const Case& c : cases) {
    const auto problem = find_utf8_problem(c.text);
    ASSERT_TRUE(problem) << c.position;
    EXPECT_EQ(problem->position, c.position);
    EXPECT_EQ(problem->fault, c.fault) << c.position;
  }
  EXPECT_FALSE(find_utf8_problem("Öğretmen \xF0\x9F\x98\x80"));
}

TEST(Utf8Test, SpaceLengthCountsWholeCharacters) {
  EXPECT_EQ(unicode_space_length("a b", 1), 1u);
  EXPECT_EQ(unicode_space_length("\xE3\x80\x80", 0), 3u);
  EXPECT_EQ(unicode_space_length("\xC2\xA0", 0), 2u);
  EXPECT_EQ(unicode_space_length("\xC2", 0), 0u);  // cut
  EXPECT_EQ(unicode_space_length("ş", 0), 0u);
}

// The console writer holds back a letter cut at the end of a piece, so that
// a console never receives half of one.
TEST(Utf8Test, WholePrefixLeavesOutOnlyASequenceCutAtTheEnd) {
  struct Case {
    std::string_view text;
    std::size_t whole;
  };
  const Case cases[] = {
      {"", 0},
      {"klasör", 7},
      {"klas\xC3", 4},                  // ö cut after its lead
      {"a\xE2\x82", 1},                 // € cut after two of three
      {"a\xE2\x82\xAC", 4},             // € whole
      {"a\xF0\x9F\x98", 1},             // four-byte sequence cut after three
      {"a\xF0\x9F\x98\x80", 5},
      {"a\x80", 2},                      // a stray continuation byte is no cut
      {"ab\xFF", 3},                     // nor a byte that leads nothing
  };
  for (const Case& c : cases) EXPECT_EQ(detail::whole_utf8_prefix(c.text), c.whole) << c.text;
}

}  // namespace
}  // namespace base

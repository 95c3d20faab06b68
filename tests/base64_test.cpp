/*
 * Checks base64_encode and base64_decode against the RFC 4648 vectors, all 256 byte values and a
 * list of malformed texts, under both alphabets. The encoder takes bytes and pads its output
 * unless told not to; the decoder returns an optional, which is empty when the text is refused.
 * Two helpers turn strings into bytes and decoded bytes back into strings, so that expectations
 * can be written as literals.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using base::Base64Alphabet;
using base::base64_decode;
using base::base64_encode;

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A refusal stays std::nullopt, which keeps it apart from valid text that holds no bytes: "" gives
// an empty string.
std::optional<std::string> decoded_text(const std::string& text, Base64Alphabet alphabet) {
  const auto decoded = base64_decode(text, alphabet);
  if (!decoded) return std::nullopt;
  return std::string(decoded->begin(), decoded->end());
}

// RFC 4648, section 10. None of its texts uses the two characters in which
// the alphabets differ, so each holds in both.
const struct {
  std::string raw;
  std::string padded;
  std::string unpadded;
} RFC4648_VECTORS[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
};

TEST(Base64Test, Rfc4648VectorsInBothAlphabets) {
  for (const auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
    for (const auto& v : RFC4648_VECTORS) {
      SCOPED_TRACE(v.padded);
      EXPECT_EQ(base64_encode(bytes(v.raw), alphabet), v.padded);
      EXPECT_EQ(base64_encode(bytes(v.raw), alphabet, /*padded=*/false), v.unpadded);
      // Only the padded form is read back, since the decoder refuses "Zg" where "Zg==" is due.
      EXPECT_EQ(decoded_text(v.padded, alphabet), v.raw);
    }
  }
}

TEST(Base64Test, TheAlphabetsDifferInTheirLastTwoCharacters) {
  // The bits of fb ff bf split into 62, 63, 62, 63, hence "+/+/". The last byte, fe, gives 63 and
  // then 32, its two remaining bits above four zeros, hence "/g==".
  const std::string raw = "\xfb\xff\xbf\xfe";
  EXPECT_EQ(base64_encode(bytes(raw), Base64Alphabet::Standard), "+/+//g==");
  EXPECT_EQ(base64_encode(bytes(raw), Base64Alphabet::UrlSafe), "-_-__g==");
  EXPECT_EQ(base64_encode(bytes(raw), Base64Alphabet::UrlSafe, /*padded=*/false), "-_-__g");
  EXPECT_EQ(decoded_text("+/+//g==", Base64Alphabet::Standard), raw);
  EXPECT_EQ(decoded_text("-_-__g==", Base64Alphabet::UrlSafe), raw);
  // Each alphabet refuses the other's two characters.
  EXPECT_EQ(decoded_text("-_-__g==", Base64Alphabet::Standard), std::nullopt);
  EXPECT_EQ(decoded_text("+/+//g==", Base64Alphabet::UrlSafe), std::nullopt);
}

TEST(Base64Test, EveryByteValueSurvivesTheRoundTrip) {
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  for (const auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
    // Sizes 0 to 3 and 31 to 33 cover every remainder by three, so both pad lengths and none
    // occur; only 256 reaches every byte value.
    for (std::size_t size : {0u, 1u, 2u, 3u, 31u, 32u, 33u, 256u}) {
      const std::vector<std::uint8_t> data(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_EQ(base64_decode(base64_encode(data, alphabet), alphabet), data) << size;
    }
  }
}

// Only the spelling the encoder writes is read: anything else could carry
// other bytes, or the same bytes in a second form.
TEST(Base64Test, DecodingRefusesEverySpellingButTheCanonicalOne) {
  // The NUL row needs a std::string of given length, as a char pointer would end at "Zm9". In the
  // set-bits rows the last letter carries bits that belong to no byte: g is 100000 and h is
  // 100001, so "Zh==" would otherwise decode to the same "f" as "Zg==".
  const struct {
    const char* name;
    std::string text;
  } refused[] = {
      {"padding missing", "Zg"},
      {"padding short", "Zg="},
      {"padding too long", "Zm9v="},
      {"three padding characters", "Z==="},
      {"padding alone", "===="},
      {"padding first", "=Zm9"},
      {"padding inside", "Zm=v"},
      {"data after padding", "Zg==Zg=="},
      {"one character", "Z"},
      {"length not a multiple of four", "Zm9vY"},
      {"space inside", "Zm 9v"},
      {"line break at the end", "Zm9v\n"},
      {"line break inside", "Zm9v\nYmFy"},
      {"carriage return", "Zm9v\r"},
      {"tab", "\tZm9v"},
      {"NUL byte", std::string("Zm9\0", 4)},
      {"non-ASCII byte", "Zm9\xc3"},
      {"punctuation", "Zm9*"},
      {"set bits below one byte", "Zh=="},
      {"set bits below two bytes", "Zm9="},
      {"lowest bit set below one byte", "ZB=="},
      {"lowest bit set below two bytes", "Zm+="},
  };
  for (const auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
    for (const auto& c : refused) EXPECT_EQ(base64_decode(c.text, alphabet), std::nullopt) << c.name;
  }
  // The same set bits spelt with the URL-safe letter.
  EXPECT_EQ(decoded_text("Zm-=", Base64Alphabet::UrlSafe), std::nullopt);
}

}  // namespace

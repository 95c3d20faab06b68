/*
 * Converts between bytes and Base64 text by packing three bytes, or four 6-bit values, into one
 * 24-bit group. Both directions share one pair of character tables, so text decodes only with the
 * alphabet it was encoded in wherever the last two characters occur. The decoder gives no value on
 * bad input and drops the bytes gathered so far.
 */
#include "base/base64.hpp"

namespace base {

namespace {

const char* characters(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::Standard
             ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

// The ranges follow the table's order; only entries 62 and 63 differ between the alphabets.
int value_of(char c, Base64Alphabet alphabet) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  const char* table = characters(alphabet);
  if (c == table[62]) return 62;
  if (c == table[63]) return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> data, Base64Alphabet alphabet, bool padded) {
  const char* table = characters(alphabet);
  std::string out;
  // Rounds up to whole groups: 32 bytes give 34 / 3 * 4 = 44 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Adding to i, not subtracting from the size, keeps inputs under three bytes from wrapping
  // around.
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += table[(n >> 6) & 63];
    out += table[n & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest == 0) return out;
  std::uint32_t n = std::uint32_t{data[i]} << 16;
  if (rest == 2) n |= std::uint32_t{data[i + 1]} << 8;
  out += table[(n >> 18) & 63];
  out += table[(n >> 12) & 63];
  if (rest == 2) out += table[(n >> 6) & 63];
  if (padded) out.append(3 - rest, '=');
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Alphabet alphabet) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    // Only the last group may be short; "====" still fails, as its first two places count as data.
    const std::size_t data_chars = i + 4 == text.size() ? 4 - pad : 4;
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int v = 0;
      if (j < data_chars) {
        v = value_of(text[i + j], alphabet);
        if (v < 0) return std::nullopt;  // "=" inside the text lands here too
      }
      // Padding shifts in zeros, so the bytes keep their positions in the group.
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (data_chars >= 3) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (data_chars == 4) out.push_back(static_cast<std::uint8_t>(n));
    // "QQ==" gives 0x410000 and passes; "QR==" gives 0x411000 and is refused.
    if ((data_chars == 2 && (n & 0xFFFF) != 0) || (data_chars == 3 && (n & 0xFF) != 0)) {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace base

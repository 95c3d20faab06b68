#include "base/printable.hpp"

#include <cstdio>

namespace base {

namespace {

// One decoded character: its code point and its bytes, or a lone byte that
// is not UTF-8 (code point -1).
struct Char {
  long code;
  std::string_view bytes;
};

// Decodes the UTF-8 character at `i`; never reads past the end.
Char next_char(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  long code = 0;
  if (lead < 0x80) return {lead, text.substr(i, 1)};
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
  else return {-1, text.substr(i, 1)};
  if (text.size() - i < length) return {-1, text.substr(i, 1)};
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return {-1, text.substr(i, 1)};
    code = (code << 6) | (c & 0x3F);
  }
  const long minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {-1, text.substr(i, 1)};
  return {code, text.substr(i, length)};
}

// Characters a reader cannot see or that would break the line: controls,
// separators other than the plain space, format characters, surrogates and
// private-use characters.
bool invisible(long c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return true;
  if ((c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x180E) return true;
  if (c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)) return true;
  if ((c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF) return true;
  if ((c >= 0xD800 && c <= 0xF8FF) || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0xFFFE || c == 0xFFFF) return true;
  if (c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F) || c >= 0xF0000) return true;
  return false;
}

std::string hex_escape(long code) {
  char buffer[16];
  if (code <= 0xFF) std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(code));
  else if (code <= 0xFFFF) std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(code));
  else std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(code));
  return buffer;
}

}  // namespace

std::vector<std::string_view> characters_of(std::string_view text) {
  std::vector<std::string_view> characters;
  for (std::size_t i = 0; i < text.size();) {
    characters.push_back(next_char(text, i).bytes);
    i += characters.back().size();
  }
  return characters;
}

std::string printable(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, quote);
  for (std::size_t i = 0; i < text.size();) {
    const Char c = next_char(text, i);
    i += c.bytes.size();
    if (c.code < 0) {
      out += hex_escape(static_cast<unsigned char>(c.bytes[0]));
    } else if (c.code == '\\' || c.code == quote) {
      out += '\\';
      out += static_cast<char>(c.code);
    } else if (c.code == '\n') {
      out += "\\n";
    } else if (c.code == '\r') {
      out += "\\r";
    } else if (c.code == '\t') {
      out += "\\t";
    } else if (invisible(c.code)) {
      out += hex_escape(c.code);
    } else {
      out += c.bytes;
    }
  }
  out += quote;
  return out;
}

std::string printable_list(const std::set<std::string>& names) {
  // std::set orders bytes as unsigned values, which for UTF-8 is code point order.
  std::string out = "[";
  for (const std::string& name : names) {
    if (out.size() > 1) out += ", ";
    out += printable(name);
  }
  return out + "]";
}

}  // namespace base

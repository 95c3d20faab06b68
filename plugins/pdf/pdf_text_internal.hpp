// The reader's parts that only its own source, its tests and its fuzzer reach:
// the CMap reader and the encodings of simple fonts.
#pragma once

#include "plugins/pdf/pdf_text.hpp"

namespace pdf_text {

namespace detail {

// A font's /ToUnicode CMap: how its string bytes split into character codes
// and the text each code stands for.
class ToUnicode {
 public:
  // Reads the bfchar and bfrange sections and the code space ranges. Faults
  // in the CMap leave out what they touch; they never throw.
  static ToUnicode parse(std::string_view cmap);

  // One code taken from the front of `bytes`: its value and length (1 to 4).
  // Without code space ranges every code is `default_length` bytes long.
  struct Code {
    std::uint32_t value;
    int length;
  };
  Code next_code(std::string_view bytes, int default_length) const;

  // The UTF-8 text of `code`, or nullptr when the CMap does not map it.
  const std::string* text(std::uint32_t code) const;

  bool has_code_space() const { return !code_space_.empty(); }

 private:
  struct Range {
    int length;
    std::uint32_t low;
    std::uint32_t high;
  };
  std::vector<Range> code_space_;
  std::map<std::uint32_t, std::string> texts_;
};

// UTF-16BE (with surrogate pairs) to UTF-8; an unpaired surrogate becomes
// U+FFFD.
std::string utf16be_to_utf8(std::string_view bytes);

// The text of one byte of a simple font without /ToUnicode, after its base
// encoding ("/WinAnsiEncoding", "/StandardEncoding", "/MacRomanEncoding" or
// empty for the standard one) and the glyph names of its /Differences.
std::string simple_font_text(unsigned char code, std::string_view base_encoding,
                             const std::map<int, std::string>& differences);

}  // namespace detail

}  // namespace pdf_text

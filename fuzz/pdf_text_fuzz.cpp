// The PDF reader meets whatever file the smoke test is pointed at: any bytes
// at all. It either gives UTF-8 text and font names or throws
// std::runtime_error; it never crashes, hangs or throws anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plugins/pdf/pdf_text.hpp"
#include "plugins/pdf/pdf_text_internal.hpp"

namespace {

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The CMap parser on its own, with the input as a CMap.
  const auto map = pdf_text::detail::ToUnicode::parse(bytes);
  std::string_view rest = bytes.substr(0, 64);
  while (!rest.empty()) {
    const auto code = map.next_code(rest, 2);
    if (code.length < 1 || static_cast<std::size_t>(code.length) > rest.size()) std::abort();
    if (const std::string* text = map.text(code.value); text && !valid_utf8(*text)) std::abort();
    rest.remove_prefix(static_cast<std::size_t>(code.length));
  }
  if (!valid_utf8(pdf_text::detail::utf16be_to_utf8(bytes))) std::abort();

  // The whole reader, with the input as a PDF.
  try {
    if (!valid_utf8(pdf_text::first_page_text(bytes))) std::abort();
    for (const std::string& name : pdf_text::first_page_fonts(bytes)) {
      if (name.empty() || name.front() != '/') std::abort();
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}

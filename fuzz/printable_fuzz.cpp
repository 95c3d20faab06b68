// PDF text and font names come from the rendered file, and font folder
// entries from the disk: any bytes at all. Their printable form must stay
// one quoted line of UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "base/printable.hpp"
#include "rthook/rthook_ox.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string shown = base::printable(text);
  if (shown.size() < 2 || shown.front() != shown.back()) std::abort();
  if (shown.front() != '\'' && shown.front() != '"') std::abort();
  if (rthook_ox::utf8_problem(shown)) std::abort();
  for (char c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }

  const std::string listed = base::printable_list({text, text + "x"});
  if (listed.front() != '[' || listed.back() != ']') std::abort();
  return 0;
}

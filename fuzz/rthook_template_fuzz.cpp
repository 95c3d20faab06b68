// The hook reads outside bytes: the fontconfig template of the install
// folder and folder lists from the environment. Whatever they hold, filling
// must either refuse non-UTF-8 text or give UTF-8 text with only the chosen
// line ends, and splitting a folder list must never fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "desktop/plugin_library.hpp"
#include "desktop/plugin_library_internal.hpp"
#include "rthook/rthook_ox.hpp"
#include "rthook/rthook_ox_internal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const bool valid = !rthook_ox::utf8_problem(bytes).has_value();
  try {
    const std::string filled = rthook_ox::detail::fill_template(bytes, "C:/Kurum &amp; Okul/fonts", "C:/c/fontconfig", "\r\n");
    if (!valid) std::abort();
    if (rthook_ox::utf8_problem(filled)) std::abort();
    for (std::size_t i = 0; i < filled.size(); ++i) {
      if (filled[i] == '\r' && (i + 1 == filled.size() || filled[i + 1] != '\n')) std::abort();
      if (filled[i] == '\n' && (i == 0 || filled[i - 1] != '\r')) std::abort();
    }
  } catch (const std::invalid_argument&) {
    if (valid) std::abort();
  }

  const std::string escaped = rthook_ox::detail::conf_path(std::string(bytes), '\\');
  if (escaped.find('<') != std::string::npos || escaped.find('>') != std::string::npos ||
      escaped.find('\\') != std::string::npos) {
    std::abort();
  }

  for (const auto& dir : desktop::detail::dll_dirs(std::string(bytes))) {
    if (dir.empty()) std::abort();
  }
  return 0;
}

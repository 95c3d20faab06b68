// The fontconfig diagnosis the PDF smoke test writes when the PDF was not
// set in the shipped font: the variables that steer fontconfig, the start of
// the fonts.conf they name, and the shipped font folder's entries. Every line
// goes through giris::write_line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>

namespace giris {

// How much of fonts.conf the diagnosis shows, in characters.
inline constexpr std::size_t CONF_EXCERPT_CHARS = 400;

// "fonts.conf" that is not UTF-8 text.
class TextDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the fontconfig diagnosis lines; `resource_root` empty means the
// running program's resource root. Throws TextDecodeError when fonts.conf
// is not UTF-8; a file-system error while reading it becomes a line.
void fontconfig_teshisi(const std::filesystem::path& resource_root = {});

}  // namespace giris

// The fontconfig_diagnosis module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "giris/fontconfig_diagnosis.hpp"

namespace giris {

namespace detail {
// Writes the fontconfig diagnosis lines; `resource_root` empty means the
// running program's resource root. Throws TextDecodeError when fonts.conf
// is not UTF-8; a file-system error while reading it becomes a line.
void fontconfig_teshisi(const std::filesystem::path& resource_root = {});
}  // namespace detail

}  // namespace giris

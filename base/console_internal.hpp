// The console module's steps that only its own sources and its tests use.
#pragma once

#include "base/console.hpp"

namespace base {

namespace detail {
// The length of the longest prefix of `text` that ends with a whole UTF-8
// sequence (a sequence cut at the end is left out). Exposed for tests.
std::size_t whole_utf8_prefix(std::string_view text);
}  // namespace detail

}  // namespace base

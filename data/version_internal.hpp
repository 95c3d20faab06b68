// The version module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "data/version.hpp"

namespace data {

namespace detail {
std::vector<PrereleaseIdentifier> prerelease_key(std::string_view pre);
}  // namespace detail

}  // namespace data

// The paths module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "data/paths.hpp"

namespace data {

namespace detail {
// Private helpers, exposed for tests.
std::filesystem::path under(const base::Environ* env, const std::string& key,
                             const std::filesystem::path& fallback);
}  // namespace detail

}  // namespace data

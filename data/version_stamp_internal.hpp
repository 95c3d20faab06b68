// The version_stamp module's declarations that only its own sources and its tests
// use: steps and texts the tests drive one by one. Not part of its interface.
#pragma once

#include "data/version_stamp.hpp"

namespace data {

namespace detail {
// The stamp's exact bytes for `app_version` written at `now` (local time with
// its UTC offset) with the given line end.
std::string stamp_text(const std::string& app_version, std::time_t now, std::string_view line_end);
}  // namespace detail

}  // namespace data

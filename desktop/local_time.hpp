// Local calendar time, which the C library spells differently per platform.
#pragma once

#include <ctime>

namespace desktop {

// The broken-down local time of `when`.
std::tm local_tm(std::time_t when);

// The offset of local time from UTC at `when`, in minutes east of UTC.
int utc_offset_minutes(std::time_t when);

}  // namespace desktop

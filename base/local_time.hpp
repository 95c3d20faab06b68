// Local calendar time, which the C library spells differently per platform.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace base {

// The broken-down local time of `when`.
std::tm local_tm(std::time_t when);

// The offset of local time from UTC at `when`, in minutes east of UTC.
int utc_offset_minutes(std::time_t when);

using Date = std::chrono::year_month_day;

// "YYYY-MM-DD".
std::string iso_date(const Date& date);

// The local calendar date of the running system.
Date local_today();

}  // namespace base

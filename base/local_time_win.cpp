#include "base/local_time.hpp"

namespace base {

std::tm local_tm(std::time_t when) {
  std::tm out{};
  ::localtime_s(&out, &when);
  return out;
}

int utc_offset_minutes(std::time_t when) {
  std::tm local{};
  std::tm utc{};
  ::localtime_s(&local, &when);
  ::gmtime_s(&utc, &when);
  // Both broken-down times read back as if local; their difference is the offset.
  local.tm_isdst = 0;
  utc.tm_isdst = 0;
  return static_cast<int>(std::difftime(std::mktime(&local), std::mktime(&utc)) / 60);
}

}  // namespace base

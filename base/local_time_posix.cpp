#include "base/local_time.hpp"

namespace base {

std::tm local_tm(std::time_t when) {
  std::tm out{};
  ::localtime_r(&when, &out);
  return out;
}

int utc_offset_minutes(std::time_t when) {
  std::tm local = local_tm(when);
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace base

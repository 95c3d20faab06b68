#include "base/local_time.hpp"

#include <cstdio>

namespace base {

std::string iso_date(const Date& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

Date local_today() {
  const std::tm now = local_tm(std::time(nullptr));
  return Date{std::chrono::year{now.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(now.tm_mon + 1)},
              std::chrono::day{static_cast<unsigned>(now.tm_mday)}};
}

}  // namespace base

#include "backend/records/calendar.hpp"

#include <cstdio>
#include <mutex>

namespace records {

namespace chr = std::chrono;

namespace {

std::mutex& today_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<Date()>& today_source() {
  static std::function<Date()> source;
  return source;
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::optional<Date> parse_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!all_digits(y) || !all_digits(m) || !all_digits(d)) return std::nullopt;
  const Date date{chr::year{number(y)}, chr::month{static_cast<unsigned>(number(m))},
                  chr::day{static_cast<unsigned>(number(d))}};
  if (!date.ok() || number(y) < 1900) return std::nullopt;
  return date;
}

std::string date_text(const Date& date) { return base::iso_date(date); }

std::string shown_date(std::string_view iso) {
  const std::optional<Date> date = parse_date(iso);
  return date ? display_date(*date) : std::string(iso);
}

Date today() {
  std::lock_guard lock(today_mutex());
  return today_source() ? today_source()() : base::local_today();
}

void set_today(std::function<Date()> source) {
  std::lock_guard lock(today_mutex());
  today_source() = std::move(source);
}

std::string display_date(const Date& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u.%02u.%04d", static_cast<unsigned>(date.day()),
                static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
  return text;
}

std::optional<std::string> too_early_refusal(const Date& date) {
  constexpr Date earliest{chr::year{2000}, chr::January, chr::day{1}};
  if (chr::sys_days{date} >= chr::sys_days{earliest}) return std::nullopt;
  return "Tarih " + display_date(earliest) + " tarihinden önce olamaz.";
}

std::vector<NationalDay> fixed_national_days(int year) {
  const chr::year y{year};
  std::vector<NationalDay> days{
      {Date{y, chr::January, chr::day{1}}, "Yılbaşı", false},
      {Date{y, chr::April, chr::day{23}}, "Ulusal Egemenlik ve Çocuk Bayramı", false},
      {Date{y, chr::May, chr::day{1}}, "Emek ve Dayanışma Günü", false},
      {Date{y, chr::May, chr::day{19}}, "Atatürk'ü Anma, Gençlik ve Spor Bayramı", false},
  };
  // A national day since it was added to the law on national holidays in 2017.
  if (year >= 2017) days.push_back({Date{y, chr::July, chr::day{15}}, "Demokrasi ve Millî Birlik Günü", false});
  days.push_back({Date{y, chr::August, chr::day{30}}, "Zafer Bayramı", false});
  days.push_back({Date{y, chr::October, chr::day{28}}, "Cumhuriyet Bayramı arifesi", true});
  days.push_back({Date{y, chr::October, chr::day{29}}, "Cumhuriyet Bayramı", false});
  return days;
}

namespace {

bool fixed_holiday(const Date& date) {
  const unsigned m = static_cast<unsigned>(date.month()), d = static_cast<unsigned>(date.day());
  switch (m) {
    case 1: return d == 1;
    case 4: return d == 23;
    case 5: return d == 1 || d == 19;
    case 7: return d == 15 && static_cast<int>(date.year()) >= 2017;
    case 8: return d == 30;
    case 10: return d == 29;
    default: return false;
  }
}

}  // namespace

bool is_business_day(const Date& date, const Calendar& calendar) {
  const chr::sys_days day{date};
  const chr::weekday weekday{day};
  if (weekday == chr::Saturday || weekday == chr::Sunday) return false;
  return !fixed_holiday(date) && !calendar.closed.contains(day);
}

bool is_school_day(const Date& date, const Calendar& calendar) {
  return is_business_day(date, calendar) && !calendar.no_lessons.contains(chr::sys_days{date});
}

SchoolDaySpan school_days_from(const Date& from, int n, const Calendar& calendar) {
  chr::sys_days day{from};
  while (!is_school_day(Date{day}, calendar)) day += chr::days{1};
  const Date first{day};
  for (int counted = 1; counted < n;) {
    day += chr::days{1};
    if (is_school_day(Date{day}, calendar)) ++counted;
  }
  return SchoolDaySpan{first, Date{day}};
}

bool is_half_day(const Date& date, const Calendar& calendar) {
  return (date.month() == chr::October && date.day() == chr::day{28}) ||
         calendar.half_days.contains(chr::sys_days{date});
}

Date add_business_days(const Date& from, int n, const Calendar& calendar) {
  chr::sys_days day{from};
  int counted = 0;
  while (counted < n) {
    day += chr::days{1};
    if (is_business_day(Date{day}, calendar)) ++counted;
  }
  return Date{day};
}

Date deadline_after(const Date& from, int n, const Calendar& calendar) {
  Date due = add_business_days(from, n, calendar);
  while (is_half_day(due, calendar)) due = add_business_days(due, 1, calendar);
  return due;
}

int business_days_left(const Date& from, const Date& due, const Calendar& calendar) {
  int left = 0;
  for (chr::sys_days day = chr::sys_days{from} + chr::days{1}; day <= chr::sys_days{due}; day += chr::days{1}) {
    if (is_business_day(Date{day}, calendar)) ++left;
  }
  return left;
}

std::optional<YearRange> academic_year(std::string_view text) {
  if (text.size() != 9 || text[4] != '-') return std::nullopt;
  const auto a = text.substr(0, 4), b = text.substr(5, 4);
  if (!all_digits(a) || !all_digits(b) || number(b) != number(a) + 1 || number(a) < 1900) return std::nullopt;
  return YearRange{Date{chr::year{number(a)}, chr::September, chr::day{1}},
                   Date{chr::year{number(b)}, chr::August, chr::day{31}}};
}

std::string academic_year_of(const Date& date) {
  const int year = static_cast<int>(date.year());
  const int first = date.month() >= chr::September ? year : year - 1;
  // Room for any two ints, so the compiler can prove nothing is cut.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%04d", first, first + 1);
  return text;
}

}  // namespace records

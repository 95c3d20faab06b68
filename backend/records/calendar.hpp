// Dates of the records: "YYYY-MM-DD" text, today's date (which tests and
// benchmarks may fix), academic years and business days.
//
// A business day is Monday to Friday and not a day off: a fixed national
// holiday (by rule, here), a bayram day or one of the school's "tatil" days
// (both data, in a Calendar). "N business days after D" is the Nth business
// day strictly after D. A half day (an arife, the afternoon of 28 Ekim) is a
// business day in the count, but a deadline never ends on one: it moves to
// the next full business day.
//
// Thread-safe; set_today is meant for start-up and tests.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/local_time.hpp"

namespace records {

using Date = std::chrono::year_month_day;
using Holidays = std::set<std::chrono::sys_days>;

// A valid calendar date in exactly the form "YYYY-MM-DD", else no value.
std::optional<Date> parse_date(std::string_view text);
std::string date_text(const Date& date);
// How a person reads a stored "YYYY-MM-DD": "08.12.2026". Text that is no
// such date is given back as it is.
std::string shown_date(std::string_view iso);

// Today's local date, or the fixed one after set_today(f) (f absent: local).
Date today();
void set_today(std::function<Date()> source);

// "dd.mm.yyyy", the form a person reads.
std::string display_date(const Date& date);

// A step that happened (an incident, a defence, a meeting, a notification...)
// is never dated before 01.01.2000: an earlier date is a slip of the keyboard
// (1926 for 2026), not a school record. The refusal's Turkish text, or none.
std::optional<std::string> too_early_refusal(const Date& date);

// The days that change a count besides weekends and the fixed national days.
struct Calendar {
  Holidays closed;      // bayram days and the school's "tatil" days
  Holidays half_days;   // arife days (28 Ekim is added by rule)
  Holidays no_lessons;  // the school's "ders yok" days: business days without lessons
};

// A fixed national day of `year` with its name; 28 Ekim is a half day.
struct NationalDay {
  Date day;
  std::string name;
  bool half_day = false;
};
std::vector<NationalDay> fixed_national_days(int year);

bool is_business_day(const Date& date, const Calendar& calendar);
bool is_half_day(const Date& date, const Calendar& calendar);
// The Nth business day strictly after `from` (n >= 1); half days count.
Date add_business_days(const Date& from, int n, const Calendar& calendar);
// A deadline of n business days after `from`: the Nth business day, moved
// on to the next full business day while it falls on a half day.
Date deadline_after(const Date& from, int n, const Calendar& calendar);
// Business days after `from` up to and including `due`; 0 when from >= due.
int business_days_left(const Date& from, const Date& due, const Calendar& calendar);

// A school day: a business day with lessons (not a "ders yok" day). A half
// day has lessons in the morning and is one.
bool is_school_day(const Date& date, const Calendar& calendar);
// The days of a suspension of n school days (n >= 1) starting on `from`,
// or on the first school day after it when `from` is none.
struct SchoolDaySpan {
  Date first;
  Date last;
};
SchoolDaySpan school_days_from(const Date& from, int n, const Calendar& calendar);

// "2026-2027" -> [2026-09-01, 2027-08-31]; no value for another form or for
// years that do not follow each other.
struct YearRange {
  Date first;
  Date last;
};
std::optional<YearRange> academic_year(std::string_view text);
// The academic year a date falls in ("2026-2027" for 2026-12-15).
std::string academic_year_of(const Date& date);

}  // namespace records

// Business days, academic years and the Turkish folding that search uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <set>
#include <string>
#include <utility>

#include "backend/records/calendar.hpp"
#include "backend/records/turkish_text.hpp"
#include "tests/support/counted_by_hand.hpp"

namespace records {
namespace {

Date day(const char* text) { return *parse_date(text); }

Calendar holidays(std::initializer_list<const char*> days) {
  Calendar out;
  for (const char* text : days) out.closed.insert(std::chrono::sys_days{day(text)});
  return out;
}

TEST(ShownDateTest, StoredDatesReadDayMonthYearAndOtherTextStaysAsItIs) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-12-08", "08.12.2026"}, {"2028-02-29", "29.02.2028"}, {"2027-02-29", "2027-02-29"}, {"", ""},
      {"08.12.2026", "08.12.2026"}};
  for (const auto& [stored, shown] : cases) EXPECT_EQ(shown_date(stored), shown) << stored;
}

TEST(BusinessDaysTest, CountsStrictlyAfterTheDaySkippingWeekendsAndHolidays) {
  struct Case {
    const char* from;
    int n;
    Calendar holidays;
    const char* expected;
  } cases[] = {
      {"2026-11-16", 3, {}, "2026-11-19"},                              // Monday, within the week
      {"2026-11-20", 1, {}, "2026-11-23"},                              // Friday to Monday
      {"2026-11-21", 1, {}, "2026-11-23"},                              // from a Saturday
      {"2026-11-20", 5, {}, "2026-11-27"},                              // over a weekend
      {"2026-10-27", 3, holidays({"2026-10-29"}), "2026-11-02"},        // a holiday on Thursday
      {"2026-12-29", 5, holidays({"2027-01-01"}), "2027-01-06"},        // the year's end and New Year's Day
      {"2026-12-31", 1, holidays({"2027-01-01"}), "2027-01-04"},        // holiday then weekend
      {"2027-01-18", 5, holidays({"2027-01-19", "2027-01-20", "2027-01-21", "2027-01-22"}), "2027-01-29"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date_text(add_business_days(day(c.from), c.n, c.holidays)), c.expected) << c.from << " + " << c.n;
  }
}

TEST(BusinessDaysTest, DaysLeftRunFromTomorrowToTheDeadlineInclusive) {
  struct Case {
    const char* today;
    const char* due;
    Calendar holidays;
    int expected;
  } cases[] = {
      {"2026-11-20", "2026-11-27", {}, 5},
      {"2026-11-26", "2026-11-27", {}, 1},
      {"2026-11-27", "2026-11-27", {}, 0},  // the deadline itself
      {"2026-11-30", "2026-11-27", {}, 0},  // passed
      {"2026-11-21", "2026-11-23", {}, 1},  // Saturday to Monday
      {"2026-12-30", "2027-01-04", holidays({"2027-01-01"}), 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(business_days_left(day(c.today), day(c.due), c.holidays), c.expected) << c.today << " -> " << c.due;
  }
}

// A count written out by hand for the deadline checks: the days off and the
// half days are listed here as text, not taken from the product.
std::string counted_by_hand(const char* from, int n, std::set<std::string> off, std::set<std::string> half) {
  return testsupport::counted_by_hand(from, n, off, half);
}

TEST(DeadlineTest, NationalDaysAndHalfDaysMoveTheDeadline) {
  // The bayram days come from their table in the database; here two of them.
  Calendar calendar;
  for (const char* d : {"2026-05-27", "2026-05-28", "2026-05-29", "2026-03-20"}) {
    calendar.closed.insert(std::chrono::sys_days{day(d)});
  }
  for (const char* d : {"2026-05-26", "2026-03-19"}) calendar.half_days.insert(std::chrono::sys_days{day(d)});
  const std::set<std::string> off{"2026-01-01", "2026-04-23", "2026-05-01", "2026-05-19",
                                  "2026-10-29", "2026-05-27", "2026-05-28", "2026-05-29", "2026-03-20"};
  const std::set<std::string> half{"2026-10-28", "2026-05-26", "2026-03-19"};
  struct Case {
    const char* notified;
    const char* deadline;
  } cases[] = {
      {"2026-10-23", "2026-11-02"},  // 28 Ekim counted, 29 Ekim skipped
      {"2025-12-29", "2026-01-06"},  // New Year's Day
      {"2026-04-20", "2026-04-28"},  // 23 Nisan
      {"2026-05-22", "2026-06-03"},  // the arife counted, the bayram skipped
      {"2026-03-12", "2026-03-23"},  // the fifth day is the arife: on to the next full day
      {"2026-10-21", "2026-10-30"},  // the fifth day would be 28 Ekim, a half day
      {"2026-05-13", "2026-05-21"},  // 19 Mayıs
  };
  for (const auto& c : cases) {
    EXPECT_EQ(counted_by_hand(c.notified, 5, off, half), c.deadline) << "the table itself, from " << c.notified;
    EXPECT_EQ(date_text(deadline_after(day(c.notified), 5, calendar)), c.deadline) << c.notified;
  }
  // A half day is a business day in the count of days left.
  EXPECT_EQ(business_days_left(day("2026-10-26"), day("2026-11-02"), calendar), 4);
  EXPECT_TRUE(is_business_day(day("2016-07-15"), calendar));  // before 15 Temmuz became a holiday
  EXPECT_FALSE(is_business_day(day("2027-07-15"), calendar));
}

// The days of a suspension, written out from a wall calendar of 2026: the
// 23rd of October 2026 is a Friday.
TEST(SchoolDaysTest, ASuspensionRunsOnSchoolDaysOnly) {
  const auto with = [](std::initializer_list<const char*> closed, std::initializer_list<const char*> no_lessons) {
    Calendar out = holidays(closed);
    for (const char* text : no_lessons) out.no_lessons.insert(std::chrono::sys_days{day(text)});
    return out;
  };
  struct Case {
    const char* name;
    const char* from;
    int n;
    Calendar calendar;
    const char* first;
    const char* last;
  } cases[] = {
      {"a Monday", "2026-11-30", 3, {}, "2026-11-30", "2026-12-02"},
      {"a Saturday starts on Monday", "2026-11-28", 3, {}, "2026-11-30", "2026-12-02"},
      {"across a weekend", "2026-11-27", 3, {}, "2026-11-27", "2026-12-01"},
      {"a ders yok day is no school day", "2026-11-30", 3, with({}, {"2026-12-01"}), "2026-11-30", "2026-12-03"},
      {"a tatil day moves the first day", "2026-11-28", 3, with({"2026-11-30"}, {}), "2026-12-01", "2026-12-03"},
      {"28 Ekim's morning has lessons, 29 Ekim none", "2026-10-28", 2, {}, "2026-10-28", "2026-10-30"},
      {"1 Ocak", "2026-12-30", 3, {}, "2026-12-30", "2027-01-04"},
      {"one day", "2026-11-29", 1, {}, "2026-11-30", "2026-11-30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SchoolDaySpan span = school_days_from(day(c.from), c.n, c.calendar);
    EXPECT_EQ(date_text(span.first), c.first);
    EXPECT_EQ(date_text(span.last), c.last);
  }
}

TEST(DatesTest, ParsesOnlyRealDaysInTheApiForm) {
  EXPECT_TRUE(parse_date("2028-02-29"));
  for (const char* bad : {"2027-02-29", "2026-13-01", "2026-1-05", "05.01.2026", "2026-01-05T00:00", ""}) {
    EXPECT_FALSE(parse_date(bad)) << bad;
  }
  const auto year = academic_year("2026-2027");
  ASSERT_TRUE(year);
  EXPECT_EQ(date_text(year->first), "2026-09-01");
  EXPECT_EQ(date_text(year->last), "2027-08-31");
  EXPECT_FALSE(academic_year("2026-2028"));
  EXPECT_EQ(academic_year_of(day("2026-12-15")), "2026-2027");
  EXPECT_EQ(academic_year_of(day("2027-06-20")), "2026-2027");
  EXPECT_EQ(display_date(day("2026-01-06")), "06.01.2026");
}

TEST(TurkishFoldTest, FoldsByTurkishCaseRules) {
  struct Case {
    const char* text;
    const char* folded;
  } cases[] = {
      {"ISIK", "ısık"},          {"Işık", "ışık"},          {"İSTANBUL", "istanbul"}, {"istanbul", "istanbul"},
      {"ÇAĞRI ÖZGÜR ŞEN", "çağrı özgür şen"}, {"  Ali   Veli ", "ali veli"}, {"Kâzım", "kazım"},
      {"i̇stanbul", "istanbul"},  // "i" with a combining dot above
  };
  for (const auto& c : cases) EXPECT_EQ(turkish_fold(c.text), c.folded) << c.text;
}

TEST(TurkishFoldTest, SearchKeysMeetWithAndWithoutTurkishMarks) {
  struct Case {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"ISIK", "Işık"}, {"ışık", "IŞIK"}, {"istanbul", "İstanbul"}, {"ISTANBUL", "İstanbul"},
      {"cagri ozgur", "Çağrı Özgür"}, {"Gulsum", "Gülsüm"},
  };
  for (const auto& c : cases) EXPECT_EQ(search_key(c.typed), search_key(c.stored)) << c.typed;
  EXPECT_NE(search_key("Ali"), search_key("Alp"));
}

TEST(TurkishSortTest, OrdersByTheTurkishAlphabet) {
  // Each pair is in order; the code-point order of UTF-8 gets most of them wrong.
  const std::pair<const char*, const char*> ordered[] = {
      {"Cengiz", "Çelik"},  {"Çoban", "Dağ"},   {"Gür", "Güzel"},    {"Güzel", "Ğ"},      {"Gz", "Ğa"},
      {"Ilgaz", "İlhan"},   {"Işık", "İnce"},   {"ısık", "isik"},    {"Işık", "Iz"},      {"Oz", "Öz"},
      {"Özdemir", "Pala"},  {"Sezer", "Şahin"}, {"Şen", "Tan"},      {"Uz", "Ünal"},      {"Ünal", "Vural"},
      {"Ak", "Akın"},       {"Ak", "ak a"},     {"Yılmaz", "Zengin"}, {"Kara", "karaca"}, {"Pala", "Quinn"},
      {"Quinn", "Rana"},    {"Vural", "Wolf"},  {"Xu", "Yavuz"},     {"9-A", "Ali"},
  };
  for (const auto& [first, second] : ordered) {
    EXPECT_LT(turkish_sort_key(first), turkish_sort_key(second)) << first << " < " << second;
  }
  // Case and circumflexes do not order names.
  EXPECT_EQ(turkish_sort_key("IŞIK"), turkish_sort_key("ışık"));
  EXPECT_EQ(turkish_sort_key("İNCE"), turkish_sort_key("ince"));
  EXPECT_EQ(turkish_sort_key("Hâlâ"), turkish_sort_key("hala"));
}

}  // namespace
}  // namespace records

#include "archive/storage/date_time.h"

#include <cstdint>
#include <limits>

#include "gtest/gtest.h"

namespace {

ZRDateTime Make(int year, int month, int day, int hour = 0, int minute = 0,
                int second = 0) {
  ZRDateTime t;
  t.year = static_cast<int16_t>(year);
  t.month = static_cast<int16_t>(month);
  t.day = static_cast<int16_t>(day);
  t.hour = static_cast<int16_t>(hour);
  t.minute = static_cast<int16_t>(minute);
  t.second = static_cast<int16_t>(second);
  return t;
}

void ExpectFields(const ZRDateTime& t, int year, int month, int day, int hour,
                  int minute, int second) {
  EXPECT_EQ(year, t.year);
  EXPECT_EQ(month, t.month);
  EXPECT_EQ(day, t.day);
  EXPECT_EQ(hour, t.hour);
  EXPECT_EQ(minute, t.minute);
  EXPECT_EQ(second, t.second);
}

bool IsLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

TEST(ZRDateTimeTest, KnownJulianDayNumbers) {
  struct {
    int year, month, day;
    int64_t dayNumber;
  } const kCases[] = {
      // The standard astronomical tables (JD at 12:00 UT).
      {1970, 1, 1, 2440588},
      {2000, 1, 1, 2451545},
      // Python: date(1979, 11, 30).toordinal() + 1721425.
      {1979, 11, 30, 2444208},
      // Day 0 by definition: 1 January 4713 BC of the Julian calendar, which
      // is 24 November -4713 of the proleptic Gregorian one.
      {-4713, 11, 24, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dayNumber);
    EXPECT_EQ(c.dayNumber, Make(c.year, c.month, c.day).ToDayNumber());
    ZRDateTime t = Make(1, 1, 1, 7, 8, 9);
    ASSERT_TRUE(t.FromDayNumber(c.dayNumber));
    ExpectFields(t, c.year, c.month, c.day, 7, 8, 9);
  }
  // An all-zero ZIP date reads as 1980-00-00; it must not trip the formula.
  EXPECT_EQ(2444208, Make(1980, 0, 0).ToDayNumber());
}

// Cross-check against a plain calendar walk: from the 1970 anchor, every next
// day must have the next day number, in both directions of the conversion.
TEST(ZRDateTimeTest, DayNumbersFollowTheCalendarFrom1900To2107) {
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30,
                                   31, 31, 30, 31, 30, 31};
  int64_t dayNumber = 2440588 - (70 * 365 + 17);  // 1900-01-01
  for (int year = 1900; year <= 2107; ++year) {
    for (int month = 1; month <= 12; ++month) {
      int days = kMonthDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
      for (int day = 1; day <= days; ++day, ++dayNumber) {
        ASSERT_EQ(dayNumber, Make(year, month, day).ToDayNumber())
            << year << "-" << month << "-" << day;
        ZRDateTime back;
        ASSERT_TRUE(back.FromDayNumber(dayNumber));
        ASSERT_TRUE(back.year == year && back.month == month && back.day == day)
            << dayNumber;
      }
    }
  }
}

TEST(ZRDateTimeTest, SecondsSince1970BothWays) {
  // POSIX times from Python's calendar.timegm; 2^31 is the first second that
  // a signed 32-bit count cannot hold (2038-01-19 03:14:08 UTC).
  struct {
    int year, month, day, hour, minute, second;
    int64_t seconds;
  } const kCases[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {2001, 3, 15, 9, 30, 10, 984648610},
      {2038, 1, 19, 3, 14, 7, 2147483647},
      {2038, 1, 19, 3, 14, 8, 2147483648},
      {2107, 12, 31, 23, 59, 58, 4354819198},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(
        c.seconds,
        Make(c.year, c.month, c.day, c.hour, c.minute, c.second).ToSeconds());
    ZRDateTime t;
    ASSERT_TRUE(t.FromSeconds(c.seconds));
    ExpectFields(t, c.year, c.month, c.day, c.hour, c.minute, c.second);
  }
}

TEST(ZRDateTimeTest, TimesBefore1970) {
  EXPECT_EQ(0, Make(1969, 12, 31, 23, 59, 59).ToSeconds());
  EXPECT_EQ(0, Make(1601, 1, 1).ToSeconds());
  EXPECT_EQ(0, ZRDateTime().ToSeconds());

  ZRDateTime t;
  ASSERT_TRUE(t.FromSeconds(-1));
  ExpectFields(t, 1969, 12, 31, 23, 59, 59);
  // The lowest signed 32-bit count (Python's calendar.timegm).
  ASSERT_TRUE(t.FromSeconds(-2147483648LL));
  ExpectFields(t, 1901, 12, 13, 20, 45, 52);
}

TEST(ZRDateTimeTest, FromSecondsRefusesYearsTheFieldsCannotHold) {
  ZRDateTime t = Make(2001, 3, 15, 9, 30, 10);
  EXPECT_FALSE(t.FromSeconds(std::numeric_limits<int64_t>::max()));
  EXPECT_FALSE(t.FromSeconds(std::numeric_limits<int64_t>::min()));
  EXPECT_FALSE(t.FromDayNumber(-1));
  ExpectFields(t, 2001, 3, 15, 9, 30, 10);

  ASSERT_TRUE(t.FromDayNumber(Make(32767, 12, 31).ToDayNumber()));
  EXPECT_EQ(32767, t.year);
  EXPECT_FALSE(t.FromDayNumber(Make(32767, 12, 31).ToDayNumber() + 1));
}

TEST(ZRDateTimeTest, DosWords) {
  // MS-DOS layout: date = (year-1980)<<9 | month<<5 | day,
  //                time = hour<<11 | minute<<5 | second/2.
  struct {
    int year, month, day, hour, minute, second;
    uint16_t date, time;
  } const kCases[] = {
      {2001, 3, 15, 9, 30, 10, 0x2A6F, 0x4BC5},
      {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
      {1980, 1, 1, 0, 0, 1, 0x0021, 0x0000},  // odd seconds round down
      {2107, 12, 31, 23, 59, 59, 0xFF9F, 0xBF7D},
  };
  for (const auto& c : kCases) {
    ZRDateTime t = Make(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(c.date, t.DosDate()) << c.year;
    EXPECT_EQ(c.time, t.DosTime()) << c.year;
    // And back, with the seconds as the words hold them.
    ZRDateTime back;
    back.FromDos(c.date, c.time);
    EXPECT_EQ(Make(c.year, c.month, c.day, c.hour, c.minute, c.second & ~1).ToSeconds(),
              back.ToSeconds())
        << c.year;
    EXPECT_EQ(c.second & ~1, back.second) << c.year;
  }
  // Fields out of range are read as they stand, not checked or carried.
  ZRDateTime odd;
  odd.FromDos(0x0000, 0xFFFF);  // month 0, day 0, 31:63:62
  EXPECT_EQ(1980, odd.year);
  EXPECT_EQ(0, odd.month);
  EXPECT_EQ(0, odd.day);
  EXPECT_EQ(31, odd.hour);
  EXPECT_EQ(63, odd.minute);
  EXPECT_EQ(62, odd.second);
}

TEST(ZRDateTimeTest, IsDosRepresentable) {
  struct {
    ZRDateTime t;
    bool representable;
  } const kCases[] = {
      {Make(1980, 1, 1, 0, 0, 0), true},
      {Make(2107, 12, 31, 23, 59, 59), true},
      {Make(2000, 2, 29), true},  // divisible by 400: leap
      {Make(2024, 2, 29), true},
      {Make(2100, 2, 29), false},  // divisible by 100 only: not leap
      {Make(2001, 2, 29), false},
      {Make(2001, 4, 31), false},
      {Make(1979, 12, 31, 23, 59, 59), false},
      {Make(2108, 1, 1), false},
      {Make(1980, 0, 0), false},  // an all-zero ZIP date
      {Make(2001, 13, 1), false},
      {Make(2001, 1, 32), false},
      {Make(2001, 1, 1, 24, 0, 0), false},
      {Make(2001, 1, 1, 0, 60, 0), false},
      {Make(2001, 1, 1, 0, 0, 60), false},
      {Make(2001, 1, 1, -1, 0, 0), false},
      {ZRDateTime(), false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.representable, c.t.IsDosRepresentable())
        << c.t.year << "-" << c.t.month << "-" << c.t.day << " " << c.t.hour
        << ":" << c.t.minute << ":" << c.t.second;
  }
}

TEST(ZRDateTimeTest, CalendarConversions) {
  platform::Calendar calendar;
  ZRDateTime t;
  // 2000-01-01 was a Saturday; 2000-12-31 is day 365 of a leap year.
  Make(2000, 12, 31, 13, 14, 15).ToCalendar(&calendar);
  EXPECT_EQ(100, calendar.year);
  EXPECT_EQ(11, calendar.month);
  EXPECT_EQ(31, calendar.day);
  EXPECT_EQ(13, calendar.hour);
  EXPECT_EQ(14, calendar.minute);
  EXPECT_EQ(15, calendar.second);
  EXPECT_EQ(0, calendar.daylight);
  EXPECT_EQ(365, calendar.yearday);
  Make(2000, 1, 1).ToCalendar(&calendar);
  EXPECT_EQ(6, calendar.weekday);
  EXPECT_EQ(0, calendar.yearday);

  t.FromCalendar(calendar);
  ExpectFields(t, 2000, 1, 1, 0, 0, 0);

  // Fields out of range come out normalised.
  Make(2001, 2, 29, 25, 0, 0).ToCalendar(&calendar);
  EXPECT_EQ(2, calendar.month);
  EXPECT_EQ(2, calendar.day);
  EXPECT_EQ(1, calendar.hour);

  // Dates before 1970 have no seconds count: they break down as 1970-01-01,
  // a Thursday.
  Make(1960, 5, 5, 10, 0, 0).ToCalendar(&calendar);
  EXPECT_EQ(70, calendar.year);
  EXPECT_EQ(0, calendar.month);
  EXPECT_EQ(1, calendar.day);
  EXPECT_EQ(0, calendar.hour);
  EXPECT_EQ(4, calendar.weekday);
}

TEST(ZRFileAttributesTest, PackedWordAndFlags) {
  ZRFileAttributes attributes;
  EXPECT_EQ(0, attributes.Packed());

  EXPECT_EQ(0x400F, attributes.SetPacked(0xC00F));
  EXPECT_EQ(0x400F, attributes.Packed());
  for (int flag = 0; flag < ZR_ATTR_FLAG_COUNT; ++flag) {
    EXPECT_EQ(flag <= ZR_ATTR_ARCHIVE || flag == ZR_ATTR_DIRECTORY,
              attributes.Get(flag))
        << flag;
  }
  EXPECT_FALSE(attributes.Get(15));

  attributes.Set(ZR_ATTR_HIDDEN, false);
  attributes.Set(ZR_ATTR_NO_ATTRIBUTES, true);
  attributes.Set(15, true);
  EXPECT_EQ(0x401B, attributes.Packed());

  attributes.ClearAll();
  EXPECT_EQ(0, attributes.Packed());
}

}  // namespace

#include "archive/storage/date_time.h"

#include "platform/gregorian.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDayNumberOf1970 = 2440588;  // 1970-01-01

// Fliegel-Van Flandern. Every division truncates toward zero, as the formula
// requires; in 64 bits no field value of ZRDateTime can overflow it.
constexpr int64_t DayNumber(int64_t year, int64_t month, int64_t day) {
  int64_t a = (month - 14) / 12;
  return 1461 * (year + 4800 + a) / 4 + 367 * (month - 2 - 12 * a) / 12 -
         3 * ((year + 4900 + a) / 100) / 4 + day - 32075;
}

// The inverse formula holds from day 0 (in November of 4714 BC) on; the top
// is the last day whose year still fits the 16-bit field.
constexpr int64_t kMaxDayNumber = DayNumber(32767, 12, 31);

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// `dayNumber` must lie in 0..kMaxDayNumber.
CivilDate FromDayNumberUnchecked(int64_t dayNumber) {
  int64_t l = dayNumber + 68569;
  int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  int64_t k = 80 * l / 2447;
  CivilDate date;
  date.day = static_cast<int>(l - 2447 * k / 80);
  l = k / 11;
  date.month = static_cast<int>(k + 2 - 12 * l);
  date.year = 100 * (n - 49) + i + l;
  return date;
}

// Splits seconds into whole days and the second of the day, rounding toward
// the past so that times before 1970 get a time of day in 0..86399.
void SplitSeconds(int64_t seconds, int64_t* days, int64_t* secondOfDay) {
  *days = seconds / kSecondsPerDay;
  *secondOfDay = seconds % kSecondsPerDay;
  if (*secondOfDay < 0) {
    *secondOfDay += kSecondsPerDay;
    --*days;
  }
}

}  // namespace

void ZRDateTime::Clear() { year = month = day = hour = minute = second = 0; }

int64_t ZRDateTime::ToDayNumber() const { return DayNumber(year, month, day); }

bool ZRDateTime::FromDayNumber(int64_t dayNumber) {
  if (dayNumber < 0 || dayNumber > kMaxDayNumber) return false;
  CivilDate date = FromDayNumberUnchecked(dayNumber);
  year = static_cast<int16_t>(date.year);
  month = static_cast<int16_t>(date.month);
  day = static_cast<int16_t>(date.day);
  return true;
}

int64_t ZRDateTime::ToSeconds() const {
  int64_t days = ToDayNumber() - kDayNumberOf1970;
  if (days < 0) return 0;
  return days * kSecondsPerDay + int64_t{hour} * 3600 + int64_t{minute} * 60 +
         second;
}

bool ZRDateTime::FromSeconds(int64_t seconds) {
  int64_t days, secondOfDay;
  SplitSeconds(seconds, &days, &secondOfDay);
  if (!FromDayNumber(days + kDayNumberOf1970)) return false;
  hour = static_cast<int16_t>(secondOfDay / 3600);
  minute = static_cast<int16_t>(secondOfDay % 3600 / 60);
  second = static_cast<int16_t>(secondOfDay % 60);
  return true;
}

void ZRDateTime::FromCalendar(const platform::Calendar& calendar) {
  year = static_cast<int16_t>(calendar.year + 1900);
  month = static_cast<int16_t>(calendar.month + 1);
  day = static_cast<int16_t>(calendar.day);
  hour = static_cast<int16_t>(calendar.hour);
  minute = static_cast<int16_t>(calendar.minute);
  second = static_cast<int16_t>(calendar.second);
}

void ZRDateTime::ToCalendar(platform::Calendar* calendar) const {
  // ToSeconds is never below 0 and, from 16-bit fields, stays far below the
  // top of the day-number range, so the breakdown needs no check.
  int64_t days, secondOfDay;
  SplitSeconds(ToSeconds(), &days, &secondOfDay);
  int64_t dayNumber = days + kDayNumberOf1970;
  CivilDate date = FromDayNumberUnchecked(dayNumber);
  calendar->year = static_cast<int>(date.year - 1900);
  calendar->month = date.month - 1;
  calendar->day = date.day;
  calendar->hour = static_cast<int>(secondOfDay / 3600);
  calendar->minute = static_cast<int>(secondOfDay % 3600 / 60);
  calendar->second = static_cast<int>(secondOfDay % 60);
  // Day number 0 was a Monday; struct tm counts weekdays from Sunday.
  calendar->weekday = static_cast<int>((dayNumber + 1) % 7);
  calendar->yearday = static_cast<int>(dayNumber - DayNumber(date.year, 1, 1));
  calendar->daylight = 0;
}

bool ZRDateTime::IsDosRepresentable() const {
  if (year < 1980 || year > 2107) return false;
  if (month < 1 || month > 12) return false;
  if (day < 1 || day > platform::DaysInMonth(year, month)) return false;
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 &&
         second < 60;
}

uint16_t ZRDateTime::DosTime() const {
  // Converted to unsigned before shifting: a negative field must not make
  // the shift undefined, it merely yields a meaningless word.
  unsigned word = static_cast<unsigned>(second / 2) |
                  static_cast<unsigned>(minute) << 5 |
                  static_cast<unsigned>(hour) << 11;
  return static_cast<uint16_t>(word);
}

uint16_t ZRDateTime::DosDate() const {
  // "& 127" is the year offset modulo 128 rounded toward the past, which is
  // what a 16-bit word keeps of a year before 1980 as well.
  unsigned word = (static_cast<unsigned>(year - 1980) & 127u) << 9 |
                  static_cast<unsigned>(month) << 5 |
                  static_cast<unsigned>(day);
  return static_cast<uint16_t>(word);
}

void ZRDateTime::FromDos(uint16_t date, uint16_t time) {
  year = static_cast<int16_t>(1980 + (date >> 9));
  month = static_cast<int16_t>((date >> 5) & 0x0F);
  day = static_cast<int16_t>(date & 0x1F);
  hour = static_cast<int16_t>(time >> 11);
  minute = static_cast<int16_t>((time >> 5) & 0x3F);
  second = static_cast<int16_t>(2 * (time & 0x1F));
}

uint16_t ZRFileAttributes::SetPacked(uint16_t packed) {
  flags = static_cast<uint16_t>(packed & 0x7FFFu);
  return flags;
}

bool ZRFileAttributes::Get(int flag) const {
  if (flag < 0 || flag >= ZR_ATTR_FLAG_COUNT) return false;
  return (flags >> flag) & 1u;
}

void ZRFileAttributes::Set(int flag, bool on) {
  if (flag < 0 || flag >= ZR_ATTR_FLAG_COUNT) return;
  uint16_t bit = static_cast<uint16_t>(1u << flag);
  flags = static_cast<uint16_t>(on ? flags | bit : flags & ~bit);
}

// The Gregorian calendar's month lengths, for the platform layer and the
// library alike (header only, so neither depends on the other for them).
#ifndef VSFX_PLATFORM_GREGORIAN_H_
#define VSFX_PLATFORM_GREGORIAN_H_

namespace platform {

inline bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The days of `month` (1-12) in `year`.
inline int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace platform

#endif  // VSFX_PLATFORM_GREGORIAN_H_

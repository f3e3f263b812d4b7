// Shared by the two platform implementations: a C runtime broken-down time
// as the layer's Calendar.
#ifndef VSFX_PLATFORM_TM_CALENDAR_H_
#define VSFX_PLATFORM_TM_CALENDAR_H_

#include <time.h>

#include "platform/platform.h"

namespace platform {

inline bool CalendarFromTm(const struct tm& t, Calendar* out) {
  out->year = t.tm_year;
  out->month = t.tm_mon;
  out->day = t.tm_mday;
  out->hour = t.tm_hour;
  out->minute = t.tm_min;
  out->second = t.tm_sec;
  out->weekday = t.tm_wday;
  out->yearday = t.tm_yday;
  out->daylight = t.tm_isdst;
  return true;
}

// A local calendar reading as struct tm, daylight saving left to mktime.
inline struct tm TmFromCalendar(const Calendar& local) {
  struct tm t = {};
  t.tm_year = local.year;
  t.tm_mon = local.month;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  t.tm_isdst = -1;
  return t;
}

}  // namespace platform

#endif  // VSFX_PLATFORM_TM_CALENDAR_H_

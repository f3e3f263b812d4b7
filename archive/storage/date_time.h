// ZRDateTime and ZRFileAttributes: the time stamp and the attribute flags
// every storage carries for its object.
//
// ZRDateTime holds naive calendar fields (no zone; ZIP headers and the disk
// storage treat them as local time) and converts between them, Julian day
// numbers, seconds since 1970-01-01 and the packed MS-DOS words of ZIP
// headers. Seconds are 64-bit, so every year the fields can hold converts
// without overflow, the DOS range up to 2107 included.
//
// MS-DOS date and time words (little-endian in ZIP headers):
//
//   date  | 15 ........ 9 | 8 ... 5 | 4 ... 0 |
//         | year - 1980   | month   | day     |
//
//   time  | 15 ..... 11 | 10 ...... 5 | 4 ...... 0 |
//         | hour        | minute      | second / 2 |
#ifndef VSFX_ARCHIVE_STORAGE_DATE_TIME_H_
#define VSFX_ARCHIVE_STORAGE_DATE_TIME_H_

#include <cstdint>

#include "platform/platform.h"

class ZRDateTime {
 public:
  // All fields 0: no time stamp set.
  void Clear();

  // Julian day number of the date (Fliegel-Van Flandern); the time of day is
  // ignored. Never overflows, whatever the fields hold.
  int64_t ToDayNumber() const;
  // Sets year, month and day from a Julian day number; the time of day is
  // not touched. Returns false, changing nothing, for a day before day 0 or
  // past the year 32767.
  bool FromDayNumber(int64_t dayNumber);

  // Seconds since 1970-01-01 00:00:00 of the fields read as UTC; 0 for any
  // date before 1970-01-01.
  int64_t ToSeconds() const;
  // Sets all six fields to the UTC calendar reading of `seconds` since
  // 1970-01-01; negative counts give times before 1970. Returns false,
  // changing nothing, when the date falls outside FromDayNumber's range.
  bool FromSeconds(int64_t seconds);

  // Takes year, month, day and time of day from a broken-down time (year
  // counted from 1900, month from 0); weekday, yearday and daylight are
  // ignored.
  void FromCalendar(const platform::Calendar& calendar);
  // Fills `calendar` with the UTC breakdown of ToSeconds(): out-of-range
  // fields come out normalised, weekday and yearday are computed, daylight
  // is 0. A date before 1970 therefore gives 1970-01-01 00:00:00.
  void ToCalendar(platform::Calendar* calendar) const;

  // True when the fields name a real moment that the MS-DOS words can hold:
  // 1980-01-01 to 2107-12-31, valid month and day, hour < 24, minute and
  // second < 60. Callers check it before they pack; DosDate and DosTime do
  // not mask, so an out-of-range field bleeds into its neighbour.
  bool IsDosRepresentable() const;
  // Packed MS-DOS words; seconds are halved (rounded down).
  uint16_t DosTime() const;
  uint16_t DosDate() const;
  // Sets all six fields from the packed words as they stand: a field out
  // of range (month 0, hour 31) is kept, not checked.
  void FromDos(uint16_t date, uint16_t time);

  int16_t year = 0;    // full year, e.g. 2001; 0 means no time stamp
  int16_t month = 0;   // 1-12
  int16_t day = 0;     // 1-31
  int16_t hour = 0;    // 0-23
  int16_t minute = 0;  // 0-59
  int16_t second = 0;  // 0-59
};

// Flag numbers of ZRFileAttributes. Flags 5 to 13 have no meaning here and
// are carried unchanged.
enum {
  ZR_ATTR_READ_ONLY = 0,
  ZR_ATTR_SYSTEM = 1,
  ZR_ATTR_HIDDEN = 2,
  ZR_ATTR_ARCHIVE = 3,
  // Set: closing a created disk file clears all its attributes instead of
  // applying flags 0-3. Reading attributes from disk clears it.
  ZR_ATTR_NO_ATTRIBUTES = 4,
  ZR_ATTR_DIRECTORY = 14,
  ZR_ATTR_FLAG_COUNT = 15,
};

// Fifteen one-bit flags numbered 0 to 14. The packed form is a 16-bit word
// with flag i at bit i; bit 15 is always 0.
class ZRFileAttributes {
 public:
  void ClearAll() { flags = 0; }
  // Copies bits 0-14 of `packed` into the flags (bit 15 is dropped) and
  // returns the packed word now held.
  uint16_t SetPacked(uint16_t packed);
  uint16_t Packed() const { return flags; }

  // Flag numbers outside 0-14 read as false and are ignored when set.
  bool Get(int flag) const;
  void Set(int flag, bool on);

 private:
  uint16_t flags = 0;
};

#endif  // VSFX_ARCHIVE_STORAGE_DATE_TIME_H_

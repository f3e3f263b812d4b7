// Member names that could leave the extraction folder.
#include "archive/zip/safe_name.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SafeMemberName, RefusesEveryWayOut) {
  struct Case {
    const char* name;
    bool safe;
  };
  // Reserved stems match only whole: "console.txt", "com10" and "com0" pass, while a trailing
  // space still counts, as "aux /x" and "a/.. /b" show.
  const Case cases[] = {
      {"a.txt", true},        {"dir/sub/a.txt", true},   {"dir\\sub\\a.txt", true},
      {"dir/", true},         {"a..b", true},            {"..a", true},
      {"a/./b", true},        {".hidden", true},         {"x/...y", true},
      {nullptr, false},       {"", false},               {"..", false},
      {"../a", false},        {"a/../../b", false},      {"a\\..\\b", false},
      {"a/..", false},        {"/etc/passwd", false},    {"\\windows", false},
      {"\\\\server\\share", false}, {"C:", false},       {"C:a.txt", false},
      {"c:\\a.txt", false},   {"a.txt:stream", false},   {"a/.../b", false},
      {"a/. ./b", false},     {"a/.. /b", false},        {"con", false},
      {"dir/NUL.txt", false}, {"Com1.log", false},       {"lpt9", false},
      {"aux /x", false},      {"console.txt", true},     {"com10", true},
      {"nul-x.txt", true},    {"com0", true},
      // Superscript one, two, three in code page 1252; four is no digit there.
      {"COM\xB9", false},     {"lpt\xB2.txt", false},   {"dir/Com\xB3/a", false},
      {"COM\xB4", true},      {"COM\xB9\xB9", true},
  };
  // Every row is also checked with a null pointer, which must come back unsafe rather than crash.
  for (const Case& c : cases) {
    EXPECT_EQ(c.safe, ZRIsSafeMemberName(c.name)) << (c.name ? c.name : "(null)");
  }
}

// The superscript digits are one byte in code page 1252 and two in UTF-8;
// each spelling refuses its own and not the other's.
TEST(DeviceName, SuperscriptsAsEachSpellingWritesThem) {
  // ansi holds the expected result under the code page 1252 spelling, and utf8 the expected result
  // under UTF-8.
  struct Case {
    const char* name;
    bool ansi;
    bool utf8;
  };
  // Only COM and LPT take a digit: "CON" with a superscript passes, and so do "COM0" and a
  // two-digit "LPT12".
  const Case cases[] = {
      {"COM1", true, true},          {"lpt9.txt", true, true},     {"Con .log", true, true},
      {"conout$", true, true},       {"COM0", false, false},       {"COM", false, false},
      {"LPT12", false, false},       {"COM\xB9", true, false},     {"lpt\xB3.x", true, false},
      {"COM\xC2\xB9", false, true},  {"LPT\xC2\xB2 .x", false, true}, {"COM\xC2\xB4", false, false},
      {"COM\xC3\xB9", false, false}, {"CON\xB9", false, false},
  };
  for (const Case& c : cases) {
    // The end is passed explicitly, so ZRIsDeviceName works on a range rather than stopping at the
    // terminator.
    const char* end = c.name + std::strlen(c.name);
    EXPECT_EQ(c.ansi, ZRIsDeviceName(c.name, end, ZR_SUPERSCRIPTS_CP1252)) << c.name;
    EXPECT_EQ(c.utf8, ZRIsDeviceName(c.name, end, ZR_SUPERSCRIPTS_UTF8)) << c.name;
  }
}

}  // namespace

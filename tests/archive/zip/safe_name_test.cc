// Member names that could leave the extraction folder.
#include "archive/zip/safe_name.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeMemberName, RefusesEveryWayOut) {
  struct Case {
    const char* name;
    bool safe;
  };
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
  for (const Case& c : cases) {
    EXPECT_EQ(c.safe, ZRIsSafeMemberName(c.name)) << (c.name ? c.name : "(null)");
  }
}

}  // namespace

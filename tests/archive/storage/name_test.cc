/*
 * Tests ZRName, a text holder that applies its case mode to every text it stores and keeps the
 * text that the last assignment replaced. Upper and lower modes rewrite the text on storing, while
 * sensitive and insensitive modes keep it as given. A copy keeps the mode but starts with an empty
 * previous text. Path edits (ChangeExtension, StripPath) and the two comparisons, Equals and the
 * wildcard Matches, are checked against tables of inputs, and the mode decides how letter case
 * counts in each.
 */
#include "archive/storage/name.h"

#include "gtest/gtest.h"

namespace {

// Assigning "x" and then the name again shows that the case rewrite happens on Assign too, not
// only in the constructor.
TEST(ZRNameTest, CaseModeAppliesOnEveryAssignment) {
  struct {
    int caseMode;
    const char* stored;
  } const kCases[] = {
      {ZR_CASE_UPPER, "SETUP.EXE"},
      {ZR_CASE_LOWER, "setup.exe"},
      {ZR_CASE_SENSITIVE, "Setup.exe"},
      {ZR_CASE_INSENSITIVE, "Setup.exe"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.caseMode);
    ZRName name("Setup.exe", c.caseMode);
    EXPECT_STREQ(c.stored, name.Get());
    name.Assign("x");
    name.Assign("Setup.exe");
    EXPECT_STREQ(c.stored, name.Get());
    ZRName copy(name);
    EXPECT_EQ(c.caseMode, copy.CaseMode());
    EXPECT_STREQ(c.stored, copy.Get());
  }
}

TEST(ZRNameTest, AssignKeepsTheTextItReplaced) {
  ZRName name("a", ZR_CASE_SENSITIVE);
  // A fresh name has no previous text, so GetPrevious gives "".
  EXPECT_STREQ("", name.GetPrevious());
  name.Assign("b");
  EXPECT_STREQ("b", name.Get());
  EXPECT_STREQ("a", name.GetPrevious());
  name.Assign("c");
  EXPECT_STREQ("b", name.GetPrevious());

  // The very pointer held changes nothing; a null text counts as "".
  name.Assign(name.Get());
  EXPECT_STREQ("c", name.Get());
  EXPECT_STREQ("b", name.GetPrevious());
  name.Assign(static_cast<const char*>(nullptr));
  EXPECT_STREQ("", name.Get());
  EXPECT_STREQ("c", name.GetPrevious());
  EXPECT_FALSE(name.Failed());

  // Assigning the previous text reads it before it is freed.
  name.Assign(name.GetPrevious());
  EXPECT_STREQ("c", name.Get());
  EXPECT_STREQ("", name.GetPrevious());

  // Assigning a name takes its text under the target's own case mode.
  ZRName upper("x", ZR_CASE_UPPER);
  upper = ZRName("Mixed", ZR_CASE_SENSITIVE);
  EXPECT_STREQ("MIXED", upper.Get());
  // The previous text is the target's own converted "X", not the lower-case "x" it was built from.
  EXPECT_STREQ("X", upper.GetPrevious());
  ZRName copy(upper);
  // The copy constructor carries the current text but not the previous one.
  EXPECT_STREQ("", copy.GetPrevious());
}

// Only the part after the last separator, '\\' or '/', is searched for a dot. From its last dot
// on, the text is replaced, so "dir\\a.b.c" gives "dir\\a.b.bak". A component with no dot gets the
// extension appended, and ".profile" counts wholly as extension.
TEST(ZRNameTest, ChangeExtensionEditsOnlyTheLastComponent) {
  struct {
    const char* before;
    const char* after;
  } const kCases[] = {
      {"dir.x\\file", "dir.x\\file.bak"},
      {"dir.x/file", "dir.x/file.bak"},
      {"file", "file.bak"},
      {"file.txt", "file.bak"},
      {"dir\\a.b.c", "dir\\a.b.bak"},
      {"dir.x\\.profile", "dir.x\\.bak"},
      {"", ".bak"},
  };
  for (const auto& c : kCases) {
    ZRName name(c.before, ZR_CASE_SENSITIVE);
    name.ChangeExtension(".bak");
    EXPECT_STREQ(c.after, name.Get()) << c.before;
    // ChangeExtension records the text it replaced as the previous text.
    EXPECT_STREQ(c.before, name.GetPrevious());
  }

  ZRName upper("c:\\SETUP.EXE", ZR_CASE_UPPER);
  upper.ChangeExtension(".bak");
  // The new extension goes through the upper mode too: ".bak" is stored as ".BAK".
  EXPECT_STREQ("C:\\SETUP.BAK", upper.Get());
  upper.ChangeExtension(".old");
  // A second change makes the first result the previous text.
  EXPECT_STREQ("C:\\SETUP.BAK", upper.GetPrevious());
}

TEST(ZRNameTest, StripPath) {
  struct {
    const char* before;
    const char* after;
  } const kCases[] = {
      {"c:\\dir\\file.txt", "file.txt"},
      {"a/b/c", "c"},
      {"d:file", "file"},
      {"file", "file"},
      {"dir\\", ""},
      // Backslash wins over '/', and '/' over ':', wherever they stand.
      {"a\\b/c", "b/c"},
      {"d:a/b", "b"},
  };
  for (const auto& c : kCases) {
    ZRName name("old", ZR_CASE_SENSITIVE);
    name.Assign(c.before);
    name.StripPath();
    EXPECT_STREQ(c.after, name.Get()) << c.before;
    // The previous text is still "old", from the Assign, so StripPath cuts the text without
    // recording what it replaced.
    EXPECT_STREQ("old", name.GetPrevious()) << c.before;
  }
}

// A name in upper mode stores "SETUP.EXE" yet equals "setup.exe", so that mode compares without
// regard to case.
TEST(ZRNameTest, EqualsFollowsCaseMode) {
  ZRName sensitive("Setup.exe", ZR_CASE_SENSITIVE);
  EXPECT_TRUE(sensitive.Equals("Setup.exe"));
  EXPECT_FALSE(sensitive.Equals("SETUP.EXE"));
  EXPECT_FALSE(sensitive.Equals("Setup.ex"));

  ZRName insensitive("Setup.exe", ZR_CASE_INSENSITIVE);
  EXPECT_TRUE(insensitive.Equals("sETUP.EXE"));
  EXPECT_FALSE(insensitive.Equals("Setup.exe2"));
  EXPECT_FALSE(insensitive.Equals("Setup.ex"));

  ZRName upper("Setup.exe", ZR_CASE_UPPER);
  EXPECT_TRUE(upper.Equals("setup.exe"));
}

// Matches returns 1 or 0. Upper and lower modes compare like the insensitive mode, so stored
// upper-case text still matches a lower-case pattern, and only the sensitive mode lets case
// decide.
TEST(ZRNameTest, MatchesAppliesCaseModeAndExtensionRule) {
  struct {
    const char* name;
    int caseMode;
    const char* pattern;
    int expected;
  } const kCases[] = {
      {"Setup.exe", ZR_CASE_INSENSITIVE, "setup.*", 1},
      {"Setup.exe", ZR_CASE_INSENSITIVE, "SETUP.EXE", 1},
      {"SETUP.EXE", ZR_CASE_UPPER, "setup.*", 1},
      {"setup.exe", ZR_CASE_LOWER, "SET?P.EXE", 1},
      {"Setup.exe", ZR_CASE_SENSITIVE, "setup.*", 0},
      {"Setup.exe", ZR_CASE_SENSITIVE, "S[a-z]tup.exe", 1},
      // "NAME.*" is matched as "NAME*", so a name without extension passes.
      {"README", ZR_CASE_SENSITIVE, "README.*", 1},
      {"README.TXT", ZR_CASE_SENSITIVE, "README.*", 1},
      {"READMEX", ZR_CASE_SENSITIVE, "README.*", 1},
      {"x", ZR_CASE_SENSITIVE, ".*", 0},  // too short to be rewritten
      {".x", ZR_CASE_SENSITIVE, ".*", 1},
      // Matching alone would accept "a" here (the bad range stands after the
      // accepting member); the pattern check refuses it first.
      {"a", ZR_CASE_SENSITIVE, "[ab-]", 0},
      {"", ZR_CASE_SENSITIVE, "", 1},
      {"a", ZR_CASE_SENSITIVE, "", 0},
  };
  for (const auto& c : kCases) {
    ZRName name(c.name, c.caseMode);
    EXPECT_EQ(c.expected, name.Matches(c.pattern))
        << c.name << " " << c.pattern << " mode " << c.caseMode;
  }
}

}  // namespace

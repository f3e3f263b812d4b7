// The exclude patterns of `vsfx build`: a table of patterns and paths.
#include "builder/exclude.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Exclude, PatternsMatchWholePathsBelowTheSource) {
  struct Case {
    const char* pattern;
    const char* path;
    bool folder;
    bool excluded;
  } cases[] = {
      {"*.o", "a.o", false, true},
      {"*.o", "sub/a.o", false, false},  // anchored: * stays inside one name
      {"**/*.o", "a.o", false, true},    // ** may stand for no folder
      {"**/*.o", "x/y/z/a.o", false, true},
      {"**/*.o", "x/y/z/a.c", false, false},
      {"build/**", "build", true, true},
      {"build/**", "build/deep/file", false, true},
      {"build/**", "builder/file", false, false},
      {".git/", ".git", true, true},
      {".git/", ".git", false, false},  // folders only
      {"**/node_modules/", "a/node_modules", true, true},
      {"a/**/z", "a/z", false, true},
      {"a/**/z", "a/b/c/z", false, true},
      {"a/**/z", "a/b/c/y", false, false},
      {"file?.[ch]", "file1.c", false, true},
      {"file?.[ch]", "file12.c", false, false},
      {"file?.[!ch]", "file1.c", false, false},
      {"*", "x/y", false, false},
      {"**", "x/y", false, true},
      {"Read*", "readme", false, false},  // case is exact
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.path);
    builder::ExcludeList list;
    std::string error;
    ASSERT_TRUE(list.Add(c.pattern, &error)) << error;
    EXPECT_EQ(c.excluded, list.Excludes(c.path, c.folder));
  }
}

// Malformed, or could never match a path below the source folder (which
// names no drive and holds no "." or ".." component).
TEST(Exclude, MalformedPatternsAreRefused) {
  for (const char* pattern : {"", "/", "a//b", "//a", "[a", "x[]", "C:/src/a", "../a", "a/../b",
                              "./a", "a/."}) {
    SCOPED_TRACE(pattern);
    builder::ExcludeList list;
    std::string error;
    EXPECT_FALSE(list.Add(pattern, &error));
    EXPECT_NE(std::string::npos, error.find("--exclude")) << error;
  }
}

// A pattern that matched nothing in a walk is reported, so that an absolute
// path (read below the source folder) does not leave nothing out in silence.
TEST(Exclude, PatternsThatMatchedNothingAreReported) {
  builder::ExcludeList list;
  std::string error;
  for (const char* pattern : {"/.git", "/etc/passwd", "**/*.o", "build/"}) {
    ASSERT_TRUE(list.Add(pattern, &error)) << error;
  }
  EXPECT_TRUE(list.Excludes(".git", true));
  EXPECT_TRUE(list.Excludes("src/a.o", false));
  EXPECT_FALSE(list.Excludes("build", false));  // a file: "build/" matches folders only
  EXPECT_EQ((std::vector<std::string>{"/etc/passwd", "build/"}), list.Unused());
}

}  // namespace

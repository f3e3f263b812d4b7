// Making a path's folders: what is made, what is reported, what stops it.
#include "archive/storage/folders.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_dir.h"

namespace {

void Record(const char* folder, void* made) {
  static_cast<std::vector<std::string>*>(made)->push_back(folder);
}

std::vector<std::string> Made(const std::string& path, int expectedError) {
  std::vector<std::string> made;
  EXPECT_EQ(expectedError, ZRMakeFolders(path.c_str(), &Record, &made)) << path;
  return made;
}

TEST(MakeFolders, MakesTheMissingOnesParentsFirstAndReportsOnlyThose) {
  TestDir dir;
  // An absolute path: its leading separator (the root) is never made.
  EXPECT_EQ((std::vector<std::string>{dir.Join("a"), dir.Join("a/b")}),
            Made(dir.Join("a/b/c.txt"), 0));
  EXPECT_TRUE(dir.Exists("a/b"));
  EXPECT_FALSE(dir.Exists("a/b/c.txt"));
  EXPECT_TRUE(Made(dir.Join("a/b/d.txt"), 0).empty());  // standing already
  // A name ending with a separator makes that folder too.
  EXPECT_EQ((std::vector<std::string>{dir.Join("a/b/e")}), Made(dir.Join("a/b/e/"), 0));
  EXPECT_TRUE(Made("no-separator", 0).empty());
  EXPECT_TRUE(Made("", 0).empty());
  EXPECT_TRUE(Made("/", 0).empty());
  EXPECT_TRUE(Made("C:/x.txt", 0).empty());  // a drive is a root too
  EXPECT_EQ(0, ZRMakeFolders(dir.Join("n/m/").c_str(), nullptr, nullptr));
  EXPECT_TRUE(dir.Exists("n/m"));
}

TEST(MakeFolders, AFileInTheWayStopsIt) {
  TestDir dir;
  dir.WriteFile("f", "x");
  EXPECT_TRUE(Made(dir.Join("f/"), EEXIST).empty());
  EXPECT_TRUE(Made(dir.Join("f/h/i.txt"), EEXIST).empty());
}

}  // namespace

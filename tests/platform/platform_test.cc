// The platform layer's promises that the library builds on, checked on the
// real file system of each target (natively and under Wine).
#include "platform/platform.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "support/test_dir.h"

namespace {

TEST(PlatformFiles, ErrorsAreErrnoNumbersOnEveryTarget) {
  TestDir dir;
  std::string missing = dir.Join("missing/file.txt");
  EXPECT_EQ(-1, platform::Open(missing.c_str(), platform::kOpenReadOnly));
  EXPECT_EQ(ENOENT, platform::LastError());

  std::string name = dir.Join("a.txt");
  int h = platform::Open(name.c_str(), platform::kCreateExclusive);
  ASSERT_GE(h, 0);
  EXPECT_EQ(5, platform::Write(h, "hello", 5));
  EXPECT_EQ(5, platform::Length(h));
  ASSERT_EQ(0, platform::Seek(h, 1));
  char buf[8] = {};
  EXPECT_EQ(4, platform::Read(h, buf, sizeof buf));
  EXPECT_STREQ("ello", buf);
  EXPECT_EQ(0, platform::Read(h, buf, sizeof buf));
  EXPECT_EQ(0, platform::Close(h));

  EXPECT_EQ(-1, platform::Open(name.c_str(), platform::kCreateExclusive));
  EXPECT_EQ(EEXIST, platform::LastError());
  EXPECT_EQ(-1, platform::Unlink(missing.c_str()));
  EXPECT_EQ(ENOENT, platform::LastError());
}

TEST(PlatformFiles, RenameNeverReplacesAnExistingFile) {
  TestDir dir;
  dir.WriteFile("from", "source");
  dir.WriteFile("to", "unrelated");
  EXPECT_EQ(-1, platform::Rename(dir.Join("from").c_str(), dir.Join("to").c_str()));
  EXPECT_EQ(EEXIST, platform::LastError());
  EXPECT_EQ("source", dir.ReadFile("from"));
  EXPECT_EQ("unrelated", dir.ReadFile("to"));

  ASSERT_EQ(0, platform::Rename(dir.Join("from").c_str(), dir.Join("moved").c_str()));
  EXPECT_FALSE(dir.Exists("from"));
  EXPECT_EQ("source", dir.ReadFile("moved"));
}

TEST(PlatformFiles, SameFileSeesThroughSpelling) {
  TestDir dir;
  dir.WriteFile("one.txt", "1");
  dir.WriteFile("two.txt", "2");
  EXPECT_TRUE(platform::SameFile(dir.Join("one.txt").c_str(),
                                 dir.Join("./one.txt").c_str()));
  EXPECT_FALSE(platform::SameFile(dir.Join("one.txt").c_str(),
                                  dir.Join("two.txt").c_str()));
  EXPECT_FALSE(platform::SameFile(dir.Join("one.txt").c_str(),
                                  dir.Join("none.txt").c_str()));
}

TEST(PlatformFiles, ReadOnlyAttributeRoundTrips) {
  TestDir dir;
  dir.WriteFile("ro.txt", "x");
  std::string name = dir.Join("ro.txt");
  unsigned bits = 0;
  ASSERT_EQ(0, platform::SetAttributes(name.c_str(), platform::kAttrReadOnly));
  ASSERT_EQ(0, platform::GetAttributes(name.c_str(), &bits));
  EXPECT_TRUE(bits & platform::kAttrReadOnly);
  // A read-only file cannot be opened for writing but can be read.
  EXPECT_EQ(-1, platform::Open(name.c_str(), platform::kOpenReadWrite));
  EXPECT_EQ(EACCES, platform::LastError());
  int h = platform::Open(name.c_str(), platform::kOpenReadOnly);
  ASSERT_GE(h, 0);
  platform::Close(h);

  ASSERT_EQ(0, platform::SetAttributes(name.c_str(), 0));
  ASSERT_EQ(0, platform::GetAttributes(name.c_str(), &bits));
  EXPECT_FALSE(bits & platform::kAttrReadOnly);
}

TEST(PlatformFiles, SetFileTimeUtcStampsTheInstantAndRefusesBadDates) {
  TestDir dir;
  std::string name = dir.Join("t.bin");
  int h = platform::Open(name.c_str(), platform::kCreateTruncate);
  ASSERT_GE(h, 0);
  // 2001-03-15 09:30:10 UTC = 984648610 seconds since 1970 (date -u -d).
  EXPECT_EQ(0, platform::SetFileTimeUtc(h, 2001, 3, 15, 9, 30, 10));
  EXPECT_EQ(-1, platform::SetFileTimeUtc(h, 2001, 2, 30, 0, 0, 0));
  EXPECT_EQ(EINVAL, platform::LastError());
  EXPECT_EQ(-1, platform::SetFileTimeUtc(h, 2001, 13, 1, 0, 0, 0));
  platform::Close(h);
  platform::FileInfo info;
  ASSERT_EQ(0, platform::Stat(name.c_str(), &info));
  EXPECT_EQ(984648610, info.modified);
  EXPECT_FALSE(info.directory);
}

TEST(PlatformTime, CalendarsAndBias) {
  platform::Calendar c;
  ASSERT_TRUE(platform::UtcCalendar(984648610, &c));
  EXPECT_EQ(101, c.year);
  EXPECT_EQ(2, c.month);
  EXPECT_EQ(15, c.day);
  EXPECT_EQ(9, c.hour);
  long bias = platform::StandardTimeBias();
  EXPECT_GE(bias, -14 * 60);
  EXPECT_LE(bias, 12 * 60);
}

TEST(PlatformFolders, MakeAndRemove) {
  TestDir dir;
  std::string sub = dir.Join("sub");
  ASSERT_EQ(0, platform::MakeDir(sub.c_str()));
  EXPECT_EQ(-1, platform::MakeDir(sub.c_str()));
  EXPECT_EQ(EEXIST, platform::LastError());
  platform::FileInfo info;
  ASSERT_EQ(0, platform::Stat(sub.c_str(), &info));
  EXPECT_TRUE(info.directory);
  EXPECT_EQ(0, platform::RemoveDir(sub.c_str()));
  EXPECT_FALSE(dir.Exists("sub"));
}

}  // namespace

// The platform layer's promises that the library builds on, checked on the
// real file system of each target (natively and under Wine).
#include "platform/platform.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/test_dir.h"

namespace {

#ifdef _WIN32
// Lets a test expect a different error where Windows itself refuses first, as in the folder case
// of OpenRegularFile.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(PlatformFiles, ErrorsAreErrnoNumbersOnEveryTarget) {
  TestDir dir;
  // The parent folder is missing as well, so the open fails with ENOENT rather than with some
  // other error.
  std::string missing = dir.Join("missing/file.txt");
  EXPECT_EQ(-1, platform::Open(missing.c_str(), platform::kOpenReadOnly));
  EXPECT_EQ(ENOENT, platform::LastError());

  std::string name = dir.Join("a.txt");
  int h = platform::Open(name.c_str(), platform::kCreateExclusive);
  ASSERT_GE(h, 0);
  EXPECT_EQ(5, platform::Write(h, "hello", 5));
  EXPECT_EQ(5, platform::Length(h));
  // Seek takes an absolute position. From 1, Read returns the four bytes left, "ello", and buf
  // stays terminated because it started zeroed. The next Read at the end returns 0, not an error.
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

// Positions and lengths past 4 GiB, where a 32-bit long (Windows) wraps: a
// file made long by SetLength is sparse and costs no disk.
TEST(PlatformFiles, PositionsAndLengthsPassFourGiB) {
  TestDir dir;
  std::string name = dir.Join("large.bin");
  int h = platform::Open(name.c_str(), platform::kCreateExclusive);
  ASSERT_GE(h, 0);
  const int64_t kFourGiB = int64_t{4} << 30, kFiveGiB = int64_t{5} << 30;
  // Extends the empty file to 5 GiB. Length must then report the full 64-bit value.
  ASSERT_EQ(0, platform::SetLength(h, kFiveGiB));
  EXPECT_EQ(kFiveGiB, platform::Length(h));
  ASSERT_EQ(0, platform::Seek(h, kFourGiB + 1));
  EXPECT_EQ(1, platform::Write(h, "x", 1));
  ASSERT_EQ(0, platform::Seek(h, kFourGiB));
  char bytes[4] = {1, 1, 1, 1};
  const char kWritten[4] = {0, 'x', 0, 1};
  ASSERT_EQ(3, platform::Read(h, bytes, 3));
  // Read at 4 GiB gives 0, 'x', 0: the written byte lies between zeros from the extension.
  // bytes[3] keeps its 1, which proves that exactly three bytes were written into the buffer.
  EXPECT_EQ(0, std::memcmp(bytes, kWritten, 4));
  ASSERT_EQ(0, platform::Seek(h, kFiveGiB - 1));
  // Only one byte lies before the end at 5 GiB - 1, so asking for two returns 1.
  EXPECT_EQ(1, platform::Read(h, bytes, 2));

  // A cut keeps the position: reading goes on from it.
  ASSERT_EQ(0, platform::Seek(h, kFourGiB + 1));
  // Cut to 4 GiB + 2 while the position stays at 4 GiB + 1, so the next Read still finds the
  // single byte 'x'.
  ASSERT_EQ(0, platform::SetLength(h, kFourGiB + 2));
  EXPECT_EQ(kFourGiB + 2, platform::Length(h));
  EXPECT_EQ(1, platform::Read(h, bytes, 2));
  EXPECT_EQ('x', bytes[0]);
  EXPECT_EQ(0, platform::Close(h));
  platform::FileInfo info;
  ASSERT_EQ(0, platform::Stat(name.c_str(), &info));
  EXPECT_EQ(kFourGiB + 2, info.size);

  h = platform::Open(name.c_str(), platform::kOpenReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_EQ(-1, platform::Seek(h, -1));
  EXPECT_EQ(EINVAL, platform::LastError());
  EXPECT_EQ(-1, platform::SetLength(h, -1));
  EXPECT_EQ(EINVAL, platform::LastError());
  EXPECT_EQ(kFourGiB + 2, platform::Length(h));
  EXPECT_EQ(0, platform::Close(h));
}

TEST(PlatformFiles, TheSystemsCodeIsKeptBesideTheErrno) {
  // What a user is shown is the system's number: Win32 codes on Windows
  // (the path, the file exists, a read-only file), errno values elsewhere.
  TestDir dir;
  std::string name = dir.Join("a.txt");
  int h = platform::Open(name.c_str(), platform::kCreateExclusive);
  ASSERT_GE(h, 0);
  ASSERT_EQ(0, platform::Close(h));
  // Makes the third case fail for lack of write access. The attribute is cleared again after the
  // loop.
  ASSERT_EQ(0, platform::SetAttributes(name.c_str(), platform::kAttrReadOnly));
  struct Case {
    const char* what;
    std::string path;
    platform::OpenMode mode;
    int error;
    unsigned long win32;
  };
  const Case cases[] = {
      {"no such folder", dir.Join("missing/file.txt"), platform::kOpenReadOnly, ENOENT, 3},
      {"exists already", name, platform::kCreateExclusive, EEXIST, 80},
      {"read-only", name, platform::kOpenReadWrite, EACCES, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(-1, platform::Open(c.path.c_str(), c.mode));
    EXPECT_EQ(c.error, platform::LastError());
#ifdef _WIN32
    // On Windows the native code differs from the errno value: 3, 80 and 5 for a missing path, an
    // existing file and denied access.
    EXPECT_EQ(c.win32, platform::LastSystemError());
#else
    // Elsewhere the system's code is the errno value itself.
    EXPECT_EQ(static_cast<unsigned long>(c.error), platform::LastSystemError());
#endif
  }
  platform::SetAttributes(name.c_str(), 0);
}

TEST(PlatformFiles, EachThreadKeepsItsOwnLastError) {
  // The Windows builder's workers fail on their own threads while the main
  // thread reads its own failure: neither may see the other's error.
  TestDir dir;
  std::string missing = dir.Join("missing/file.txt");
  std::string existing = dir.Join("there.txt");
  int h = platform::Open(existing.c_str(), platform::kCreateExclusive);
  ASSERT_GE(h, 0);
  ASSERT_EQ(0, platform::Close(h));

  // The main thread's last error is ENOENT before the worker starts. After the join it must still
  // be ENOENT, although the worker failed in between with EEXIST.
  ASSERT_EQ(-1, platform::Open(missing.c_str(), platform::kOpenReadOnly));
  int seenByWorker = 0;
  std::thread worker([&] {
    if (platform::Open(existing.c_str(), platform::kCreateExclusive) == -1) {
      seenByWorker = platform::LastError();
    }
  });
  worker.join();
  EXPECT_EQ(EEXIST, seenByWorker);
  EXPECT_EQ(ENOENT, platform::LastError());
}

TEST(PlatformFiles, RenameNeverReplacesAnExistingFile) {
  TestDir dir;
  dir.WriteFile("from", "source");
  dir.WriteFile("to", "unrelated");
  // Unlike RenameReplacing, Rename fails with EEXIST when the target exists, and both files keep
  // their contents.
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
  // The "./" spelling names the same file and must compare equal. A missing file makes SameFile
  // false rather than true.
  EXPECT_TRUE(platform::SameFile(dir.Join("one.txt").c_str(),
                                 dir.Join("./one.txt").c_str()));
  EXPECT_FALSE(platform::SameFile(dir.Join("one.txt").c_str(),
                                  dir.Join("two.txt").c_str()));
  EXPECT_FALSE(platform::SameFile(dir.Join("one.txt").c_str(),
                                  dir.Join("none.txt").c_str()));
}

// What the builder reads must be a regular file, judged on the handle, and
// asking must never wait (a FIFO without a writer would hold a plain open).
TEST(PlatformFiles, OpenRegularFileRefusesAnythingElseAtOnce) {
  TestDir dir;
  dir.WriteFile("plain.txt", "text");
  int h = platform::Open(dir.Join("plain.txt").c_str(), platform::kOpenRegularFile);
  ASSERT_GE(h, 0);
  char buf[8] = {};
  EXPECT_EQ(4, platform::Read(h, buf, sizeof buf));
  EXPECT_EQ(0, platform::Close(h));
  ASSERT_EQ(0, platform::MakeDir(dir.Join("folder").c_str()));
  // A folder on every target, the NUL device on Windows, and elsewhere a FIFO with no writer and
  // two character devices. Each must be refused with ENODEV and without blocking.
  std::vector<std::string> others = {dir.Join("folder")};
#ifdef _WIN32
  others.push_back("NUL");
#else
  ASSERT_EQ(0, mkfifo(dir.Join("fifo").c_str(), 0600));
  others.insert(others.end(), {dir.Join("fifo"), "/dev/null", "/dev/zero"});
#endif
  for (const std::string& name : others) {
    SCOPED_TRACE(name);
    EXPECT_EQ(-1, platform::Open(name.c_str(), platform::kOpenRegularFile));
    // Windows refuses to open a folder as a file before any check of ours.
    EXPECT_EQ(name == dir.Join("folder") && kWindows ? EACCES : ENODEV, platform::LastError());
  }
  // A missing file is reported as ENOENT, not as ENODEV.
  EXPECT_EQ(-1, platform::Open(dir.Join("missing").c_str(), platform::kOpenRegularFile));
  EXPECT_EQ(ENOENT, platform::LastError());
}

// One folder by two names (here a name and the same with "./") has one id.
TEST(PlatformFiles, FileIdsTellObjectsApart) {
  TestDir dir;
  dir.WriteFile("one.txt", "1");
  dir.WriteFile("two.txt", "2");
  ASSERT_EQ(0, platform::MakeDir(dir.Join("sub").c_str()));
  platform::FileId a, b, c, d;
  ASSERT_EQ(0, platform::GetFileId(dir.Join("sub").c_str(), &a));
  ASSERT_EQ(0, platform::GetFileId(dir.Join("./sub").c_str(), &b));
  ASSERT_EQ(0, platform::GetFileId(dir.Join("one.txt").c_str(), &c));
  ASSERT_EQ(0, platform::GetFileId(dir.Join("two.txt").c_str(), &d));
  // FileId offers only an ordering, so equality is tested as neither being less than the other.
  EXPECT_FALSE(a < b || b < a);
  EXPECT_TRUE(c < d || d < c);
  EXPECT_TRUE(a < c || c < a);
  EXPECT_EQ(-1, platform::GetFileId(dir.Join("none").c_str(), &a));
  EXPECT_EQ(ENOENT, platform::LastError());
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
  // Opening for writing is refused with EACCES, while opening for reading still succeeds.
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
  // February 30 and month 13 are refused; the first refusal is checked for EINVAL. Only the valid
  // time set above reaches the file.
  EXPECT_EQ(-1, platform::SetFileTimeUtc(h, 2001, 2, 30, 0, 0, 0));
  EXPECT_EQ(EINVAL, platform::LastError());
  EXPECT_EQ(-1, platform::SetFileTimeUtc(h, 2001, 13, 1, 0, 0, 0));
  platform::Close(h);
  platform::FileInfo info;
  ASSERT_EQ(0, platform::Stat(name.c_str(), &info));
  // Stat reports modified times as seconds since 1970 in UTC, so the stamp matches the instant
  // given as calendar fields.
  EXPECT_EQ(984648610, info.modified);
  EXPECT_FALSE(info.directory);
}

TEST(PlatformTime, CalendarsAndBias) {
  platform::Calendar c;
  ASSERT_TRUE(platform::UtcCalendar(984648610, &c));
  // The year counts from 1900 (101 for 2001) and the month from 0 (2 for March), while the day is
  // 15 as written.
  EXPECT_EQ(101, c.year);
  EXPECT_EQ(2, c.month);
  EXPECT_EQ(15, c.day);
  EXPECT_EQ(9, c.hour);
  long bias = platform::StandardTimeBias();
  // The bias is in minutes. As in the RecordTime cases, a zone ahead of UTC has a negative bias,
  // so the range runs from UTC+14 (-840) to UTC-12 (+720).
  EXPECT_GE(bias, -14 * 60);
  EXPECT_LE(bias, 12 * 60);
}

TEST(PlatformFolders, MakeAndRemove) {
  TestDir dir;
  std::string sub = dir.Join("sub");
  ASSERT_EQ(0, platform::MakeDir(sub.c_str()));
  // A second MakeDir of the same folder fails with EEXIST.
  EXPECT_EQ(-1, platform::MakeDir(sub.c_str()));
  EXPECT_EQ(EEXIST, platform::LastError());
  platform::FileInfo info;
  ASSERT_EQ(0, platform::Stat(sub.c_str(), &info));
  EXPECT_TRUE(info.directory);
  EXPECT_EQ(0, platform::RemoveDir(sub.c_str()));
  EXPECT_FALSE(dir.Exists("sub"));
}

void Collect(void* context, const char* name) {
  // The context is the vector that ListFolder was given; each reported name is appended to it.
  static_cast<std::vector<std::string>*>(context)->push_back(name);
}

TEST(PlatformFolders, ListAndKinds) {
  TestDir dir;
  dir.WriteFile("a.txt", "abc");
  std::string sub = dir.Join("sub");
  ASSERT_EQ(0, platform::MakeDir(sub.c_str()));
  std::vector<std::string> names;
  ASSERT_EQ(0, platform::ListFolder(dir.path().c_str(), Collect, &names));
  // Sorted because ListFolder promises no order. Exactly two names are expected, so "." and ".."
  // must not be reported.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"a.txt", "sub"}), names);
  names.clear();
  ASSERT_EQ(0, platform::ListFolder(sub.c_str(), Collect, &names));
  EXPECT_TRUE(names.empty());
  // A missing folder fails with ENOENT, and an empty folder reports no names at all.
  EXPECT_EQ(-1, platform::ListFolder(dir.Join("missing").c_str(), Collect, &names));
  EXPECT_EQ(ENOENT, platform::LastError());

  platform::EntryInfo info;
  ASSERT_EQ(0, platform::StatEntry(dir.Join("a.txt").c_str(), &info));
  EXPECT_EQ(platform::kEntryFile, info.kind);
  EXPECT_EQ(3, info.size);
  ASSERT_EQ(0, platform::StatEntry(sub.c_str(), &info));
  EXPECT_EQ(platform::kEntryFolder, info.kind);
  // A link is reported as one, not as what it points to, where the file
  // system can make one.
  std::error_code error;
  // The error_code form does not throw. Where links cannot be made, the link check is skipped.
  std::filesystem::create_symlink(dir.Join("a.txt"), dir.Join("link"), error);
  if (!error) {
    ASSERT_EQ(0, platform::StatEntry(dir.Join("link").c_str(), &info));
    EXPECT_EQ(platform::kEntryLink, info.kind);
  }
}

TEST(PlatformFiles, RenameReplacingAndRunBit) {
  TestDir dir;
  dir.WriteFile("new", "new");
  dir.WriteFile("old", "old");
  ASSERT_EQ(0, platform::RenameReplacing(dir.Join("new").c_str(), dir.Join("old").c_str()));
  EXPECT_FALSE(dir.Exists("new"));
  EXPECT_EQ("new", dir.ReadFile("old"));
  // "new" is already gone, so a second RenameReplacing has nothing to move and fails.
  EXPECT_EQ(-1, platform::RenameReplacing(dir.Join("new").c_str(), dir.Join("old").c_str()));

  ASSERT_EQ(0, platform::MakeRunnable(dir.Join("old").c_str()));
  EXPECT_EQ(-1, platform::MakeRunnable(dir.Join("missing").c_str()));
#ifndef _WIN32
  namespace fs = std::filesystem;
  // Only where the permission bits exist is the owner's run bit checked; on Windows, success of
  // MakeRunnable is all that is tested.
  EXPECT_NE(fs::perms::none, fs::status(dir.Join("old")).permissions() & fs::perms::owner_exec);
#endif
}

TEST(PlatformFiles, ProgramPathNamesAnExistingFile) {
  char path[1024];
  // Returns the path's length. The path must name a file that Stat finds, and a two-byte buffer is
  // too small and yields -1.
  long n = platform::ProgramPath(path, sizeof path);
  ASSERT_GT(n, 0);
  platform::FileInfo info;
  EXPECT_EQ(0, platform::Stat(path, &info));
  EXPECT_EQ(-1, platform::ProgramPath(path, 2));
}

TEST(PlatformTime, LocalCalendarToUtcInvertsLocalCalendar) {
  // Instants in winter and summer, so a daylight-saving zone sees both.
  for (int64_t seconds : {984648610LL, 1000000000LL, 1700000000LL}) {
    platform::Calendar local;
    ASSERT_TRUE(platform::LocalCalendar(seconds, &local));
    int64_t back = 0;
    // Turning the local calendar back into UTC must give the same instant. Three instants are used
    // so that a daylight-saving zone is tested in both seasons.
    ASSERT_TRUE(platform::LocalCalendarToUtc(local, &back));
    EXPECT_EQ(seconds, back);
  }
}

TEST(PlatformText, ConvertTextIsExactOrFails) {
  struct Case {
    const char* utf8;
    unsigned codePage;
    const char* expected;  // null: not representable
  };
  const Case cases[] = {
      {"abc", 1252, "abc"},
      {"caf\xC3\xA9", 1252, "caf\xE9"},              // e acute
      {"\xE2\x82\xAC", 1252, "\x80"},                // euro sign
      {"\xC4\x81", 1252, nullptr},                   // a macron: none in 1252
      {"\xC4\x85", 1250, "\xB9"},                    // a ogonek in 1250
      {"\xD0\x96", 1251, "\xC6"},                    // Cyrillic Zhe
      {"\xE8\xA1\xA8", 932, "\x95\x5C"},             // trail byte is a backslash
      {"\xE6\xBC\xA2", 1252, nullptr},               // a Han character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    char out[16];
    long n = platform::ConvertText(c.utf8, static_cast<long>(std::strlen(c.utf8)),
                                   platform::kCodePageUtf8, c.codePage, out, sizeof out);
    if (c.expected == nullptr) {
      // A character without an exact counterpart in the target code page fails with EILSEQ;
      // nothing is substituted.
      EXPECT_EQ(-1, n);
      EXPECT_EQ(EILSEQ, platform::LastError());
      continue;
    }
    ASSERT_EQ(static_cast<long>(std::strlen(c.expected)), n);
    EXPECT_EQ(std::string(c.expected), std::string(out, static_cast<size_t>(n)));
    char back[16];
    long m = platform::ConvertText(out, n, c.codePage, platform::kCodePageUtf8, back, sizeof back);
    // Every converted case must convert back to the same UTF-8 bytes.
    EXPECT_EQ(std::string(c.utf8), std::string(back, static_cast<size_t>(m > 0 ? m : 0)));
  }
  char small[2];
  // Three bytes do not fit in two, so ERANGE is reported.
  EXPECT_EQ(-1, platform::ConvertText("abc", 3, platform::kCodePageUtf8, 1252, small, 2));
  EXPECT_EQ(ERANGE, platform::LastError());
  // An unknown code page is reported as EINVAL, even with the same too-small buffer.
  EXPECT_EQ(-1, platform::ConvertText("abc", 3, platform::kCodePageUtf8, 12345, small, 2));
  EXPECT_EQ(EINVAL, platform::LastError());
}

}  // namespace

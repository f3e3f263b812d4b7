// The extraction loop over hand-made archives: members land in files of the
// current folder (a scratch folder), with their time and attributes, and
// every kind of damage fails the member it concerns, within bounds.
#include "archive/zip/archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/storage/memory_storage.h"
#include "archive/zip/entry.h"
#include "archive/zip/window_monitor.h"
#include "archive/zip/zip_archive.h"
#include "archive/zip/zip_fixture.h"
#include "platform/platform.h"
#include "support/test_dir.h"

namespace {

using zipfixture::Build;
using zipfixture::Make;
using zipfixture::Member;

// Reads the directory of `bytes` and extracts it into the current folder.
struct Extraction {
  explicit Extraction(std::string bytes, ZRMonitor* monitor = nullptr)
      : storage(std::move(bytes)), archive(&storage), list(monitor, ZRZipArchive::DefaultToolkit()) {}
  int Run() {
    readResult = archive.ReadDirectory(list);
    return archive.Extract(list);
  }
  MemoryStorage storage;
  ZRZipArchive archive;
  ZREntryList list;
  int readResult = 0;
};

std::string Text(const ZRStatus& status) { return status.ErrorText(); }

TEST(Extract, ResultCountsTheMembersAndFilesMatch) {
  std::string big;
  for (int i = 0; i < 70000; ++i) big.push_back(static_cast<char>('a' + (i * 7 + i / 13) % 26));
  Member ro = Make("ro.txt", "read only");
  ro.external = 0x21;
  Member deep = Make("sub/dir/big.bin", big, 8);
  deep.time = 0x7D1D;  // 15:40:58
  deep.date = 0x3A6C;  // 2009-03-12
  std::vector<std::vector<Member>> archives = {{}, {ro}, {ro, deep}};
  for (const std::vector<Member>& members : archives) {
    SCOPED_TRACE(members.size());
    TestDir dir(true);
    Extraction x(Build(members).bytes);
    EXPECT_EQ(static_cast<int>(members.size()), x.Run());
    for (const Member& m : members) EXPECT_EQ(m.contents, dir.ReadFile(m.name));
  }
  TestDir dir(true);
  Extraction x(Build({ro, deep}).bytes);
  ASSERT_EQ(2, x.Run());
  unsigned attributes = 0;
  ASSERT_EQ(0, platform::GetAttributes("ro.txt", &attributes));
  EXPECT_NE(0u, attributes & platform::kAttrReadOnly);
  ASSERT_EQ(0, platform::GetAttributes("sub/dir/big.bin", &attributes));
  EXPECT_EQ(0u, attributes & platform::kAttrReadOnly);
  // The MS-DOS stamp is local standard time; the file's time is UTC.
  ZRDateTime stamp;
  stamp.year = 2009, stamp.month = 3, stamp.day = 12, stamp.hour = 15, stamp.minute = 40,
  stamp.second = 58;
  platform::FileInfo info;
  ASSERT_EQ(0, platform::Stat("sub/dir/big.bin", &info));
  EXPECT_EQ(stamp.ToSeconds() + platform::StandardTimeBias() * 60, info.modified);
}

TEST(Extract, CrcMismatchFailsOnlyThatMemberAndIsReportedByName) {
  Member bad = Make("b.txt", "bbbb");
  bad.crc = 0x12345678;
  TestDir dir(true);
  Extraction x(Build({Make("a.txt", "aaaa"), bad, Make("c.txt", "cccc", 8)}).bytes);
  EXPECT_EQ(ZR_ERR_CRC, x.Run());
  EXPECT_EQ("aaaa", dir.ReadFile("a.txt"));
  EXPECT_EQ("bbbb", dir.ReadFile("b.txt"));
  EXPECT_EQ("cccc", dir.ReadFile("c.txt"));
  char expected[128];
  std::snprintf(expected, sizeof expected, "b.txt: CRC32 was supposed to be %08x, was %08x",
                ~0x12345678u, ~zipfixture::Crc32("bbbb"));
  EXPECT_EQ(expected, Text(x.archive.status));
}

TEST(Extract, MemberWithoutDecompressorEndsTheLoop) {
  struct Case {
    uint16_t flags, method;
  };
  // Encrypted, an unknown method, and two methods that a 16-bit sum would
  // turn into the codes -1 (inflate) and 0 (copy).
  const Case cases[] = {{1, 8}, {0, 12}, {0, 0xFF9B}, {0, 0xFF9C}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Member odd = Make("odd.bin", "odd data");
    odd.flags = c.flags;
    odd.method = c.method;
    TestDir dir(true);
    Extraction x(Build({Make("a.txt", "aaaa"), odd, Make("c.txt", "cccc")}).bytes);
    EXPECT_EQ(0, x.archive.ReadDirectory(x.list));
    EXPECT_EQ(ZR_ERR_NO_ENGINE, x.archive.Extract(x.list));
    EXPECT_EQ("Attempt to decompress without a decompressor", Text(x.archive.status));
    EXPECT_TRUE(dir.Exists("a.txt"));
    EXPECT_FALSE(dir.Exists("odd.bin"));
    EXPECT_FALSE(dir.Exists("c.txt"));
    EXPECT_EQ(nullptr, x.storage.monitor);
  }
}

TEST(Extract, DamagedMemberFailsAloneWithinItsDeclaredSize) {
  std::string text(5000, 't');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  std::string packed = zipfixture::Deflate(text);
  // A size check and a CRC check fail with the same code, so each row names
  // the check that must catch it. The stored rows and the bomb carry the CRC
  // of what the declared size admits: only the size check sees them.
  struct Case {
    const char* what;
    Member member;
    size_t maxWritten;  // bytes the member's file may hold afterwards
    const char* error;  // the member's error text
  };
  std::vector<Case> cases;
  {
    Member m = Make("m", text);
    m.size = 1000;  // stored sizes disagree: more data than declared
    m.crc = zipfixture::Crc32(text.substr(0, 1000));
    cases.push_back({"stored, declared size smaller, CRC of the prefix", m, 1000,
                     "Member data exceed the declared size of 1000 bytes"});
  }
  {
    Member m = Make("m", text);
    m.size = 6000;
    cases.push_back({"stored, declared size larger", m, 5000,
                     "Member data came to 5000 bytes, 6000 were declared"});
  }
  {
    Member m = Make("m", text, 8);
    m.data = packed.substr(0, packed.size() / 2);
    cases.push_back({"deflate data cut short", m, 5000,
                     "Deflate data end before the end of their stream"});
  }
  {
    Member m = Make("m", text, 8);
    m.data = packed;
    m.data[0] = static_cast<char>(0xFF);
    cases.push_back({"corrupt deflate data", m, 5000, "Corrupt deflate data"});
  }
  {
    Member m = Make("m", std::string(1000, 'z'), 8);
    m.data = zipfixture::Deflate(std::string(8u << 20, 'z'), 9);  // 8 MiB
    m.crc = zipfixture::Crc32(std::string(1000, 'z'));
    cases.push_back({"inflate bomb", m, 1000,
                     "Member data exceed the declared size of 1000 bytes"});
  }
  {
    Member m = Make("m", text);
    m.localExtra = "x";  // shifts the data by one byte against the central record
    m.data = text;
    m.offset = -1;
    cases.push_back({"no local header at the offset", m, 0, "No local header at offset 1"});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir(true);
    std::vector<Member> members = {c.member, Make("ok.txt", "fine")};
    zipfixture::Image image = Build(members);
    if (std::string(c.what) == "no local header at the offset") {
      // Point the central record one byte into the local header.
      image.bytes[image.centralOffsets[0] + 42] = 1;
    }
    Extraction x(image.bytes);
    EXPECT_EQ(ZR_ERR_BAD_ARCHIVE, x.Run());
    EXPECT_EQ(0, x.readResult);
    EXPECT_EQ(std::string("m: ") + c.error, Text(x.archive.status));
    EXPECT_EQ("fine", dir.ReadFile("ok.txt"));
    EXPECT_LE(dir.ReadFile("m").size(), c.maxWritten);
  }
}

TEST(Extract, LocalHeaderLengthsPlaceTheData) {
  Member m = Make("m.txt", "payload");
  m.localExtra = std::string(0x8001, 'L');  // unsigned: 32769 bytes
  m.centralExtra = "c";
  TestDir dir(true);
  Extraction x(Build({m}).bytes);
  EXPECT_EQ(1, x.Run());
  EXPECT_EQ("payload", dir.ReadFile("m.txt"));
}

TEST(Extract, ArchiveReadFailureFailsTheMember) {
  std::string data(20000, 'd');
  zipfixture::Image image = Build({Make("d.bin", data), Make("e.txt", "e")});
  TestDir dir(true);
  Extraction x(image.bytes);
  ASSERT_EQ(0, x.archive.ReadDirectory(x.list));
  x.storage.failReadAt = 8192;
  EXPECT_EQ(ZR_ERR_READ, x.archive.Extract(x.list));
  EXPECT_EQ("d.bin: Read failure on memory.  errno = 5", Text(x.archive.status));
}

// A stop query that answers "stop" once big.bin holds kStopAt bytes on
// disk, as a session end arriving in the middle of a long member would.
const int64_t kStopAt = 1 << 20;
int64_t g_sizeAtStop = -1;
bool StopOnceBigBinIsLarge() {
  platform::FileInfo info;
  if (platform::Stat("big.bin", &info) != 0 || info.size < kStopAt) return false;
  if (g_sizeAtStop < 0) g_sizeAtStop = info.size;
  return true;
}

TEST(Extract, StopRequestEndsTheMemberWithinOneBufferAndWritesNoMore) {
  std::string big;
  for (int i = 0; i < (6 << 20); ++i) big.push_back(static_cast<char>((i * 7 + i / 13) % 251));
  // One lent run at most passes between two heartbeats: the copy engine's
  // 48 KiB write-behind block or the inflate engine's 32 KiB window.
  const int64_t kOneRun = 48 << 10;
  for (int method : {0, 8}) {
    SCOPED_TRACE(method);
    TestDir dir(true);
    Extraction x(Build({Make("big.bin", big, method), Make("after.txt", "after")}).bytes);
    g_sizeAtStop = -1;
    ZRStopQuery before = ZRSetStopQuery(StopOnceBigBinIsLarge);
    int result = x.Run();
    ZRSetStopQuery(before);
    EXPECT_EQ(ZR_ERR_STOPPED, result);
    ASSERT_GE(g_sizeAtStop, kStopAt);
    platform::FileInfo info;
    ASSERT_EQ(0, platform::Stat("big.bin", &info));
    EXPECT_LE(info.size, g_sizeAtStop + kOneRun);
    EXPECT_LT(info.size, kStopAt + 2 * kOneRun);
    EXPECT_FALSE(dir.Exists("after.txt"));
  }
}

// Moves into a fresh "work" folder inside a scratch folder, so that a
// member escaping it would be seen in the scratch folder.
class WorkFolder {
 public:
  WorkFolder() : outer_(false) {
    std::filesystem::create_directory(outer_.Join("work"));
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(outer_.Join("work"));
  }
  ~WorkFolder() { std::filesystem::current_path(previous_); }
  const TestDir& outer() const { return outer_; }

 private:
  TestDir outer_;
  std::filesystem::path previous_;
};

TEST(Extract, NamesThatLeaveTheFolderAreRefusedAndNothingIsWritten) {
  const char* names[] = {"../evil.txt", "sub/../../evil.txt", "..\\evil.txt",
                         "sub\\..\\..\\evil.txt", "/tmp-evil.txt", "\\evil.txt",
                         "C:evil.txt", "C:\\evil.txt", "sub/.. /evil.txt", "sub/.../evil.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    WorkFolder work;
    Extraction x(Build({Make(name, "evil"), Make("ok.txt", "fine")}).bytes);
    EXPECT_EQ(ZR_ERR_BAD_ARCHIVE, x.Run());
    EXPECT_EQ(std::string(name) + ": Member name leaves the extraction folder; not extracted",
              Text(x.archive.status));
    EXPECT_EQ("fine", work.outer().ReadFile("work/ok.txt"));
    EXPECT_FALSE(work.outer().Exists("evil.txt"));
    EXPECT_FALSE(work.outer().Exists("work/sub"));
    EXPECT_FALSE(work.outer().Exists("work/C"));
  }
}

TEST(Extract, FolderMembersBecomeFoldersAndStripOptionDropsPaths) {
  TestDir dir(true);
  Extraction x(Build({Make("top/", ""), Make("top/inner/", ""), Make("top/f.txt", "f")}).bytes);
  EXPECT_EQ(3, x.Run());
  EXPECT_TRUE(std::filesystem::is_directory(dir.Join("top/inner")));
  EXPECT_EQ("f", dir.ReadFile("top/f.txt"));

  TestDir flat(true);
  Extraction y(Build({Make("deep/er/g.txt", "g")}).bytes);
  y.archive.options |= ZR_STRIP_ON_EXTRACT;
  EXPECT_EQ(1, y.Run());
  EXPECT_EQ("g", flat.ReadFile("g.txt"));
}

TEST(Extract, TruncationAtEveryOffsetFailsCleanly) {
  Member m = Make("b.bin", std::string(300, 'b'), 8);
  zipfixture::Image image = Build({Make("a.txt", "aaaa"), m}, "note");
  for (size_t cut = 0; cut < image.bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    TestDir dir(true);
    Extraction x(image.bytes.substr(0, cut));
    EXPECT_EQ(ZR_ERR_BAD_ARCHIVE, x.Run());
    EXPECT_FALSE(dir.Exists("a.txt"));
  }
}

TEST(Extract, FlippedBytesNeverCrashAndNeverPassDamage) {
  Member m = Make("b.bin", std::string(300, 'b'), 8);
  zipfixture::Image image = Build({Make("a.txt", "aaaa"), m});
  for (size_t at = 0; at < image.bytes.size(); ++at) {
    SCOPED_TRACE(at);
    std::string bytes = image.bytes;
    bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
    TestDir dir(true);
    Extraction x(bytes);
    int result = x.Run();
    if (result >= 0) {
      // Only fields the reader does not rely on were hit.
      EXPECT_EQ(2, result);
      ZREntry* a = x.list.GetFirstEntry();
      ASSERT_NE(nullptr, a);
      ASSERT_NE(nullptr, a->GetNextEntry());
      EXPECT_EQ("aaaa", dir.ReadFile(a->storage->name.Get()));
      EXPECT_EQ(std::string(300, 'b'), dir.ReadFile(a->GetNextEntry()->storage->name.Get()));
    }
  }
}

#ifndef _WIN32
}  // namespace
#include "platform/test_window.h"
namespace {

class PercentWindow : public platform::TestWindow {
 public:
  void SetText(const char*) override {}
  intptr_t Receive(unsigned message, uintptr_t wparam, intptr_t lparam) override {
    EXPECT_EQ(1124u, message);
    EXPECT_EQ(static_cast<intptr_t>(wparam), lparam);
    percents.push_back(lparam);
    return 0;
  }
  std::vector<intptr_t> percents;
};

// Notes what the window last showed when each member was done (-2: nothing
// yet).
class DoneRecorder : public ZRWindowMonitor {
 public:
  explicit DoneRecorder(PercentWindow* window)
      : ZRWindowMonitor(ZR_MONITOR_JOB, nullptr, ZR_REPORT_PERCENT,
                        static_cast<platform::TestWindow*>(window), 1124),
        window_(window) {}
  void ArchiveOperation(int code, ZRArchive* archive, ZREntry* entry) override {
    ZRWindowMonitor::ArchiveOperation(code, archive, entry);
    if (code != ZR_OP_EXTRACT_DONE) return;
    atDone.push_back(window_->percents.empty() ? -2 : window_->percents.back());
  }
  std::vector<intptr_t> atDone;

 private:
  PercentWindow* window_;
};

TEST(Extract, JobPercentagesReachTheWindowInOrder) {
  PercentWindow window;
  DoneRecorder monitor(&window);
  std::vector<Member> members;
  for (const char* name : {"a", "b", "c"}) members.push_back(Make(name, std::string(10000, *name)));
  TestDir dir(true);
  Extraction x(Build(members).bytes, &monitor);
  ASSERT_EQ(3, x.Run());
  EXPECT_EQ(30000, monitor.jobSize);
  ASSERT_GE(window.percents.size(), 6u);
  for (size_t i = 1; i < window.percents.size(); ++i) {
    EXPECT_LE(window.percents[i - 1], window.percents[i]);
  }
  EXPECT_GE(window.percents.front(), 0);
  EXPECT_EQ(100, window.percents.back());
  // Three stored members of equal size: a third of the job each.
  EXPECT_EQ((std::vector<intptr_t>{33, 66, 100}), monitor.atDone);
}
#endif  // _WIN32

}  // namespace

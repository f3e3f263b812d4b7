// The disk-file storage on the real file system of each target, and its
// renaming, backup and deletion.
#include "archive/storage/file_storage.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// An error text as a status keeps it: cut to 128 characters (the long
// names of Wine's temporary folder reach that).
std::string Text(const char* format, const std::string& name, int value) {
  char text[512];
  std::snprintf(text, sizeof text, format, name.c_str(), value);
  return std::string(text).substr(0, 128);
}

std::string Text(const char* format, const std::string& a, const std::string& b, int value) {
  char text[512];
  std::snprintf(text, sizeof text, format, a.c_str(), b.c_str(), value);
  return std::string(text).substr(0, 128);
}

// Files by full name, for those outside a test folder.
void WriteFileAt(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string ReadFileAt(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The errno deleting `name` gives, for a name that cannot be deleted.
int DeleteErrno(const std::string& name) {
  EXPECT_NE(0, platform::Unlink(name.c_str()));
  return platform::LastError();
}

TEST(FileStorageOpen, MissingFileIsReportedWithNameAndErrno) {
  TestDir dir;
  std::string name = dir.Join("missing.bin");
  ZRFileStorage s(name.c_str());
  EXPECT_EQ(ZR_ERR_OPEN, s.Open());
  EXPECT_EQ(Text("File open failure.  Open of %s returned errno = %d", name, ENOENT),
            s.status.ErrorText());
  EXPECT_EQ(-1, s.handle);
}

TEST(FileStorageOpen, ReadOnlyFileOpensForReadingAndRefusesWrites) {
  TestDir dir;
  dir.WriteFile("ro.bin", "read me");
  std::string name = dir.Join("ro.bin");
  ASSERT_EQ(0, platform::SetAttributes(name.c_str(), platform::kAttrReadOnly));
  ZRFileStorage s(name.c_str());
  ASSERT_EQ(0, s.Open());
  EXPECT_EQ(7, s.size);
  EXPECT_TRUE(s.attributes.Get(ZR_ATTR_READ_ONLY));
  char out[8] = {};
  EXPECT_EQ(7, s.ReadBytes(out, 7));
  EXPECT_STREQ("read me", out);
  s.Seek(0);
  s.WriteBytes("x", 1);
  EXPECT_EQ(ZR_ERR_WRITE, s.FlushOutput());
  s.Close();
  EXPECT_EQ("read me", dir.ReadFile("ro.bin"));
}

TEST(FileStorageRoundTrip, BytesAndCrcSurviveWriteAndRead) {
  TestDir dir;
  std::mt19937 rng(7);
  std::string data(10000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  std::string name = dir.Join("data.bin");
  uint32_t written_crc;
  {
    ZRFileStorage out(name.c_str());
    ASSERT_EQ(0, out.Create(-1));
    out.StartCrc(0xFFFFFFFFu);
    ASSERT_EQ(10000, out.WriteBytes(data.data(), 10000));
    written_crc = out.TakeCrc();
    EXPECT_EQ(0, out.Close());
    EXPECT_EQ(10000, out.size);
  }
  ZRFileStorage in(name.c_str());
  ASSERT_EQ(0, in.Open());
  in.StartCrc(0xFFFFFFFFu);
  std::string back(10000, '\0');
  ASSERT_EQ(10000, in.ReadBytes(&back[0], 10000));
  EXPECT_EQ(data, back);
  EXPECT_EQ(written_crc, in.TakeCrc());

  // A seek to the position the file is at empties the buffer but needs no
  // system call; the next read comes from there.
  in.Seek(0);
  char c;
  in.ReadBytes(&c, 1);
  ASSERT_EQ(4096, in.filePosition);
  EXPECT_EQ(0, in.Seek(4096));
  EXPECT_EQ(0, in.readLimit);
  EXPECT_EQ(4096, in.Tell());
  in.ReadBytes(&c, 1);
  EXPECT_EQ(data[4096], c);
}

// Reads and writes of every size, through the byte stream and through the
// bulk calls the engines use, with seeks back and forth between them: the
// file, Tell and the CRC register must match a plain model whatever the
// storage holds back or reads ahead.
TEST(FileStorageBlocks, MixedTransfersMatchAModel) {
  TestDir dir;
  std::string name = dir.Join("model.bin");
  std::mt19937 rng(11);
  auto pick = [&rng](uint32_t n) { return static_cast<int32_t>(rng() % n); };
  std::string model;
  int32_t position = 0;
  ZRFileStorage s(name.c_str());
  ASSERT_EQ(0, s.Create(-1));
  for (int phase = 0; phase < 60; ++phase) {
    SCOPED_TRACE(phase);
    ASSERT_EQ(0, s.Seek(position));
    bool writing = phase < 4 || pick(2) == 0;
    std::string moved;  // bytes this phase wrote or read, for the CRC
    s.StartCrc(0xFFFFFFFFu);
    for (int step = 0; step < 12; ++step) {
      int32_t count = pick(4) == 0 ? pick(70000) : pick(5000);
      std::string bytes;
      int how = pick(writing ? 4 : 3);
      if (writing) {
        for (int32_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(rng()));
        if (how == 0) {
          ASSERT_EQ(count, s.WriteBytes(bytes.data(), count));
        } else if (how == 1) {
          for (char c : bytes) s.WriteByte(static_cast<unsigned char>(c));
        } else if (how == 3) {
          ASSERT_EQ(0, s.WriteRun(reinterpret_cast<const unsigned char*>(bytes.data()), count));
        } else {
          for (int32_t done = 0; done < count;) {
            unsigned char* room = nullptr;
            int32_t size = s.OutputRoom(&room);
            ASSERT_GT(size, 0);
            int32_t n = std::min(size, count - done);
            std::memcpy(room, bytes.data() + done, static_cast<size_t>(n));
            ASSERT_EQ(0, s.PutOutput(n));
            done += n;
          }
        }
        if (model.size() < static_cast<size_t>(position) + bytes.size()) {
          model.resize(static_cast<size_t>(position) + bytes.size());
        }
        model.replace(static_cast<size_t>(position), bytes.size(), bytes);
      } else {
        count = std::min<int32_t>(count, static_cast<int32_t>(model.size()) - position + 3);
        if (how == 0) {
          bytes.resize(static_cast<size_t>(count));
          bytes.resize(static_cast<size_t>(s.ReadBytes(&bytes[0], count)));
        } else if (how == 1) {
          for (int32_t i = 0; i < count; ++i) {
            int c = s.ReadByte();
            if (c < 0) break;
            bytes.push_back(static_cast<char>(c));
          }
        } else {
          while (static_cast<int32_t>(bytes.size()) < count) {
            const unsigned char* data = nullptr;
            int32_t size = s.PeekInput(&data);
            if (size == 0) break;
            int32_t n = std::min(size, count - static_cast<int32_t>(bytes.size()));
            bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
            s.TakeInput(n);
          }
        }
        ASSERT_EQ(model.substr(static_cast<size_t>(position), bytes.size()), bytes);
        ASSERT_EQ(std::min<size_t>(static_cast<size_t>(count), model.size() - position),
                  bytes.size());
      }
      position += static_cast<int32_t>(bytes.size());
      moved += bytes;
      ASSERT_EQ(position, s.Tell());
    }
    // Written bytes pass the register exactly once; reading folds in whole
    // loads, so only a write phase has a known register.
    uint32_t crc = s.TakeCrc();
    if (writing) {
      EXPECT_EQ(~static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(moved.data()),
                                             static_cast<uInt>(moved.size()))),
                crc);
    }
    // Half the seeks go a little way back, into what was just read ahead
    // or held back.
    position = pick(2) == 0 ? std::max(0, position - pick(40000))
                            : pick(static_cast<uint32_t>(model.size()) + 1);
  }
  ASSERT_EQ(0, s.Close());
  EXPECT_EQ(static_cast<int32_t>(model.size()), s.size);
  EXPECT_TRUE(model == dir.ReadFile("model.bin"));
}

#ifndef _WIN32
// Bytes held back for a larger write still fail where the disk refuses
// them: /dev/full refuses every write.
TEST(FileStorageBlocks, HeldBackBytesThatCannotBeWrittenFailTheClose) {
  ZRFileStorage s("/dev/full");
  ASSERT_EQ(0, s.Open());
  std::string data(3 * 4096, 'f');
  int32_t size = static_cast<int32_t>(data.size());
  EXPECT_EQ(size, s.WriteBytes(data.data(), size));
  EXPECT_EQ(ZR_ERR_WRITE, s.Close());
  EXPECT_EQ(0, std::string(s.status.ErrorText())
                   .find("Write failure on /dev/full.  result = -1, errno = "));
}

// A run written from the caller's memory fails where the disk refuses it:
// at once when it goes straight to the file, at the close when it joins
// bytes still in the buffer.
TEST(FileStorageBlocks, RunsThatCannotBeWrittenFail) {
  struct Case {
    const char* what;
    int32_t before;  // bytes written through the buffer first
    bool flush;      // then a flush: full buffers join the block
    int runResult;
    int closeResult;
  };
  const Case cases[] = {
      {"nothing pending: straight to the file", 0, false, ZR_ERR_WRITE, ZR_ERR_WRITE},
      {"full buffers held back in the block", 2 * 4096, true, ZR_ERR_WRITE, ZR_ERR_WRITE},
      {"a partial buffer pending", 100, false, 0, ZR_ERR_WRITE},
  };
  const std::string run(40000, 'r');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZRFileStorage s("/dev/full");
    ASSERT_EQ(0, s.Open());
    std::string first(static_cast<size_t>(c.before), 'f');
    EXPECT_EQ(c.before, s.WriteBytes(first.data(), c.before));
    if (c.flush) {
      ASSERT_EQ(0, s.FlushOutput());
    }
    EXPECT_EQ(c.runResult, s.WriteRun(reinterpret_cast<const unsigned char*>(run.data()),
                                      static_cast<int32_t>(run.size())));
    EXPECT_EQ(c.closeResult, s.Close());
    EXPECT_EQ(0, std::string(s.status.ErrorText()).find("Write failure on /dev/full."));
  }
}
#endif  // _WIN32

TEST(FileStorageCreate, TemporaryNamesSkipThoseTaken) {
  TestDir dir(/*enter=*/true);
  dir.WriteFile("~zr~000.tmp", "");
  dir.WriteFile("~zr~001.tmp", "");
  ZRFileStorage s("");
  ASSERT_EQ(0, s.Create(-1));
  EXPECT_STREQ("~zr~002.tmp", s.name.Get());
  s.Close();
  EXPECT_TRUE(dir.Exists("~zr~002.tmp"));
  EXPECT_EQ("", dir.ReadFile("~zr~000.tmp"));
}

TEST(FileStorageCreate, TemporaryNameFailuresLeaveTheNameEmpty) {
  TestDir dir(/*enter=*/true);
  // Every name taken: a thousand tries, and the last name in the text.
  char taken[16];
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(taken, sizeof taken, "~zr~%03d.tmp", i);
    dir.WriteFile(taken, "");
  }
  ZRFileStorage full("");
  EXPECT_EQ(ZR_ERR_OPEN, full.Create(-1));
  EXPECT_STREQ("Temporary file creation failure.  Tried 1000 times to open ~zr~999.tmp (or a "
               "name something like that).",
               full.status.ErrorText());
  EXPECT_STREQ("", full.name.Get());
  EXPECT_EQ(-1, full.handle);

#ifndef _WIN32
  // Any other errno ends the search at once: in a current folder that was
  // removed, the first name cannot be created (ENOENT).
  TestDir gone(/*enter=*/true);
  ASSERT_EQ(0, ::rmdir(gone.path().c_str()));
  ZRFileStorage s("");
  EXPECT_EQ(ZR_ERR_OPEN, s.Create(-1));
  EXPECT_EQ(Text("Temporary file creation failure.  Open of %s returned errno = %d",
                 "~zr~000.tmp", ENOENT),
            s.status.ErrorText());
  EXPECT_STREQ("", s.name.Get());
#endif
}

TEST(FileStorageCreate, MakesMissingFolders) {
  TestDir dir;
  for (const char* relative : {"a/b/c.txt", "a/b/d.txt", "a/e.txt"}) {
    std::string name = dir.Join(relative);
    ZRFileStorage s(name.c_str());
    ASSERT_EQ(0, s.Create(-1)) << relative << ": " << s.status.ErrorText();
    s.WriteBytes("1", 1);
    EXPECT_EQ(0, s.Close());
    EXPECT_EQ("1", dir.ReadFile(relative));
  }
}

TEST(FileStorageCreate, UncreatableFolderFailsUnlessTheEntryIsAFolder) {
  TestDir dir;
  dir.WriteFile("plain", "a file where a folder should be");
  std::string name = dir.Join("plain/sub/file.txt");
  ZRFileStorage s(name.c_str());
  EXPECT_EQ(ZR_ERR_OPEN, s.Create(-1));
  EXPECT_EQ(0, std::string(s.status.ErrorText())
                   .find("File creation failure.  Open of " + name + " returned errno = "));

  ZRFileStorage folder(name.c_str());
  folder.attributes.Set(ZR_ATTR_DIRECTORY, true);
  EXPECT_EQ(0, folder.Create(-1));
  EXPECT_EQ(-1, folder.handle);
  EXPECT_EQ(0, folder.Close());
}

TEST(FileStorageMakeParentDirectories, Results) {
  TestDir dir;
  ZRFileStorage nested(dir.Join("x/y/z.txt").c_str());
  EXPECT_EQ(1, nested.MakeParentDirectories());
  EXPECT_TRUE(dir.Exists("x/y"));
  EXPECT_EQ(1, nested.MakeParentDirectories());  // existing folders are fine
  ZRFileStorage trailing(dir.Join("p/q/").c_str());
  EXPECT_EQ(0, trailing.MakeParentDirectories());
  EXPECT_TRUE(dir.Exists("p/q"));
  ZRFileStorage empty("");
  EXPECT_EQ(0, empty.MakeParentDirectories());
}

// The file's time as the platform reports it, after Close stamped `t`.
int64_t StampedSeconds(const std::string& name, const ZRDateTime& t, unsigned flags) {
  ZRFileStorage s(name.c_str());
  EXPECT_EQ(0, s.Create(-1));
  s.WriteBytes("z", 1);
  s.timeDate = t;
  s.attributes.SetPacked(static_cast<uint16_t>(flags));
  EXPECT_EQ(0, s.Close());
  platform::FileInfo info;
  EXPECT_EQ(0, platform::Stat(name.c_str(), &info));
  return info.modified;
}

TEST(FileStorageClose, StampsLocalTimeThroughTheStandardBias) {
  TestDir dir;
  ZRDateTime t;
  t.year = 2001;
  t.month = 3;
  t.day = 15;
  t.hour = 9;
  t.minute = 30;
  t.second = 11;  // the stamp keeps the even second below
  // 2001-03-15 09:30:10 read as UTC is 984648610 s (date -u -d); the fields
  // are local standard time, so UTC is that plus the bias.
  int64_t expected = 984648610 + static_cast<int64_t>(platform::StandardTimeBias()) * 60;
  EXPECT_EQ(expected, StampedSeconds(dir.Join("plain.txt"), t, 0));

  // A read-only member still gets its time: the time goes on first.
  std::string ro = dir.Join("ro.txt");
  EXPECT_EQ(expected, StampedSeconds(ro, t, 1u << ZR_ATTR_READ_ONLY));
  unsigned bits = 0;
  ASSERT_EQ(0, platform::GetAttributes(ro.c_str(), &bits));
  EXPECT_TRUE(bits & platform::kAttrReadOnly);
}

#ifndef _WIN32
// TZ set for the life of the object (natively; Wine takes the zone from
// the machine when it starts).
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    const char* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    if (hadZone_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneForTest() {
    if (hadZone_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool hadZone_;
  std::string old_;
};

// The stamp against known instants in zones west and east of Greenwich, so
// that a wrong sign or a daylight-saving part in the bias shows. The zones
// are POSIX TZ strings (no time-zone data needed); the instants were
// computed with Python's calendar.timegm.
TEST(FileStorageClose, StampsThroughTheStandardBiasOutsideUtc) {
  struct Case {
    const char* zone;
    int month, day, hour;  // 2001, minute 30, second 10
    int64_t utc;
    int openHour;  // what Open reads back as local time
  } cases[] = {
      // 2001-03-15 09:30:10 UTC = 984648610; five hours west adds 5 h.
      {"AAA5", 3, 15, 9, 984648610 + 5 * 3600, 9},
      // Three hours east takes 3 h off.
      {"BBB-3", 3, 15, 9, 984648610 - 3 * 3600, 9},
      // 2001-07-01 12:30:10 UTC = 993988800 + 1810. In summer time the
      // stamp still moves by the standard bias alone (5 h), so Open, which
      // reads the local summer time, gives an hour more.
      {"EST5EDT,M3.2.0,M11.1.0", 7, 1, 12, 993988800 + 1810 + 5 * 3600, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneForTest zone(c.zone);
    TestDir dir;
    ZRDateTime t;
    t.year = 2001;
    t.month = static_cast<int16_t>(c.month);
    t.day = static_cast<int16_t>(c.day);
    t.hour = static_cast<int16_t>(c.hour);
    t.minute = 30;
    t.second = 10;
    std::string name = dir.Join("zone.txt");
    EXPECT_EQ(c.utc, StampedSeconds(name, t, 0));
    ZRFileStorage back(name.c_str());
    ASSERT_EQ(0, back.Open());
    EXPECT_EQ(c.day, back.timeDate.day);
    EXPECT_EQ(c.openHour, back.timeDate.hour);
    EXPECT_EQ(30, back.timeDate.minute);
    EXPECT_EQ(10, back.timeDate.second);
  }
}
#endif  // _WIN32

// Close gives the file exactly the flags 0-3, or nothing with flag 4.
TEST(FileStorageClose, StampsExactlyTheAttributeFlags) {
  using platform::kAttrHidden;
  using platform::kAttrReadOnly;
  using platform::kAttrSystem;
  // The bits compared: POSIX keeps read-only alone (as write permission).
  // The archive bit is left out: Wine reports it on every file.
#ifdef _WIN32
  const unsigned kept = kAttrReadOnly | kAttrHidden | kAttrSystem;
#else
  const unsigned kept = kAttrReadOnly;
#endif
  const unsigned ro = 1u << ZR_ATTR_READ_ONLY, system = 1u << ZR_ATTR_SYSTEM,
                 hidden = 1u << ZR_ATTR_HIDDEN, archive = 1u << ZR_ATTR_ARCHIVE,
                 none = 1u << ZR_ATTR_NO_ATTRIBUTES;
  struct Case {
    const char* what;
    unsigned flags;
    unsigned bits;
  } cases[] = {
      {"no flags", 0, 0},
      {"hidden", hidden, kAttrHidden},
      {"system", system, kAttrSystem},
      {"all four", ro | system | hidden | archive, kAttrReadOnly | kAttrHidden | kAttrSystem},
      {"the no-attributes flag clears them all", ro | system | hidden | archive | none, 0},
  };
  ZRDateTime t;
  t.year = 2001;
  t.month = 3;
  t.day = 15;
  for (const Case& c : cases) {
    TestDir dir;
    std::string name = dir.Join("attributes.txt");
    StampedSeconds(name, t, c.flags);
    unsigned bits = 0;
    ASSERT_EQ(0, platform::GetAttributes(name.c_str(), &bits)) << c.what;
    EXPECT_EQ(c.bits & kept, bits & kept) << c.what;
    // Open reads them back and clears the no-attributes flag.
    ZRFileStorage back(name.c_str());
    back.attributes.Set(ZR_ATTR_NO_ATTRIBUTES, true);
    ASSERT_EQ(0, back.Open()) << c.what;
    EXPECT_FALSE(back.attributes.Get(ZR_ATTR_NO_ATTRIBUTES)) << c.what;
    unsigned readBack = 0;
    if (back.attributes.Get(ZR_ATTR_READ_ONLY)) readBack |= kAttrReadOnly;
    if (back.attributes.Get(ZR_ATTR_HIDDEN)) readBack |= kAttrHidden;
    if (back.attributes.Get(ZR_ATTR_SYSTEM)) readBack |= kAttrSystem;
    EXPECT_EQ(c.bits & kept, readBack & kept) << c.what;
    back.Close();
    platform::SetAttributes(name.c_str(), 0);
  }
}

TEST(FileStorageClose, NoTimeStampLeavesTimeAndAttributesAlone) {
  TestDir dir;
  std::string name = dir.Join("now.txt");
  ZRDateTime none;  // year 0
  int64_t stamped = StampedSeconds(name, none, 1u << ZR_ATTR_READ_ONLY);
  EXPECT_GT(stamped, 984648610);  // left at "now"
  unsigned bits = 0;
  ASSERT_EQ(0, platform::GetAttributes(name.c_str(), &bits));
  EXPECT_FALSE(bits & platform::kAttrReadOnly);
}

TEST(FileStorageClose, OutOfRangeTimeIsRefusedNotStamped) {
  TestDir dir;
  ZRDateTime bad;
  bad.year = 1970;  // before the MS-DOS range
  bad.month = 6;
  bad.day = 1;
  EXPECT_GT(StampedSeconds(dir.Join("a.txt"), bad, 0), 984648610);
  bad.year = 2001;
  bad.month = 2;
  bad.day = 30;
  EXPECT_GT(StampedSeconds(dir.Join("b.txt"), bad, 0), 984648610);
}

TEST(FileStorageClose, SecondCloseReturnsTheStatusOnly) {
  TestDir dir;
  ZRFileStorage s(dir.Join("twice.txt").c_str());
  ASSERT_EQ(0, s.Create(-1));
  EXPECT_EQ(0, s.Close());
  EXPECT_EQ(0, s.Close());
  EXPECT_EQ(nullptr, s.buffer);
}

TEST(FileStorageSeek, FailureIsReportedWithNameAndErrno) {
  TestDir dir;
  dir.WriteFile("s.bin", "0123456789");
  std::string name = dir.Join("s.bin");
  // Positions before the start are refused by every platform (EINVAL).
  struct Case {
    const char* what;
    int (*call)(ZRFileStorage& s);
  } cases[] = {
      {"Seek", [](ZRFileStorage& s) { return s.Seek(-5); }},
      {"RefillBuffer", [](ZRFileStorage& s) { return static_cast<int>(s.RefillBuffer(-5)); }},
  };
  for (const Case& c : cases) {
    ZRFileStorage s(name.c_str());
    ASSERT_EQ(0, s.Open());
    EXPECT_EQ(ZR_ERR_SEEK, c.call(s)) << c.what;
    EXPECT_EQ(Text("Seek failure on %s.  errno = %d", name, EINVAL), s.status.ErrorText())
        << c.what;
  }
}

// A buffer that cannot be had (a size of 0 leaves it null as a failed
// allocation would): Open still opens the file and takes its size, since
// the file is opened before the buffer is asked for; Create creates nothing.
TEST(FileStorageBuffer, AllocationFailure) {
  TestDir dir;
  dir.WriteFile("there.bin", "12345");
  ZRFileStorage opened(dir.Join("there.bin").c_str(), 0);
  EXPECT_EQ(ZR_ERR_BUFFER_ALLOC, opened.Open());
  EXPECT_STREQ("Allocation of buffer failed in Open()", opened.status.ErrorText());
  EXPECT_NE(-1, opened.handle);
  EXPECT_EQ(5, opened.size);
  EXPECT_EQ(ZR_ERR_BUFFER_ALLOC, opened.Close());

  ZRFileStorage created(dir.Join("new.bin").c_str(), 0);
  EXPECT_EQ(ZR_ERR_BUFFER_ALLOC, created.Create(-1));
  EXPECT_STREQ("Allocation of buffer failed in Open()", created.status.ErrorText());
  EXPECT_EQ(-1, created.handle);
  EXPECT_FALSE(dir.Exists("new.bin"));
}

TEST(FileStorageClone, OnlyForItsOwnKind) {
  ZRFileStorage prototype("");
  for (int kind : {-1, static_cast<int>(ZR_STORAGE_FILE)}) {
    ZRStorage* copy = prototype.Clone("made.txt", kind);
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("made.txt", copy->name.Get());
    EXPECT_EQ(nullptr, copy->buffer);
    delete copy;
  }
  EXPECT_EQ(nullptr, prototype.Clone("x", 0));
}

// --- Renaming, backup and deletion -----------------------------------------

TEST(FileStorageRename, SameNameWithDeleteFirstDeletesNothing) {
  TestDir dir(/*enter=*/true);
  dir.WriteFile("DATA.ZIP", "payload");
  ZRFileStorage s("DATA.ZIP");  // case-insensitive names
  EXPECT_EQ(ZR_ERR_RENAME, s.Rename("data.zip", 1));
  EXPECT_STREQ("Error attempting to rename data.zip to DATA.ZIP.  Can't rename to the same name!",
               s.status.ErrorText());
  EXPECT_EQ("payload", dir.ReadFile("DATA.ZIP"));
  EXPECT_STREQ("DATA.ZIP", s.name.Get());
}

TEST(FileStorageRename, TheSourceIsNeverLost) {
  struct Case {
    const char* what;
    bool sourceExists;
    bool targetExists;
    int deleteFirst;
    int expect;
    const char* sourceAfter;  // null: gone
    const char* targetAfter;
  } cases[] = {
      {"plain rename", true, false, 0, 0, nullptr, "source"},
      {"existing target is not replaced", true, true, 0, ZR_ERR_RENAME, "source", "target"},
      {"existing target is replaced with delete-first", true, true, 1, 0, nullptr, "source"},
      {"missing source leaves the target alone", false, true, 1, ZR_ERR_RENAME, nullptr,
       "target"},
  };
  for (const Case& c : cases) {
    TestDir dir;
    if (c.sourceExists) dir.WriteFile("from.txt", "source");
    if (c.targetExists) dir.WriteFile("to.txt", "target");
    ZRFileStorage s(dir.Join("from.txt").c_str());
    EXPECT_EQ(c.expect, s.Rename(dir.Join("to.txt").c_str(), c.deleteFirst)) << c.what;
    EXPECT_EQ(c.sourceAfter != nullptr, dir.Exists("from.txt")) << c.what;
    if (c.sourceAfter) {
      EXPECT_EQ(c.sourceAfter, dir.ReadFile("from.txt")) << c.what;
    }
    EXPECT_EQ(c.targetAfter, dir.ReadFile("to.txt")) << c.what;
    // The name follows the file only when the file moved.
    EXPECT_EQ(c.expect == 0 ? dir.Join("to.txt") : dir.Join("from.txt"), s.name.Get()) << c.what;
  }
}

// With delete-first the target goes in the same step as the rename: when
// the rename fails, the target is still there, whatever the reason. The
// failure is reported as the deletion's when the target refused to go, and
// as the rename's otherwise.
TEST(FileStorageRename, AFailedRenameLeavesTheTarget) {
  enum Target { kNone, kFile, kReadOnlyFile, kFolder };
  enum Reported { kRenameText, kDeleteText };
  struct Case {
    const char* what;
    std::string to;  // relative to the test folder, or absolute
    Target target;
    bool revert;      // through RevertName instead of Rename
    bool holdSource;  // the source is open meanwhile
    Reported reported;
    int error;  // 0: the errno deleting the target gives
  };
  std::vector<Case> cases = {
      {"the target's folder is missing", "none/to.txt", kNone, false, false, kRenameText, ENOENT},
      {"the target is a folder", "to", kFolder, false, false, kDeleteText, 0},
      {"the previous name is a folder", "to", kFolder, true, false, kDeleteText, 0},
  };
#ifdef _WIN32
  // Windows refuses to replace a read-only file (as it refuses to delete
  // it) and to rename a file that is open without delete sharing.
  cases.push_back(
      {"the target is read-only", "to.txt", kReadOnlyFile, false, false, kDeleteText, 0});
  cases.push_back({"the source is open", "to.txt", kFile, false, true, kRenameText, EACCES});
#else
  // Another file system: the rename cannot move the file there (EXDEV).
  // Deleting the target first and renaming after would lose it.
  struct stat here, shm;
  TestDir probe;
  std::string elsewhere = "/dev/shm/vsfx-rename-" + std::to_string(::getpid());
  if (::stat(probe.path().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 &&
      here.st_dev != shm.st_dev) {
    cases.push_back({"another file system", elsewhere, kFile, false, false, kRenameText, EXDEV});
    cases.push_back({"another file system, reverting", elsewhere, kFile, true, false, kRenameText,
                     EXDEV});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    dir.WriteFile("from.txt", "source");
    std::string from = dir.Join("from.txt");
    std::string to = c.to[0] == '/' ? c.to : dir.Join(c.to);
    if (c.target == kFolder) {
      ASSERT_EQ(0, platform::MakeDir(to.c_str()));
      dir.WriteFile(c.to + "/inside.txt", "inside");
    } else if (c.target != kNone) {
      WriteFileAt(to, "target");
      if (c.target == kReadOnlyFile) {
        ASSERT_EQ(0, platform::SetAttributes(to.c_str(), platform::kAttrReadOnly));
      }
    }
    int error = c.error != 0 ? c.error : DeleteErrno(to);
    int held = c.holdSource ? platform::Open(from.c_str(), platform::kOpenReadOnly) : -1;
    ZRFileStorage s(c.revert ? to.c_str() : from.c_str());
    int result;
    if (c.revert) {
      s.name.Assign(from.c_str());  // the file is under `from`; it goes back to `to`
      result = s.RevertName(1);
    } else {
      result = s.Rename(to.c_str(), 1);
    }
    if (held >= 0) platform::Close(held);
    EXPECT_EQ(ZR_ERR_RENAME, result);
    EXPECT_EQ(c.reported == kDeleteText
                  ? Text("Error deleting %s before renaming %s.  errno = %d", to, from, error)
                  : Text("Error renaming %s to %s.  errno = %d", from, to, error),
              s.status.ErrorText());
    EXPECT_EQ(from, s.name.Get());
    EXPECT_EQ("source", dir.ReadFile("from.txt"));
    if (c.target == kFolder) {
      EXPECT_EQ("inside", ReadFileAt(to + "/inside.txt"));
    } else if (c.target != kNone) {
      EXPECT_EQ("target", ReadFileAt(to));
      platform::SetAttributes(to.c_str(), 0);
    }
    if (c.to[0] == '/') platform::Unlink(to.c_str());
  }
}

TEST(FileStorageRename, SameFileSpelledDifferentlyIsNotDeleted) {
  TestDir dir;
  dir.WriteFile("same.txt", "keep");
  ZRFileStorage s(dir.Join("same.txt").c_str());
  s.Rename(dir.Join("./same.txt").c_str(), 1);
  EXPECT_EQ("keep", dir.ReadFile("same.txt"));
}

TEST(FileStorageBackup, RenamesToBakInTheLastComponentOnly) {
  TestDir dir;
  ASSERT_EQ(0, platform::MakeDir(dir.Join("dir.x").c_str()));
  dir.WriteFile("dir.x/DATA.ZIP", "zip");
  dir.WriteFile("dir.bak", "unrelated");
  std::string name = dir.Join("dir.x/DATA.ZIP");
  ZRFileStorage s(name.c_str());
  ASSERT_EQ(0, s.MakeBackup(1));
  EXPECT_EQ(dir.Join("dir.x/DATA.bak"), s.name.Get());
  EXPECT_EQ(name, s.name.GetPrevious());
  EXPECT_EQ("zip", dir.ReadFile("dir.x/DATA.bak"));
  EXPECT_EQ("unrelated", dir.ReadFile("dir.bak"));

  // Backing up a missing file keeps the name it had.
  ZRFileStorage missing(dir.Join("none.txt").c_str());
  EXPECT_EQ(ZR_ERR_RENAME, missing.MakeBackup(0));
  EXPECT_EQ(dir.Join("none.txt"), missing.name.Get());
}

TEST(FileStorageRevert, MovesTheFileBackOrReportsWhyNot) {
  TestDir dir;
  dir.WriteFile("one.txt", "1");
  ZRFileStorage s(dir.Join("one.txt").c_str());
  ASSERT_EQ(0, s.Rename(dir.Join("two.txt").c_str(), 0));
  ASSERT_EQ(0, s.RevertName(0));
  EXPECT_EQ(dir.Join("one.txt"), s.name.Get());
  EXPECT_EQ("1", dir.ReadFile("one.txt"));
  EXPECT_FALSE(dir.Exists("two.txt"));

  // Nothing under the current name: only the names swap back.
  ZRFileStorage ghost(dir.Join("ghost-a").c_str());
  ghost.name.Assign(dir.Join("ghost-b").c_str());
  EXPECT_EQ(0, ghost.RevertName(1));
  EXPECT_EQ(dir.Join("ghost-a"), ghost.name.Get());

  // The file is there but cannot go back (its old folder is gone): a
  // failure, and the name stays with the file.
  ZRFileStorage stuck(dir.Join("gone/old.txt").c_str());
  dir.WriteFile("new.txt", "n");
  stuck.name.Assign(dir.Join("new.txt").c_str());
  EXPECT_EQ(ZR_ERR_RENAME, stuck.RevertName(0));
  EXPECT_EQ(dir.Join("new.txt"), stuck.name.Get());
  EXPECT_EQ("n", dir.ReadFile("new.txt"));
}

TEST(FileStorageDelete, MissingFileIsAFailure) {
  TestDir dir;
  dir.WriteFile("d.txt", "");
  ZRFileStorage s(dir.Join("d.txt").c_str());
  EXPECT_EQ(0, s.Delete());
  EXPECT_FALSE(dir.Exists("d.txt"));
  EXPECT_EQ(ZR_ERR_DELETE, s.Delete());
  EXPECT_EQ(Text("Error deleting file %s, errno = %d ", dir.Join("d.txt"), ENOENT),
            s.status.ErrorText());
}

}  // namespace

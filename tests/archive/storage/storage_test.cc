// The buffered byte stream, checked through an in-memory storage so that
// buffer bookkeeping and failures can be observed exactly.
#include "archive/storage/storage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

#include "archive/storage/memory_storage.h"
#include "archive/zip/monitor.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(StorageRead, BufferBookkeepingFollowsTheReads) {
  MemoryStorage s(std::string(5000, 'x'));
  ASSERT_EQ(0, s.Open());
  char out[5000];
  EXPECT_EQ(0, s.ReadBytes(out, 0));
  EXPECT_EQ(0, s.refills);

  EXPECT_EQ(10, s.ReadBytes(out, 10));
  EXPECT_EQ(4096, s.readLimit);
  EXPECT_EQ(10, s.readIndex);
  EXPECT_EQ(4096, s.filePosition);
  EXPECT_EQ(10, s.Tell());

  // Across the buffer boundary and the end: what exists, then nothing.
  EXPECT_EQ(4990, s.ReadBytes(out, 5000));
  EXPECT_EQ(5000, s.Tell());
  EXPECT_EQ(0, s.ReadBytes(out, 10));
  EXPECT_EQ(0, s.status.code);
  EXPECT_EQ(ZR_END_OF_DATA, s.ReadByte());
}

TEST(StorageRead, FixedWidthValuesInBothByteOrders) {
  MemoryStorage s(Bytes({0x01, 0x02, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04}));
  s.Open();
  int16_t v16;
  int32_t v32;
  EXPECT_EQ(0, s.ReadLE16(v16));
  EXPECT_EQ(0x0201, v16);
  s.ReadBE16(v16);
  EXPECT_EQ(0x0102, v16);
  s.ReadLE32(v32);
  EXPECT_EQ(0x04030201, v32);
  s.ReadBE32(v32);
  EXPECT_EQ(0x01020304, v32);
  // Wholly past the end: every missing byte reads as 0xFF, and the status
  // stays clean (end of data is no error).
  EXPECT_EQ(0, s.ReadLE16(v16));
  EXPECT_EQ(static_cast<int16_t>(0xFFFF), v16);
  EXPECT_EQ(0, s.ReadLE32(v32));
  EXPECT_EQ(static_cast<int32_t>(0xFFFFFFFF), v32);
}

TEST(StorageRead, OneByteLeftFillsTheRestWithOnes) {
  MemoryStorage s(Bytes({0x5A}));
  s.Open();
  int16_t v;
  EXPECT_EQ(0, s.ReadLE16(v));
  EXPECT_EQ(static_cast<int16_t>(0xFF5A), v);
}

TEST(StorageWrite, FixedWidthAndStringsRoundTrip) {
  MemoryStorage s;
  ASSERT_EQ(0, s.Create(-1));
  s.WriteLE16(0x0201);
  s.WriteBE16(0x0102);
  s.WriteLE32(0x04030201);
  s.WriteBE32(0x01020304);
  s.WriteString(nullptr);
  s.WriteString("");
  s.WriteString("abc");
  s.Close();
  EXPECT_EQ(Bytes({1, 2, 1, 2, 1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c'}), s.data);
}

TEST(StorageString, LengthsAreUnsignedSixteenBit) {
  // A 0xFFFF or 0x8000 length is a real length (ZIP names, extras and
  // comments can be that long), never "no memory" or "read a prefix".
  struct Case {
    int32_t length;
    size_t available;
    size_t expect;
  } cases[] = {{0, 10, 0}, {3, 10, 3}, {0x8000, 0x9000, 0x8000}, {0xFFFF, 0x10000, 0xFFFF},
               {0xFFFF, 100, 100}};
  for (const Case& c : cases) {
    MemoryStorage s(std::string(c.available, 'n'));
    s.Open();
    ZRName target("old", ZR_CASE_SENSITIVE);
    EXPECT_EQ(0, s.ReadString(target, c.length)) << c.length;
    EXPECT_EQ(c.expect, std::string(target.Get()).size()) << c.length;
    EXPECT_STREQ("old", target.GetPrevious());
  }
}

TEST(StorageString, PrefixedAndRefusedLengths) {
  MemoryStorage s(Bytes({0x00, 0x03, 'a', 'b', 'c'}));
  s.Open();
  ZRName target("", ZR_CASE_SENSITIVE);
  EXPECT_EQ(0, s.ReadString(target));
  EXPECT_STREQ("abc", target.Get());

  // A prefix of 0x8000 or more is a length, not a failure.
  MemoryStorage big(Bytes({0x90, 0x00}) + std::string(0x9000, 'q'));
  big.Open();
  EXPECT_EQ(0, big.ReadString(target));
  EXPECT_EQ(0x9000u, std::string(target.Get()).size());

  EXPECT_EQ(ZR_ERR_NO_MEMORY, s.ReadString(target, -2));
  EXPECT_STREQ("Error allocating buffer space in call to ReadString() for object memory",
               s.status.ErrorText());

  MemoryStorage failing(Bytes({0x00, 0x03}));
  failing.failReadAt = 0;
  failing.Open();
  EXPECT_EQ(ZR_ERR_READ, failing.ReadString(target));
  EXPECT_STREQ("Error reading string lengthin ReadString() for object memory",
               failing.status.ErrorText());
}

TEST(StorageString, AnEarlierFailureSticks) {
  // Whatever the length asks for, a storage that failed already keeps its
  // first code and text, and the target its text.
  for (int32_t length : {-1, -2, 3}) {
    MemoryStorage s(Bytes({0x00, 0x03, 'a', 'b', 'c'}));
    s.failReadAt = 0;
    s.Open();
    ASSERT_EQ(ZR_ERR_READ, s.ReadByte());
    ZRName target("old", ZR_CASE_SENSITIVE);
    EXPECT_EQ(ZR_ERR_READ, s.ReadString(target, length)) << length;
    EXPECT_STREQ("Read failure on memory.  errno = 5", s.status.ErrorText()) << length;
    EXPECT_STREQ("old", target.Get()) << length;
  }
}

TEST(StorageCrc, RegisterIsTheComplementOfTheStandardCrc) {
  // CRC-32 check value: "abc" -> 0x352441C2, so the register holds its
  // complement 0xCADBBE3D.
  MemoryStorage s;
  s.Create(-1);
  s.StartCrc(0xFFFFFFFFu);
  s.WriteBytes("abc", 3);
  EXPECT_EQ(0xCADBBE3Du, s.TakeCrc());
  EXPECT_EQ(0xCADBBE3Du, s.TakeCrc());
  EXPECT_EQ(0, s.crcActive);
}

TEST(StorageCrc, AgreesWithZlibOverLengthsAndSplitPoints) {
  std::mt19937 rng(12345);
  std::string data(3 * 4096 + 77, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  for (int32_t bufferSize : {1, 7, 4096}) {
    for (size_t length : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, data.size()}) {
      MemoryStorage s(std::string(), bufferSize);
      s.Create(-1);
      s.StartCrc(0xFFFFFFFFu);
      size_t split = length / 3;
      s.WriteBytes(data.data(), static_cast<int32_t>(split));
      for (size_t i = split; i < length; ++i) s.WriteByte(static_cast<unsigned char>(data[i]));
      uint32_t expected = static_cast<uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(length)));
      EXPECT_EQ(~expected, s.TakeCrc()) << bufferSize << "/" << length;
      EXPECT_EQ(data.substr(0, length), s.data);
    }
  }
}

TEST(StorageWrite, FailuresStickAndShortCountsAreReported) {
  MemoryStorage s(std::string(), 16);
  s.failWriteAfter = 20;
  s.Create(-1);
  std::string payload(40, 'w');
  int32_t accepted = s.WriteBytes(payload.data(), 40);
  EXPECT_LT(accepted, 40);
  EXPECT_EQ(ZR_ERR_WRITE, s.status.code);
  EXPECT_EQ(0, s.WriteBytes("x", 1));
  EXPECT_EQ(ZR_ERR_WRITE, s.WriteLE32(1));
  EXPECT_EQ(ZR_ERR_WRITE, s.Open());
}

TEST(StorageExtraData, AnEmptyBlockOutOneWordIn) {
  MemoryStorage self;
  MemoryStorage target;
  target.Create(-1);
  EXPECT_EQ(0, self.WriteExtraData(&target));
  target.Close();
  EXPECT_EQ(Bytes({0, 0}), target.data);

  // Reading takes the one word and none of a block body after it.
  MemoryStorage source(Bytes({0x00, 0x02, 'x', 'y'}));
  source.Open();
  EXPECT_EQ(0, self.ReadExtraData(&source));
  EXPECT_EQ(2, source.Tell());

  // Each returns the other storage's code.
  MemoryStorage failing(Bytes({0x00, 0x00}));
  failing.failReadAt = 0;
  failing.Open();
  EXPECT_EQ(ZR_ERR_READ, self.ReadExtraData(&failing));
  EXPECT_EQ(ZR_ERR_READ, self.WriteExtraData(&failing));
  EXPECT_EQ(0, self.status.code);
}

// No buffer, no stream: a storage whose buffer cannot be had fails with
// -1200 and the text of Open() for both Open and Create. A buffer size of 0
// leaves the buffer null as a failed allocation would.
TEST(StorageBuffer, AllocationFailureFailsOpenAndCreate) {
  for (bool create : {false, true}) {
    MemoryStorage s(std::string("abc"), 0);
    EXPECT_EQ(ZR_ERR_BUFFER_ALLOC, create ? s.Create(-1) : s.Open()) << create;
    EXPECT_STREQ("Allocation of buffer failed in Open()", s.status.ErrorText()) << create;
    EXPECT_EQ(nullptr, s.buffer);
    EXPECT_EQ(0, s.WriteBytes("x", 1));
    EXPECT_EQ(ZR_ERR_BUFFER_ALLOC, s.Open());
  }
}


TEST(StorageGuards, OnlyWhatTheGuardOpenedIsClosed) {
  MemoryStorage source("in");
  MemoryStorage destination;
  source.Open();
  {
    ZRCopyGuard guard(&source, &destination);
    EXPECT_NE(nullptr, destination.buffer);
    EXPECT_EQ(1, destination.stampOnClose);
  }
  EXPECT_NE(nullptr, source.buffer);
  EXPECT_EQ(nullptr, destination.buffer);
  {
    ZRReadGuard guard(&destination);
    EXPECT_NE(nullptr, destination.buffer);
  }
  EXPECT_EQ(nullptr, destination.buffer);
}

class RecordingMonitor : public ZRMonitor {
 public:
  RecordingMonitor() : ZRMonitor(ZR_MONITOR_OBJECT) {}
  void Progress(int32_t position, ZRStorage* storage) override {
    positions.push_back(position);
    ZRMonitor::Progress(position, storage);
  }
  std::vector<int32_t> positions;
};

TEST(StorageHeartbeat, ReportsThePositionOncePerBuffer) {
  MemoryStorage s(std::string(10000, 'h'));
  RecordingMonitor monitor;
  s.monitor = &monitor;
  s.Open();
  char out[10000];
  ASSERT_EQ(10000, s.ReadBytes(out, 10000));
  // Refills at 0, 4096 and 8192: the position reported is the logical one,
  // just after each refill.
  EXPECT_EQ((std::vector<int32_t>{0, 4096, 8192}), monitor.positions);
  EXPECT_EQ(10000, monitor.objectSize);
}

bool g_stop = false;
bool StopWhenAsked() { return g_stop; }

TEST(StorageHeartbeat, StopQueryFailsTheStorageAndTheFirstFailureSticks) {
  ZRStopQuery before = ZRSetStopQuery(StopWhenAsked);
  g_stop = false;
  MemoryStorage s(std::string(10000, 'h'));
  s.Open();
  char out[10000];
  EXPECT_EQ(6000, s.ReadBytes(out, 6000));
  g_stop = true;
  // The refill that hears the stop fails: the read ends at the buffer
  // already delivered.
  EXPECT_EQ(2192, s.ReadBytes(out, 4000));
  EXPECT_EQ(ZR_ERR_STOPPED, s.status.code);
  EXPECT_STREQ("Work on memory stopped on request", s.status.ErrorText());
  // A storage that failed before keeps its own code.
  MemoryStorage failed;
  failed.Create(-1);
  failed.failWriteAfter = 0;
  failed.WriteBytes(out, 4096);
  failed.WriteByte('x');
  EXPECT_EQ(ZR_ERR_WRITE, failed.status.code);
  EXPECT_EQ(ZR_ERR_WRITE, failed.Heartbeat());
  g_stop = false;
  EXPECT_EQ(0, MemoryStorage().Heartbeat());
  ZRSetStopQuery(before);
}

}  // namespace

#ifdef _WIN32
#include <windows.h>

namespace {

int g_dispatched = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_APP + 7) {
    ++g_dispatched;
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// On Windows Heartbeat drains the thread's queue even without a monitor:
// posted messages reach their window procedure. (The POSIX pump is empty:
// test windows there receive their messages synchronously.)
TEST(StorageHeartbeat, WithoutAMonitorStillDrainsTheMessageQueue) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = CountingProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "ZRHeartbeatTest";
  RegisterClassA(&windowClass);  // fails harmlessly when already registered
  // A message-only window: it needs no desktop.
  HWND window = CreateWindowA("ZRHeartbeatTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
  ASSERT_NE(nullptr, window);
  g_dispatched = 0;
  ASSERT_TRUE(PostMessageA(window, WM_APP + 7, 0, 0));
  ASSERT_TRUE(PostMessageA(window, WM_APP + 7, 0, 0));
  MemoryStorage s;
  ASSERT_EQ(nullptr, s.monitor);
  s.Heartbeat();
  EXPECT_EQ(2, g_dispatched);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_APP + 7, WM_APP + 7, PM_NOREMOVE));
  DestroyWindow(window);
}

}  // namespace
#endif  // _WIN32

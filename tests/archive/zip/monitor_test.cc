// The base monitor's arithmetic. Expected values are worked by hand from the
// formula: below 1000000 the divisor is the size itself and bytes are scaled
// by 100, from 1000000 on the bytes are divided by the size's truncated
// hundredth; the results are then held to -1..100. Every row whose inputs
// would overflow 32-bit arithmetic runs under UBSan in the asan preset.
#include "archive/zip/monitor.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "archive/storage/memory_storage.h"

namespace {

TEST(Monitor, ProgressStaysWithinBoundsForAnySizes) {
  const int32_t kMax = INT32_MAX;
  const int32_t kMin = INT32_MIN;
  // A size field of 0xFFFFFFFF, as the archive's unsigned word lands in it.
  const int32_t kAllOnes = static_cast<int32_t>(0xFFFFFFFFu);
  struct Case {
    const char* what;
    int mode;
    int32_t jobSize, jobBytesDone, objectSize, objectStart, position;
    int32_t storageSize;  // read only while objectSize is -1
    int32_t bytesSoFar, percent;
  };
  const Case cases[] = {
      {"job of 3000000, 1500000 done: divides by 30000", ZR_MONITOR_JOB,
       3000000, 1000000, 0, 100, 500100, 0, 1500000, 50},
      {"object of 999999, all done: scaled by 100", ZR_MONITOR_OBJECT,
       0, 0, 999999, 0, 999999, 0, 999999, 100},
      {"object size unknown: the storage's size", ZR_MONITOR_OBJECT,
       0, 0, -1, 0, 50, 200, 50, 25},
      {"empty object", ZR_MONITOR_OBJECT,
       0, 0, 0, 10, 10, 0, 0, -1},
      {"job size -1 (a member of unknown size)", ZR_MONITOR_JOB,
       -1, 0, 0, 0, 4096, 0, 4096, -1},
      // 21474837 * 100 passes INT32_MAX; with a 32-bit divisor of -1 that
      // product is where the INT32_MIN / -1 trap lies.
      {"job size 0xFFFFFFFF", ZR_MONITOR_JOB,
       kAllOnes, 0, 0, 0, 21474837, 0, 21474837, -1},
      {"object size 0xFFFFFFFF, storage size 0xFFFFFFFF", ZR_MONITOR_OBJECT,
       0, 0, kAllOnes, 0, 4096, kAllOnes, 4096, -1},
      {"job of INT32_MAX, half done", ZR_MONITOR_JOB,
       kMax, 1073741823 - 4096, 0, 0, 4096, 0, 1073741823, 50},
      {"job of INT32_MAX, done passes INT32_MAX", ZR_MONITOR_JOB,
       kMax, kMax - 100, 0, 0, 4096, 0, kMax, 100},
      {"object of INT32_MAX, a quarter done", ZR_MONITOR_OBJECT,
       0, 0, kMax, 0, 536870911, 0, 536870911, 25},
      {"object of INT32_MAX - 1, all done", ZR_MONITOR_OBJECT,
       0, 0, kMax - 1, 1, kMax, 0, kMax - 1, 100},
      {"object of 999999, position far past it", ZR_MONITOR_OBJECT,
       0, 0, 999999, 0, kMax, 0, kMax, 100},
      {"object starting at INT32_MIN", ZR_MONITOR_OBJECT,
       0, 0, kMax, kMin, kMax, 0, kMax, 100},
      {"position INT32_MIN before a start of INT32_MAX", ZR_MONITOR_OBJECT,
       0, 0, 999999, kMax, kMin, 0, kMin, 0},
      {"job: object starting at INT32_MIN after INT32_MAX done", ZR_MONITOR_JOB,
       kMax, kMax, 0, kMin, 0, 0, kMax, 100},
  };
  MemoryStorage storage;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZRMonitor monitor(c.mode);
    monitor.jobSize = c.jobSize;
    monitor.jobBytesDone = c.jobBytesDone;
    monitor.objectSize = c.objectSize;
    monitor.objectStart = c.objectStart;
    storage.size = c.storageSize;
    monitor.Progress(c.position, &storage);
    EXPECT_EQ(c.bytesSoFar, monitor.bytesSoFar);
    EXPECT_EQ(c.percent, monitor.percent);
  }
}

}  // namespace

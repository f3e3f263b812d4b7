#include "archive/zip/monitor.h"

#include <cstdint>

#include "archive/storage/storage.h"

void ZRMonitor::Progress(int32_t position, ZRStorage* storage) {
  int64_t done = static_cast<int64_t>(position) - objectStart;
  if (objectSize == -1 && storage != nullptr) objectSize = storage->size;
  int64_t divisor = objectSize;
  if (mode == ZR_MONITOR_JOB) {
    done += jobBytesDone;
    divisor = jobSize;
  }
  bytesSoFar = done > INT32_MAX ? INT32_MAX : (done < INT32_MIN ? INT32_MIN : static_cast<int32_t>(done));
  if (divisor <= 0) {
    // Nothing to measure against (an empty or unknown size).
    percent = -1;
    return;
  }
  // Large sizes divide by their hundredth, as the percentages always have.
  int64_t p = divisor < 1000000 ? done * 100 / divisor : done / (divisor / 100);
  percent = static_cast<int32_t>(p < 0 ? 0 : (p > 100 ? 100 : p));
}

void ZRMonitor::ArchiveOperation(int, ZRArchive*, ZREntry*) {}

ZRMonitor* ZRDefaultMonitor() {
  static ZRMonitor monitor(ZR_MONITOR_OBJECT);
  return &monitor;
}

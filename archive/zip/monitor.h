// ZRMonitor: the library's one channel to the user interface. The archive
// says which operation starts or ends; the storage being read tells its
// position once per buffer, or at the pace ZRSetPumpInterval sets
// (ZRStorage::Heartbeat), to the monitor as its progress listener. From
// these the monitor works out bytes and percent done. A monitor owns
// nothing.
#ifndef VSFX_ARCHIVE_ZIP_MONITOR_H_
#define VSFX_ARCHIVE_ZIP_MONITOR_H_

#include <cstdint>

#include "archive/storage/progress_listener.h"

class ZRStorage;
class ZRArchive;
class ZREntry;

enum {
  ZR_MONITOR_OBJECT = 0,  // progress of the current object
  ZR_MONITOR_JOB = 1,     // progress of the whole job
};

enum {
  ZR_OP_OPEN = 0,
  ZR_OP_CLOSE = 1,
  ZR_OP_EXTRACT = 2,
  ZR_OP_EXTRACT_DONE = 3,
  ZR_OP_INSERT = 4,
  ZR_OP_INSERT_DONE = 5,
  ZR_OP_COPY = 6,
  ZR_OP_COPY_DONE = 7,
  ZR_OP_WRITE_DIRECTORY = 8,
  ZR_OP_WRITE_DIRECTORY_DONE = 9,
  ZR_OP_READ_DIRECTORY = 10,
  ZR_OP_READ_DIRECTORY_DONE = 11,
};

class ZRMonitor : public ZRProgressListener {
 public:
  explicit ZRMonitor(int mode) : mode(mode) {}
  virtual ~ZRMonitor() = default;

  // `position` is the storage's Tell(). Computes bytesSoFar and percent; a
  // still unknown objectSize is taken from the storage's size. Arithmetic
  // is 64-bit and percent is kept within -1..100 (-1: nothing to measure).
  void Progress(int32_t position, ZRStorage* storage) override;
  // The base class ignores operation reports.
  virtual void ArchiveOperation(int code, ZRArchive* archive, ZREntry* entry);

  int32_t jobSize = 0;
  int32_t jobBytesDone = 0;
  int32_t objectSize = -1;
  int32_t objectStart = 0;
  int32_t bytesSoFar = 0;
  int32_t percent = 0;
  int mode;
};

// The process-wide monitor for entry lists made without one. It reports
// nothing; it lives from start-up to exit.
ZRMonitor* ZRDefaultMonitor();

#endif  // VSFX_ARCHIVE_ZIP_MONITOR_H_

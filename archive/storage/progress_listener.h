// ZRProgressListener: what a storage tells while it works. At each
// heartbeat that is due (ZRStorage::Heartbeat) the storage hands its
// position to the listener attached to it; ZRMonitor
// (archive/zip/monitor.h) is the one the library attaches. The storage
// owns no listener, and the listener is never deleted through this class.
#ifndef VSFX_ARCHIVE_STORAGE_PROGRESS_LISTENER_H_
#define VSFX_ARCHIVE_STORAGE_PROGRESS_LISTENER_H_

#include <cstdint>

class ZRStorage;

class ZRProgressListener {
 public:
  // `position` is the storage's Tell().
  virtual void Progress(int32_t position, ZRStorage* storage) = 0;

 protected:
  ~ZRProgressListener() = default;
};

#endif  // VSFX_ARCHIVE_STORAGE_PROGRESS_LISTENER_H_

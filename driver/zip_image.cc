// The driver's one entry into the archive library: one ZIP image, one
// member, extracted into the current folder with progress sent to the
// progress window.
#include "driver/zip_image.h"
#include "driver/progress_window.h"
#include "driver/run_state.h"
#include "driver/path_helpers.h"

#include <errno.h>
#include <string.h>

#include "archive/storage/file_storage.h"
#include "archive/storage/status.h"
#include "archive/storage/storage.h"
#include "archive/zip/entry.h"
#include "archive/zip/window_monitor.h"
#include "archive/zip/zip_archive.h"
#include "platform/platform.h"

namespace {

// Less room than this left on the volume after a failed write: it is full.
const ULONGLONG kFullDiskMargin = 64 * 1024;

// Whether a failed create or write of the member's file (in the current
// folder) came from a full disk. The runtime's error number alone does not
// tell: some runtimes report a full disk as EINVAL, so the volume's free
// space decides too.
bool DiskIsFull() {
  if (platform::LastError() == ENOSPC) return true;
  char folder[PATH_SIZE];
  DWORD n = GetCurrentDirectoryA(PATH_SIZE, folder);
  if (n == 0 || n >= static_cast<DWORD>(PATH_SIZE)) return false;
  ULARGE_INTEGER available, total, free;
  return GetDiskFreeSpaceExA(folder, &available, &total, &free) &&
         available.QuadPart < kFullDiskMargin;
}

// A member's file that could not be created or written: a full disk, a
// name Windows refuses to create here (message 5 names it), or another
// write failure.
ExtractFailure WriteFailure(int code, const char* memberName) {
  if (DiskIsFull()) return FAILURE_DISK_FULL;
  if (code == ZR_ERR_WRITE) return FAILURE_WRITE;
  runState.failedError = static_cast<int>(platform::LastSystemError());
  char folder[PATH_SIZE];
  DWORD n = GetCurrentDirectoryA(PATH_SIZE, folder);
  if (n == 0 || n >= static_cast<DWORD>(PATH_SIZE) ||
      !JoinStrings(runState.failedPath, RECORD_PATH_SIZE, folder, "\\", memberName)) {
    lstrcpynA(runState.failedPath, memberName, RECORD_PATH_SIZE);
  }
  return FAILURE_CREATE;
}

// What made the image fail. The code alone does not say whose fault it is:
// ZR_ERR_OPEN is the image's own temporary copy that would not open as
// well as the member's file that could not be created, and a failure of
// the image's storage is copied into the member's status. So the image's
// storage is asked first, then the member's.
ExtractFailure Classify(const ZRZipArchive& archive, const ZREntry* entry) {
  const ZRStorage* image = archive.storage;
  int code = archive.status.code;
  if (image != nullptr && image->status.code < 0) {
    code = image->status.code;
    // The copy that the record loop has just written cannot be opened:
    // the working folder is at fault, not the package.
    if (code == ZR_ERR_OPEN) return DiskIsFull() ? FAILURE_DISK_FULL : FAILURE_WRITE;
  } else if (entry != nullptr && entry->storage->status.code < 0) {
    code = entry->storage->status.code;
    if (code == ZR_ERR_OPEN || code == ZR_ERR_WRITE) {
      return WriteFailure(code, entry->storage->name.Get());
    }
  }
  switch (code) {
    case ZR_ERR_STOPPED:
      return FAILURE_STOPPED;
    case ZR_ERR_NO_MEMORY:
    case ZR_ERR_BUFFER_ALLOC:
    case ZR_ERR_CREATE_STORAGE:
      return FAILURE_NO_MEMORY;
    default:
      // A bad CRC, corrupt or short data, a wrong size, a bad header, a
      // method no decoder serves (unknown or encrypted): the image's bytes.
      return FAILURE_DAMAGED;
  }
}

// The session-end flag as the library's stop query: the storages ask it
// once per buffer, so a member being decoded stops within one buffer.
bool SessionIsEnding() { return runState.sessionEnding != FALSE; }

// Keeps the image open from the directory to the member: the library's
// passes each open a storage that is closed and leave one that is open, so
// the image is opened once instead of twice.
class HoldOpen {
 public:
  explicit HoldOpen(ZRStorage* storage)
      : storage_(storage != nullptr && storage->buffer == nullptr ? storage : nullptr) {
    if (storage_ != nullptr) storage_->Open();
  }
  ~HoldOpen() {
    if (storage_ != nullptr) storage_->Close();
  }
  HoldOpen(const HoldOpen&) = delete;
  HoldOpen& operator=(const HoldOpen&) = delete;

 private:
  ZRStorage* storage_;
};

// Installs the stop query for the extraction of one image.
class StopOnSessionEnd {
 public:
  StopOnSessionEnd() : previous_(ZRSetStopQuery(SessionIsEnding)) {}
  ~StopOnSessionEnd() { ZRSetStopQuery(previous_); }
  StopOnSessionEnd(const StopOnSessionEnd&) = delete;
  StopOnSessionEnd& operator=(const StopOnSessionEnd&) = delete;

 private:
  ZRStopQuery previous_;
};

}  // namespace

int ExtractZipImage(const char* tempCopy, const char* expectedName, int64_t stampSeconds) {
  char path[PATH_SIZE];
  if (!JoinStrings(path, PATH_SIZE, tempCopy, "")) {
    runState.extractFailure = FAILURE_WRITE;
    return -1;
  }
  StopOnSessionEnd stopOnSessionEnd;
  ZRWindowMonitor monitor(ZR_MONITOR_JOB, nullptr, ZR_REPORT_PERCENT, runState.progressDialog,
                          static_cast<int32_t>(WM_EXTRACT_PROGRESS));
  ZREntryList list(&monitor, ZRZipArchive::DefaultToolkit());
  ZRZipArchive archive(path);
  // A failure to open is the image's storage's, read as before by Classify.
  HoldOpen holdOpen(archive.storage);
  if (archive.ReadDirectory(list) < 0) {
    runState.extractFailure = Classify(archive, nullptr);
    return -1;
  }
  // A package image holds exactly the record's file; anything else (no
  // member, more members, a folder, a path) is not extracted at all.
  ZREntry* entry = list.GetFirstEntry();
  if (entry == nullptr || entry->GetNextEntry() != nullptr ||
      strcmp(entry->storage->name.Get(), expectedName) != 0) {
    return 0;
  }
  // The time goes on through the library's own handle, before any
  // read-only bit: the file is not opened again to stamp it.
  if (entry->storage->kind == ZR_STORAGE_FILE) {
    static_cast<ZRFileStorage*>(entry->storage)->fixedTimeUtc = stampSeconds;
  }
  if (archive.Extract(list) == 1) return 1;
  runState.extractFailure = Classify(archive, entry);
  return -1;
}

// The driver's one entry into the archive library: one ZIP image, one
// member, extracted into the current folder with progress sent to the
// progress window.
#include "driver/driver.h"
#include "driver/path_helpers.h"

#include <errno.h>
#include <string.h>

#include "archive/engines/window_monitor.h"
#include "archive/storage/status.h"
#include "archive/storage/storage.h"
#include "archive/zip/entry.h"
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

ExtractFailure Classify(int code) {
  switch (code) {
    case ZR_ERR_OPEN:
    case ZR_ERR_WRITE:
      return DiskIsFull() ? FAILURE_DISK_FULL : FAILURE_WRITE;
    case ZR_ERR_NO_MEMORY:
    case ZR_ERR_BUFFER_ALLOC:
    case ZR_ERR_CREATE_STORAGE:
      return FAILURE_NO_MEMORY;
    default:
      return FAILURE_DAMAGED;
  }
}

}  // namespace

int ExtractZipImage(const char* tempCopy, const char* expectedName) {
  char path[PATH_SIZE];
  if (!JoinStrings(path, PATH_SIZE, tempCopy, "")) {
    g.extractFailure = FAILURE_WRITE;
    return -1;
  }
  ZRWindowMonitor monitor(ZR_MONITOR_JOB, nullptr, ZR_REPORT_PERCENT, g.progressDialog,
                          static_cast<int32_t>(WM_EXTRACT_PROGRESS));
  ZREntryList list(&monitor, ZRZipArchive::DefaultToolkit());
  ZRZipArchive archive(path);
  if (archive.ReadDirectory(list) < 0) {
    g.extractFailure = Classify(archive.status.code);
    return -1;
  }
  // A package image holds exactly the record's file; anything else (no
  // member, more members, a folder, a path) is not extracted at all.
  ZREntry* entry = list.GetFirstEntry();
  if (entry == nullptr || entry->GetNextEntry() != nullptr ||
      strcmp(entry->storage->name.Get(), expectedName) != 0) {
    return 0;
  }
  int extracted = archive.Extract(list);
  if (extracted == 1) return 1;
  g.extractFailure = Classify(extracted < 0 ? extracted : archive.status.code);
  return -1;
}

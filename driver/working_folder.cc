// The working folder: "~EXB" and four hexadecimal digits under TEMP, or
// else under the Windows folder, on a fixed drive with room for the whole
// package. A name is claimed by creating it: a name that exists belongs to
// someone else (an earlier run, or another package starting at the same
// moment), so the next number is tried, and a name that cannot be created
// is never used.
#include "driver/working_folder.h"
#include "driver/messages.h"
#include "driver/leftovers.h"
#include "driver/payload_record.h"
#include "driver/run_state.h"
#include "driver/path_helpers.h"
#include "resources/resource.h"

#include <stdio.h>
#include <string.h>

namespace {

const char kProbeName[] = "p~~~~~~~.zxw";
// "~EXB", four digits and a backslash.
const int kWorkingNameLength = 9;

// The drive root of an absolute path ("C:\" or "\\server\share\"), or
// false when there is none.
bool DriveRoot(const char* path, char root[PATH_SIZE]) {
  if (path[0] != '\0' && path[1] == ':' && path[2] == '\\') {
    memcpy(root, path, 3);
    root[3] = '\0';
    return true;
  }
  if (path[0] == '\\' && path[1] == '\\') {
    int end = FindNthSeparator(path, '\\', 4);
    if (end == 0 || end + 1 >= PATH_SIZE) return false;
    memcpy(root, path, end + 1);
    root[end + 1] = '\0';
    return true;
  }
  return false;
}

}  // namespace

ULONGLONG FreeDiskBytes(const char* root) {
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) return 0;
  return available.QuadPart;
}

BOOL TryWorkingFolder(const char* base, ULONGLONG neededBytes, char out[WORKING_FOLDER_SIZE]) {
  out[0] = '\0';
  if (base == nullptr || base[0] == '\0') return FALSE;
  char folder[PATH_SIZE];
  DWORD length = GetFullPathNameA(base, PATH_SIZE, folder, nullptr);
  if (length == 0 || length >= static_cast<DWORD>(PATH_SIZE)) return FALSE;
  if (!AppendBackslash(folder, PATH_SIZE)) return FALSE;
  // Only the drive letter is upper-cased: the other bytes may be the trail
  // bytes of double-byte characters.
  if (folder[1] == ':' && folder[0] >= 'a' && folder[0] <= 'z') folder[0] -= 'a' - 'A';
  if (lstrlenA(folder) + kWorkingNameLength >= WORKING_FOLDER_SIZE) return FALSE;
  DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return FALSE;
  }
  char root[PATH_SIZE];
  if (!DriveRoot(folder, root) || GetDriveTypeA(root) == DRIVE_REMOVABLE) return FALSE;
  // Leftovers first: the room they take counts against the package.
  bool marked = runState.options.Has(package::kOptionRemoveLeftovers);
  if (marked) RemoveLeftovers(folder);
  if (FreeDiskBytes(folder) < neededBytes) return FALSE;
  char candidate[WORKING_FOLDER_SIZE];
  for (int number = 0; number <= 0xFFFE; ++number) {
    int n = _snprintf(candidate, sizeof candidate, "%s~EXB%04X", folder, number);
    if (n < 0 || n >= static_cast<int>(sizeof candidate) - 1) return FALSE;
    if (CreateDirectoryA(candidate, nullptr)) {
      candidate[n] = '\\';
      candidate[n + 1] = '\0';
      lstrcpynA(out, candidate, WORKING_FOLDER_SIZE);
      if (marked) MarkWorkingFolder(out);
      return TRUE;
    }
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return FALSE;
  }
  return FALSE;
}

FolderChoice SelectWorkingFolder() {
  runState.createdWorkingFolder = FALSE;
  runState.workingFolder[0] = '\0';
  PackageFile self;
  if (!OpenPackageFile(&self)) return FOLDER_CANNOT_OPEN_SELF;
  LONGLONG length = self.length;
  ClosePackageFile(&self);
  if (length < 0) return FOLDER_CANNOT_OPEN_SELF;
  // The whole package is what extraction may need at most.
  ULONGLONG needed = static_cast<ULONGLONG>(length);
  char base[PATH_SIZE];
  DWORD n = GetEnvironmentVariableA("TEMP", base, PATH_SIZE);
  if (n > 0 && n < static_cast<DWORD>(PATH_SIZE) &&
      TryWorkingFolder(base, needed, runState.workingFolder)) {
    runState.createdWorkingFolder = TRUE;
    return FOLDER_CHOSEN;
  }
  n = GetWindowsDirectoryA(base, PATH_SIZE);
  if (n > 0 && n < static_cast<DWORD>(PATH_SIZE) &&
      TryWorkingFolder(base, needed, runState.workingFolder)) {
    runState.createdWorkingFolder = TRUE;
    return FOLDER_CHOSEN;
  }
  return FOLDER_NONE;
}

BOOL IsFolderWritable(const char* folder) {
  char probe[PATH_SIZE];
  if (!JoinStrings(probe, PATH_SIZE, folder, "") || !AppendBackslash(probe, PATH_SIZE) ||
      !JoinStrings(probe, PATH_SIZE, probe, kProbeName)) {
    return FALSE;
  }
  HANDLE file = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(file);
  DeleteFileA(probe);
  return TRUE;
}

BOOL CreateFolderChain(const char* workingFolder, const char* relativeFolder) {
  char folder[RECORD_PATH_SIZE];
  char level[NAME_SIZE];
  for (int n = 1;; ++n) {
    int end = FindNthSeparator(relativeFolder, '\\', n);
    if (end == 0) return TRUE;
    if (end >= NAME_SIZE) return FALSE;
    memcpy(level, relativeFolder, end);
    level[end] = '\0';
    if (!JoinStrings(folder, RECORD_PATH_SIZE, workingFolder, level)) return FALSE;
    if (CreateDirectoryA(folder, nullptr)) continue;
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) continue;
    if (error == ERROR_ACCESS_DENIED && IsFolderWritable(folder)) continue;
    runState.lastWriteError = error;
    ReportString(nullptr, IDS_NO_DIRECTORY, MB_OK, folder);
    return FALSE;
  }
}

#include "driver/leftovers.h"
#include "driver/messages.h"
#include "driver/path_helpers.h"
#include "driver/run_state.h"
#include "resources/resource.h"

#include <string.h>

namespace {

const char kMarkerSuffix[] = ".run";
// "~EXB", four hexadecimal digits.
const int kFolderNameLength = 8;

bool IsMarkerName(const char* name) {
  if (strncmp(name, "~EXB", 4) != 0 || lstrcmpiA(name + kFolderNameLength, kMarkerSuffix) != 0) {
    return false;
  }
  for (int i = 4; i < kFolderNameLength; ++i) {
    char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// A final path ("\\?\C:\...") and room for its prefix.
const int FINAL_PATH_SIZE = PATH_SIZE + 8;

// The path Windows resolves an open `handle` to, without a final '\'.
bool FinalPath(HANDLE handle, char out[FINAL_PATH_SIZE]) {
  DWORD n = GetFinalPathNameByHandleA(handle, out, FINAL_PATH_SIZE, 0);
  if (n == 0 || n >= static_cast<DWORD>(FINAL_PATH_SIZE)) return false;
  RemoveTrailingBackslash(out);
  return true;
}

// What the sweep asks for to delete an entry (and clear its read-only bit).
const DWORD kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

bool IsPlainFolder(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
         FILE_ATTRIBUTE_DIRECTORY;
}

// Opens the entry at `path` itself with `access` and checks that the
// handle holds what the sweep expects there, the entry whose final path is
// `expected`; its attributes in `*attributes`. Windows opens a link or
// junction itself (a reparse point); Wine opens what a link points to,
// whose final path lies elsewhere: refused (ERROR_ACCESS_DENIED). The
// handle shares neither writing nor deletion, so nothing can take the
// entry's place while it is open.
HANDLE OpenEntryItself(const char* path, const char* expected, DWORD access, DWORD* attributes) {
  HANDLE entry = CreateFileA(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return entry;
  BY_HANDLE_FILE_INFORMATION info;
  char final[FINAL_PATH_SIZE];
  if (!GetFileInformationByHandle(entry, &info) || !FinalPath(entry, final) ||
      lstrcmpiA(final, expected) != 0) {
    CloseHandle(entry);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  *attributes = info.dwFileAttributes;
  // A read-only file with another name (a hard link) is not ours to change.
  if (info.nNumberOfLinks > 1) *attributes &= ~FILE_ATTRIBUTE_READONLY;
  return entry;
}

// Deletes the entry `entry` holds (an emptied folder, a file, a link
// itself) and closes it. False when Windows refuses (a folder that is not
// empty, a file in use).
bool DeleteHeld(HANDLE entry) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  bool deleted = SetFileInformationByHandle(entry, FileDispositionInfo, &disposition,
                                            sizeof disposition) != FALSE;
  CloseHandle(entry);
  return deleted;
}

bool RemoveFolder(const char* folder, const char* folderFinal);

// Removes folder\name (listed with `listed` attributes), whose final path
// must be folderFinal\name: a plain folder with everything below it, a
// file (read-only too), or a link or junction itself, never entered.
void RemoveEntry(const char* folder, const char* folderFinal, const char* name, DWORD listed) {
  char path[PATH_SIZE], final[FINAL_PATH_SIZE];
  if (!JoinStrings(path, PATH_SIZE, folder, "\\", name) ||
      !JoinStrings(final, FINAL_PATH_SIZE, folderFinal, "\\", name)) {
    return;
  }
  if (IsPlainFolder(listed)) {
    RemoveFolder(path, final);
    return;
  }
  DWORD attributes;
  HANDLE entry = OpenEntryItself(path, final, kDeleteAccess, &attributes);
  if (entry == INVALID_HANDLE_VALUE) return;
  if (IsPlainFolder(attributes)) {
    // A folder now, where the listing had none: left for a later run.
    CloseHandle(entry);
    return;
  }
  if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
      FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
  }
  DeleteHeld(entry);
}

// Removes the plain folder `folder` (no final backslash) with everything
// below it, as far as Windows lets it; whether it is gone. False, with the
// error ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND, when there is none,
// and with ERROR_ACCESS_DENIED when it is no plain folder. While its
// entries go, the folder is held without delete access (with it, Wine
// would not list the folder), then opened again, checked again, and
// deleted.
bool RemoveFolder(const char* folder, const char* folderFinal) {
  char pattern[PATH_SIZE];
  DWORD attributes;
  HANDLE held = OpenEntryItself(folder, folderFinal, FILE_READ_ATTRIBUTES, &attributes);
  if (held == INVALID_HANDLE_VALUE) return false;
  bool plain = IsPlainFolder(attributes);
  if (plain && JoinStrings(pattern, PATH_SIZE, folder, "\\*")) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const char* name = found.cFileName;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        RemoveEntry(folder, folderFinal, name, found.dwFileAttributes);
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
  }
  CloseHandle(held);
  if (plain) {
    HANDLE emptied = OpenEntryItself(folder, folderFinal, kDeleteAccess, &attributes);
    if (emptied == INVALID_HANDLE_VALUE) return false;
    if (IsPlainFolder(attributes)) return DeleteHeld(emptied);
    CloseHandle(emptied);
  }
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

// Removes the leftover folder `name` of `base` (final path `baseFinal`)
// and then its marker `name`.run, when the marker can be taken and both
// are plain: a marker or folder that is a link or junction is refused, and
// both stay. A marker whose folder is gone is removed.
void RemoveLeftover(const char* base, const char* baseFinal, const char* name) {
  char marker[PATH_SIZE], markerFinal[FINAL_PATH_SIZE], folder[PATH_SIZE],
      folderFinal[FINAL_PATH_SIZE];
  if (!JoinStrings(folder, PATH_SIZE, base, name) ||
      !JoinStrings(marker, PATH_SIZE, folder, kMarkerSuffix) ||
      !JoinStrings(folderFinal, FINAL_PATH_SIZE, baseFinal, "\\", name) ||
      !JoinStrings(markerFinal, FINAL_PATH_SIZE, folderFinal, kMarkerSuffix)) {
    return;
  }
  // Taken without write or delete sharing: fails while its run holds it,
  // and keeps a second sweeping run away while this one works.
  DWORD attributes;
  HANDLE held = OpenEntryItself(marker, markerFinal, kDeleteAccess, &attributes);
  if (held == INVALID_HANDLE_VALUE) return;
  bool gone = false;
  if (!(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    // A folder that still holds a running program keeps its marker, for
    // a later run.
    gone = RemoveFolder(folder, folderFinal);
    DWORD error = GetLastError();
    if (!gone) gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (gone) {
    DeleteHeld(held);
  } else {
    CloseHandle(held);
  }
}

// The marker's path for a working folder ending with '\'.
bool MarkerPath(const char* workingFolder, char out[PATH_SIZE]) {
  char folder[PATH_SIZE];
  if (!JoinStrings(folder, PATH_SIZE, workingFolder, "")) return false;
  RemoveTrailingBackslash(folder);
  return JoinStrings(out, PATH_SIZE, folder, kMarkerSuffix) != FALSE;
}

}  // namespace

void RemoveLeftovers(const char* base) {
  // Each leftover must lie in the folder `base` resolves to, not only be
  // reached through it.
  char baseFinal[FINAL_PATH_SIZE], pattern[PATH_SIZE], name[kFolderNameLength + 1];
  HANDLE folder = CreateFileA(base, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return;
  bool resolved = FinalPath(folder, baseFinal);
  CloseHandle(folder);
  if (!resolved || !JoinStrings(pattern, PATH_SIZE, base, "~EXB????", kMarkerSuffix)) return;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!IsMarkerName(found.cFileName) ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      continue;
    }
    lstrcpynA(name, found.cFileName, sizeof name);
    RemoveLeftover(base, baseFinal, name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

BOOL MarkWorkingFolder(const char* workingFolder) {
  if (!MarkerPath(workingFolder, runState.markerPath)) {
    runState.markerPath[0] = '\0';
    return FALSE;
  }
  // Only a new file: whatever has the name already (a link planted there
  // included) is left alone, and the run goes on unmarked.
  runState.marker = CreateFileA(runState.markerPath, GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (runState.marker == INVALID_HANDLE_VALUE) {
    runState.marker = nullptr;
    runState.markerPath[0] = '\0';
    return FALSE;
  }
  return TRUE;
}

void ReleaseMarker(BOOL cleanupRan) {
  if (runState.marker == nullptr) return;
  HANDLE marker = runState.marker;
  runState.marker = nullptr;
  bool folderLeft = false;
  if (cleanupRan) {
    char folder[WORKING_FOLDER_SIZE];
    lstrcpynA(folder, runState.workingFolder, WORKING_FOLDER_SIZE);
    RemoveTrailingBackslash(folder);
    folderLeft = GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES;
  }
  // Deleted through this run's own handle: never what now has its name.
  if (folderLeft) {
    CloseHandle(marker);
  } else {
    DeleteHeld(marker);
  }
}

void NoteLeftBehind(const char* path) {
  if (runState.silentMode) ReportString(nullptr, IDS_LEFT_BEHIND, MB_OK, path);
}

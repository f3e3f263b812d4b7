#include "driver/leftovers.h"
#include "driver/entry.h"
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

// Deletes everything below `folder` (no final backslash) and the folder
// itself, as far as Windows lets it. A link or junction is removed itself;
// what it points at is never entered.
void RemoveTree(const char* folder) {
  char pattern[PATH_SIZE], path[PATH_SIZE];
  if (JoinStrings(pattern, PATH_SIZE, folder, "\\*")) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const char* name = found.cFileName;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        if (!JoinStrings(path, PATH_SIZE, folder, "\\", name)) continue;
        DWORD attributes = found.dwFileAttributes;
        if (attributes & FILE_ATTRIBUTE_READONLY) {
          SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          DeleteFileA(path);
        } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          RemoveDirectoryA(path);
        } else {
          RemoveTree(path);
        }
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
  }
  RemoveDirectoryA(folder);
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
  char pattern[PATH_SIZE], marker[PATH_SIZE], folder[PATH_SIZE];
  if (!JoinStrings(pattern, PATH_SIZE, base, "~EXB????", kMarkerSuffix)) return;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!IsMarkerName(found.cFileName) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !JoinStrings(marker, PATH_SIZE, base, found.cFileName)) {
      continue;
    }
    // Taken without sharing: fails while its run holds it, and keeps a
    // second sweeping run away while this one works.
    HANDLE held = CreateFileA(marker, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) continue;
    lstrcpynA(folder, marker, PATH_SIZE);
    folder[lstrlenA(marker) - (sizeof kMarkerSuffix - 1)] = '\0';
    RemoveTree(folder);
    bool gone = GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES;
    CloseHandle(held);
    // A folder that still holds a running program keeps its marker, for
    // a later run.
    if (gone) DeleteFileA(marker);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

BOOL MarkWorkingFolder(const char* workingFolder) {
  if (!MarkerPath(workingFolder, runState.markerPath)) {
    runState.markerPath[0] = '\0';
    return FALSE;
  }
  // A marker left of an earlier folder of this name is ours now: the
  // folder was just created by this run.
  runState.marker = CreateFileA(runState.markerPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (runState.marker == INVALID_HANDLE_VALUE) {
    runState.marker = nullptr;
    runState.markerPath[0] = '\0';
    return FALSE;
  }
  return TRUE;
}

void ReleaseMarker(BOOL cleanupRan) {
  if (runState.marker == nullptr) return;
  CloseHandle(runState.marker);
  runState.marker = nullptr;
  bool folderLeft = false;
  if (cleanupRan) {
    char folder[WORKING_FOLDER_SIZE];
    lstrcpynA(folder, runState.workingFolder, WORKING_FOLDER_SIZE);
    RemoveTrailingBackslash(folder);
    folderLeft = GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES;
  }
  if (!folderLeft) DeleteFileA(runState.markerPath);
}

void NoteLeftBehind(const char* path) {
  if (runState.silentMode) ReportString(nullptr, IDS_LEFT_BEHIND, MB_OK, path);
}

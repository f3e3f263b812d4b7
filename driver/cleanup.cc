// The clean-up pass: undoes what the extraction pass wrote. It walks the
// records again through the same walk (NextRecord) and the same name checks
// as the extraction, so it deletes only names below the working folder, and
// stops at the first record that the extraction could not have passed
// either: the extraction wrote nothing for that one, and everything before
// it is deleted. Whatever the
// walk finds, it then removes the working folder if this run created it
// (which fails, harmlessly, while anything foreign is still inside).
#include "driver/cleanup.h"
#include "driver/descriptor.h"
#include "driver/leftovers.h"
#include "driver/payload_record.h"
#include "driver/results.h"
#include "driver/run_state.h"
#include "driver/path_helpers.h"

namespace {

// Deletes one of this package's files, read-only or not. The delete comes
// first: it is all a plain file takes, and only a refusal makes the
// read-only bit worth looking at. (A folder is refused too, and stays.) A
// marked run names a file it cannot delete in the silent log.
void DeleteOwnFile(const char* path) {
  if (DeleteFileA(path)) return;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  if (error == ERROR_ACCESS_DENIED) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if ((attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY) && DeleteFileA(path)) {
      return;
    }
  }
  if (runState.marker != nullptr) NoteLeftBehind(path);
}

// The temporary copy that a failed or interrupted record left, and the
// library's temporary files beside it.
void RemovePendingTemporaries() {
  if (runState.pendingTempCopy[0] == '\0') return;
  DeleteOwnFile(runState.pendingTempCopy);
  char folder[RECORD_PATH_SIZE], name[RECORD_PATH_SIZE], pattern[RECORD_PATH_SIZE];
  SplitAtLastSeparator(runState.pendingTempCopy, folder, name, RECORD_PATH_SIZE, '\\');
  runState.pendingTempCopy[0] = '\0';
  if (folder[0] == '\0' || !JoinStrings(pattern, RECORD_PATH_SIZE, folder, "~zr~???.tmp")) return;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (JoinStrings(name, RECORD_PATH_SIZE, folder, found.cFileName)) DeleteOwnFile(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// Deletes each record's file and its emptied folders, as far as the
// records are sound.
int RemoveRecordFiles(HINSTANCE instance) {
  // Static, off the stack: never active twice (see run_state.h).
  static package::Descriptor descriptor;
  int result = LoadPackageDescriptor(instance, &descriptor);
  if (result != RESULT_OK) return result;
  PackageFile self;
  if (!OpenPackageFile(&self)) return RESULT_CANNOT_OPEN_SELF;
  RecordWalk walk;
  result = StartRecordWalk(&self, descriptor, &walk);
  // Static, off the stack: never active twice (see run_state.h).
  static PayloadRecord record;
  static RecordPaths paths;
  // The folder of the files deleted last: its chain of folders is tried
  // once the records move on to another folder (and after the last one),
  // not after each file. Each folder is still tried after the last file
  // below it is deleted, in whatever order the records come.
  static char pendingFolder[NAME_SIZE];
  pendingFolder[0] = '\0';
  for (int i = 0; result == RESULT_OK && i < descriptor.fileCount; ++i) {
    result = NextRecord(&walk, &record);
    if (result == RESULT_OK) {
      result = FormRecordPaths(record.name, descriptor.stripPrefix, runState.workingFolder, &paths,
                               record.nameLength);
    }
    if (result != RESULT_OK) break;
    if (lstrcmpA(pendingFolder, paths.relativeFolder) != 0) {
      RemoveEmptyFolders(runState.workingFolder, pendingFolder);
      lstrcpynA(pendingFolder, paths.relativeFolder, NAME_SIZE);
    }
    DeleteOwnFile(paths.finalPath);
  }
  RemoveEmptyFolders(runState.workingFolder, pendingFolder);
  ClosePackageFile(&self);
  return result;
}

}  // namespace

void RemoveEmptyFolders(const char* workingFolder, const char* relativeFolder) {
  if (relativeFolder[0] == '\0') return;
  char top[WORKING_FOLDER_SIZE];
  lstrcpynA(top, workingFolder, WORKING_FOLDER_SIZE);
  RemoveTrailingBackslash(top);
  char current[NAME_SIZE], parent[NAME_SIZE], last[NAME_SIZE];
  lstrcpynA(current, relativeFolder, NAME_SIZE);
  RemoveTrailingBackslash(current);
  SplitAtLastSeparator(current, parent, last, NAME_SIZE, '\\');
  char folder[RECORD_PATH_SIZE];
  while (last[0] != '\0') {
    // Deepest first; a folder that still holds anything stays.
    if (JoinStrings(folder, RECORD_PATH_SIZE, workingFolder, parent, last) &&
        lstrcmpiA(folder, top) != 0) {
      RemoveDirectoryA(folder);
    }
    lstrcpynA(current, parent, NAME_SIZE);
    RemoveTrailingBackslash(current);
    SplitAtLastSeparator(current, parent, last, NAME_SIZE, '\\');
  }
}

int RemoveExtractedFiles(HINSTANCE instance) {
  // Without a working folder every name would be relative to the current
  // folder: a user's files. Nothing was extracted then; delete nothing.
  if (runState.workingFolder[0] == '\0') return RESULT_OK;
  // No folder to be removed may be current; the start folder is none of them.
  SetCurrentDirectoryA(runState.startFolder);
  RemovePendingTemporaries();
  int result = RemoveRecordFiles(instance);
  if (runState.createdWorkingFolder) {
    char folder[WORKING_FOLDER_SIZE];
    lstrcpynA(folder, runState.workingFolder, WORKING_FOLDER_SIZE);
    RemoveTrailingBackslash(folder);
    RemoveDirectoryA(folder);
  }
  ReleaseMarker(TRUE);
  return result;
}

void CleanUpOnce() {
  if (runState.cleanedUp) return;
  runState.cleanedUp = TRUE;
  RemoveExtractedFiles(runState.instance);
}

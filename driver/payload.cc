// The extraction pass: the confirmation question and the password, then one record after another: its folders, a temporary copy of
// its ZIP image in its target folder, the extraction of the one member, and
// the record's time stamp. Afterwards the setup program runs.
//
// On a failure the pass only closes its handles and returns; whatever it
// wrote (the temporary copy is remembered in runState.pendingTempCopy until it is
// deleted) is removed by the clean-up pass that the entry runs.
#include "driver/payload.h"
#include "driver/messages.h"
#include "driver/launch.h"
#include "driver/package_check.h"
#include "driver/payload_record.h"
#include "driver/progress_window.h"
#include "driver/results.h"
#include "driver/run_state.h"
#include "driver/working_folder.h"
#include "driver/zip_image.h"
#include "driver/path_helpers.h"
#include "resources/resource.h"

#include <string.h>

#include "platform/platform.h"

namespace {

const DWORD kBlockSize = package::kBlockSize;

// The record's time (package::RecordTimeUtc, with the bias in force now),
// which becomes the file's three times; words that name no real moment
// leave the times as extracted (kKeepExtractedTimes).
int64_t RecordStamp(const package::RecordTail& tail) {
  int64_t seconds;
  return package::RecordTimeUtc(tail.dosDate, tail.dosTime, platform::CurrentTimeBias(), &seconds)
             ? seconds
             : kKeepExtractedTimes;
}

// Creates the temporary copy empty and open for writing, denying other
// writers, in one call. Shows message 5 on failure. (Created, closed and
// opened again, as it once was, it had a second way to fail, message 6,
// which only another program taking the file in between could cause.)
HANDLE CreateTempCopy(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    runState.lastWriteError = GetLastError();
    ReportString(runState.progressDialog, IDS_CANNOT_CREATE, MB_OK, path,
                 static_cast<int>(runState.lastWriteError));
    return INVALID_HANDLE_VALUE;
  }
  lstrcpynA(runState.pendingTempCopy, path, RECORD_PATH_SIZE);
  return file;
}

// The folder made current for the library by EnterTargetFolder, or empty
// while the start folder is current.
char currentTarget[RECORD_PATH_SIZE];

// Makes the record's target folder (with its trailing backslash) current,
// unless it is current already: the records of one folder follow one
// another, and each change costs the system a lookup. Shows message 9 on
// failure.
bool EnterTargetFolder(const char* targetFolder) {
  if (currentTarget[0] != '\0' && lstrcmpA(currentTarget, targetFolder) == 0) return true;
  char folder[RECORD_PATH_SIZE];
  lstrcpynA(folder, targetFolder, RECORD_PATH_SIZE);
  if (EndsWithChar(folder, '\\')) RemoveTrailingBackslash(folder);
  if (!SetCurrentDirectoryA(folder)) {
    runState.lastWriteError = GetLastError();
    ReportString(nullptr, IDS_NO_DIRECTORY, MB_OK, folder);
    return false;
  }
  lstrcpynA(currentTarget, targetFolder, RECORD_PATH_SIZE);
  return true;
}

// The start folder current again, for everything after the record loop.
void LeaveTargetFolder() {
  if (currentTarget[0] == '\0') return;
  SetCurrentDirectoryA(runState.startFolder);
  currentTarget[0] = '\0';
}

// Copies `zipLength` bytes of the package into `copy` in 8192-byte blocks,
// moving the bar after each.
int CopyImage(PackageFile* self, HANDLE copy, LONG zipLength) {
  // Static, off the stack: never active twice (see run_state.h).
  static unsigned char block[kBlockSize];
  LONG left = zipLength;
  while (left > 0) {
    DWORD count = left < static_cast<LONG>(kBlockSize) ? static_cast<DWORD>(left) : kBlockSize;
    if (!ReadExact(self, block, count)) return RESULT_BLOCK_READ_FAILED;
    DWORD written = 0;
    if (!WriteFile(copy, block, count, &written, nullptr) || written != count) {
      DWORD error = GetLastError();
      // A short write without an error is a full disk.
      runState.lastWriteError = error != ERROR_SUCCESS ? error : ERROR_DISK_FULL;
      return RESULT_BLOCK_WRITE_FAILED;
    }
    left -= static_cast<LONG>(count);
    ++runState.blocksCopied;
    UpdateProgress(0);
    if (runState.sessionEnding) return RESULT_SESSION_ENDED;
  }
  return RESULT_OK;
}

// One record, from its name to its stamped file. The package file stands
// at the record's image (NextRecord left it there).
int ExtractRecord(PackageFile* self, const PayloadRecord& record, const char* stripPrefix) {
  // Static, off the stack: never active twice (see run_state.h).
  static RecordPaths paths;
  int result =
      FormRecordPaths(record.name, stripPrefix, runState.workingFolder, &paths, record.nameLength);
  if (result != RESULT_OK) return result;
  if (!CreateFolderChain(runState.workingFolder, paths.relativeFolder)) return RESULT_FOLDER_FAILED;
  HANDLE copy = CreateTempCopy(paths.tempCopy);
  if (copy == INVALID_HANDLE_VALUE) return RESULT_DEST_FILE_FAILED;
  int blocks = package::BlocksFor(record.tail.zipLength);
  runState.fileBasePercent = runState.blocksCopied * 100 / runState.totalBlocks;
  runState.fileTargetPercent = (runState.blocksCopied + blocks) * 100 / runState.totalBlocks;
  result = CopyImage(self, copy, record.tail.zipLength);
  CloseHandle(copy);
  if (result != RESULT_OK) return result;

  // The library extracts into the current folder; it stays the target
  // folder while the records are extracted, and the start folder is
  // current again once the record loop ends (ExtractRecords).
  if (!EnterTargetFolder(paths.targetFolder)) return RESULT_FOLDER_FAILED;
  int extracted = ExtractZipImage(paths.tempCopy, paths.namePart, RecordStamp(record.tail));
  if (DeleteFileA(paths.tempCopy)) runState.pendingTempCopy[0] = '\0';
  if (runState.sessionEnding) return RESULT_SESSION_ENDED;
  if (extracted == 0) return RESULT_UNSAFE_NAME;
  if (extracted != 1) {
    lstrcpynA(runState.failedFileName, paths.namePart, NAME_SIZE);
    return RESULT_EXTRACT_FAILED;
  }
  UpdateProgress(100);
  return RESULT_OK;
}

int ExtractRecordsInTargets(PackageFile* self, const package::Descriptor& descriptor) {
  RecordWalk walk;
  int result = StartRecordWalk(self, descriptor, &walk);
  if (result != RESULT_OK) return result;
  runState.blocksCopied = 0;
  // Nothing is written for a package that the rules refuse.
  result = JudgePackage(walk, descriptor);
  if (result != RESULT_OK) return result;
  // Static, off the stack: never active twice (see run_state.h).
  static PayloadRecord record;
  for (int i = 0; i < descriptor.fileCount; ++i) {
    result = NextRecord(&walk, &record);
    if (result == RESULT_OK) result = ExtractRecord(self, record, descriptor.stripPrefix);
    if (result != RESULT_OK) return result;
    if (runState.sessionEnding) return RESULT_SESSION_ENDED;
  }
  // The last paced pump may lie up to an interval back: a session end sent
  // since then is heard before anything starts the setup program.
  PumpMessages();
  if (runState.sessionEnding) return RESULT_SESSION_ENDED;
  return RESULT_OK;
}

int ExtractRecords(PackageFile* self, const package::Descriptor& descriptor) {
  int result = ExtractRecordsInTargets(self, descriptor);
  LeaveTargetFolder();
  return result;
}

}  // namespace

int ExtractPayload(const package::Descriptor& descriptor) {
  if (descriptor.productName[0] != '\0' && !runState.silentMode) {
    // Only an explicit Yes goes on: a box that could not be shown is no consent.
    if (ReportString(nullptr, IDS_CONFIRM, MB_YESNO, descriptor.productName) != IDYES) {
      return RESULT_DECLINED;
    }
  }
  if (runState.sessionEnding) return RESULT_SESSION_ENDED;
  if (runState.packagePassword[0] != '\0' && !VerifyPassword()) return RESULT_WRONG_PASSWORD;
  if (runState.sessionEnding) return RESULT_SESSION_ENDED;
  if (!runState.silentMode) ShowProgressWindow();

  PackageFile self;
  if (!OpenPackageFile(&self)) return RESULT_CANNOT_OPEN_SELF;
  runState.phase = PHASE_EXTRACTING;
  int result = ExtractRecords(&self, descriptor);
  runState.phase = PHASE_IDLE;
  if (result == RESULT_OK) {
    if (!runState.silentMode) ShowProgressWindow();
    // The package stays open, denying writers, while its setup runs.
    if (descriptor.setupCommand[0] != '\0') LaunchSetup(descriptor.setupCommand);
  }
  ClosePackageFile(&self);
  return result;
}

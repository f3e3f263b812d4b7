// The state of one run of the stub, shared by its jobs: one object,
// `runState`, defined in run_state.cc and zero at start-up.
//
// The stub runs on one thread. Window procedures run nested inside the
// message pumps of the long loops, so a session-end message may arrive in
// the middle of any of them (see OnSessionEnd in progress_window.h).
//
// The jobs keep their large buffers (record paths, the descriptor, a copy
// block, the setup command line) function-static rather than on the stack:
// the record loop's frames lie under the library's, zlib's and the window
// procedures nested in its pumps, and a static costs no stack at all. That
// is sound because no such function is ever active twice at once: nothing
// it calls, and no window procedure, runs it again (the session-end
// handler cleans up only outside the record loop, once).
#ifndef VSFX_DRIVER_RUN_STATE_H_
#define VSFX_DRIVER_RUN_STATE_H_

#include <windows.h>

#include "package/package_format.h"

// Buffer sizes. A path that does not fit is refused, never cut.
const int PASSWORD_SIZE = 40;         // 39 characters and the terminator
const int WORKING_FOLDER_SIZE = 128;  // 127 characters and the terminator
const int PATH_SIZE = MAX_PATH;       // what the ANSI file functions take
const int NAME_SIZE = package::kMaxNameLength + 1;
// Working folder + relative folder + name part, each at its largest.
const int RECORD_PATH_SIZE = WORKING_FOLDER_SIZE + 2 * NAME_SIZE;
// A message with a record's path in it.
const int MESSAGE_SIZE = 1024;
// The longest command line CreateProcess takes, terminator included.
const int COMMAND_LINE_SIZE = 32767;

// Where the driver is, for the session-end handler: only outside the
// record loop is it safe to clean up at once.
enum Phase {
  PHASE_IDLE,       // start-up, questions, outcome
  PHASE_EXTRACTING, // inside the record loop: files open, library on the stack
  PHASE_WAITING,    // waiting for the setup program or a "vrdelete" window
};

// How the extraction of one image failed; decides the exit code.
enum ExtractFailure {
  FAILURE_NONE,
  FAILURE_DAMAGED,     // the image's bytes: format, CRC, sizes, a member no decoder serves
  FAILURE_CREATE,      // the member's file cannot be created (failedPath, failedError)
  FAILURE_WRITE,       // the member's file cannot be written, or the copy not read
  FAILURE_DISK_FULL,   // either, because the disk is full
  FAILURE_NO_MEMORY,
  FAILURE_STOPPED,     // the session is ending: the library stopped at a heartbeat
};

struct RunState {
  HINSTANCE instance;
  BOOL silentMode;
  char commandLinePassword[PASSWORD_SIZE];
  BOOL commandLinePasswordTooLong;  // a -p longer than 39 characters: never matches
  char logFilePath[PATH_SIZE];       // an -f2 that does not fit leaves it empty
  char workingFolder[WORKING_FOLDER_SIZE];  // ends with '\', or empty
  BOOL createdWorkingFolder;
  char startFolder[PATH_SIZE];      // current folder at start; restored after work
  char modulePath[PATH_SIZE];
  char packagePassword[PASSWORD_SIZE];
  package::PackageOptions options;  // the builder's choices; all off without a record
  // Progress (payload.cc, progress_window.cc).
  int totalBlocks, blocksCopied, fileBasePercent, fileTargetPercent, lastShownPercent;
  HWND progressDialog;
  HWND progressBar;
  HBRUSH faceBrush, whiteBrush, blueBrush;
  HPEN framePens[4];
  // Outcome details.
  ExtractFailure extractFailure;
  DWORD lastWriteError;             // GetLastError() of the failed write or create
  char failedFileName[NAME_SIZE];   // for message 11
  char failedPath[RECORD_PATH_SIZE];  // for message 5 after FAILURE_CREATE
  int failedError;                  // Win32 code of that create (as the library saw it)
  DWORD setupExitCode;              // the setup's exit code, or the error of its start
  // A temporary copy (or its folder) that a failed or interrupted record left.
  char pendingTempCopy[RECORD_PATH_SIZE];
  // Session end.
  Phase phase;
  volatile BOOL sessionEnding;
  BOOL cleanedUp;
  // The working folder's marker, held while the run lives (leftovers.h).
  HANDLE marker;
  char markerPath[PATH_SIZE];
};

extern RunState runState;

#endif  // VSFX_DRIVER_RUN_STATE_H_

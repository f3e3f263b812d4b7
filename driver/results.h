// The codes a run ends with: the driver's result codes, passed up from
// every job, and the process exit codes they map to (ExitCodeFor, entry.h).
#ifndef VSFX_DRIVER_RESULTS_H_
#define VSFX_DRIVER_RESULTS_H_

// Results of the jobs. -1 to -14 keep the package format's historic
// numbers; the codes below -14 are this driver's own. What the user sees
// for each is decided in one place, ReportOutcome (entry.cc): a code with
// no message of its own is shown as message 3, "return from extract=N".
enum Result {
  RESULT_OK = 0,
  RESULT_NO_DESCRIPTOR = -1,        // resource missing or unreadable
  RESULT_BAD_DESCRIPTOR = -2,       // size, version or block count wrong
  RESULT_NO_FILES = -3,             // fileCount not positive
  RESULT_CANNOT_OPEN_SELF = -4,     // the executable cannot be opened
  RESULT_WRONG_SIZE = -5,           // the executable is too short
  RESULT_READ_FAILED = -6,          // a record field cannot be read
  RESULT_BAD_LENGTH = -7,           // name or ZIP length out of range
  RESULT_DEST_FILE_FAILED = -8,     // temporary copy not creatable (message 5/6 shown)
  RESULT_BLOCK_READ_FAILED = -9,    // a ZIP block cannot be read
  RESULT_BLOCK_WRITE_FAILED = -10,  // a ZIP block cannot be written
  RESULT_WRONG_PASSWORD = -11,
  RESULT_DECLINED = -12,
  RESULT_FOLDER_FAILED = -13,       // a folder cannot be created (message 9 shown)
  RESULT_EXTRACT_FAILED = -14,      // the ZIP image did not extract
  RESULT_UNSAFE_NAME = -15,         // a name leaves the working folder or does not fit
  RESULT_NO_WORKING_FOLDER = -16,   // no base folder could hold a working folder
  RESULT_SESSION_ENDED = -17,       // Windows is ending the session
  RESULT_UNWRITABLE_NAME = -18,     // a name Windows cannot create (reported as 5 or 9)
  RESULT_PATH_TOO_LONG = -19,       // a path does not fit below this TEMP folder
};

// Process exit codes (Windows system error numbers where one fits).
enum ExitCode {
  EXIT_OK = 0,
  EXIT_NO_MEMORY = 8,              // ERROR_NOT_ENOUGH_MEMORY
  EXIT_CANNOT_WRITE = 82,          // ERROR_CANNOT_MAKE
  EXIT_WRONG_PASSWORD = 86,        // ERROR_INVALID_PASSWORD
  EXIT_CANNOT_OPEN_SELF = 110,     // ERROR_OPEN_FAILED
  EXIT_DISK_FULL = 112,            // ERROR_DISK_FULL
  EXIT_PATH_TOO_LONG = 206,        // ERROR_FILENAME_EXCED_RANGE
  EXIT_SESSION_ENDED = 1115,       // ERROR_SHUTDOWN_IN_PROGRESS
  EXIT_DAMAGED = 1392,             // ERROR_FILE_CORRUPT
  EXIT_DECLINED = 1602,            // ERROR_INSTALL_USER_EXIT
};

#endif  // VSFX_DRIVER_RESULTS_H_

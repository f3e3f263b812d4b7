// The self-extractor driver: the process-wide state of one run and the
// jobs that make it up. Every job sits in a file of its own:
//
//   entry.cc            start-up, options, outcome, messages, exit code
//   descriptor.cc       the package descriptor resource
//   payload_record.cc   reading records and forming their confined paths
//   package_check.cc    judging every record before anything is written
//   payload.cc          the extraction pass over the appended records
//   working_folder.cc   claiming the working folder, creating folder chains
//   launch.cc           running the setup program and waiting for it
//   cleanup.cc          removing what this run extracted
//   progress_window.cc  the progress window and the password dialog
//   path_helpers.cc     DBCS-aware path splitting
//   zip_image.cc        extracting one ZIP image through the archive library
//
// The driver runs on one thread. Window procedures run nested inside the
// message pumps of the long loops, so a session-end message may arrive in
// the middle of any of them (see OnSessionEnd).
#ifndef VSFX_DRIVER_DRIVER_H_
#define VSFX_DRIVER_DRIVER_H_

#include <windows.h>

#include "package/package_format.h"
#include "package/package_rules.h"

// Results of ExtractPayload and RemoveExtractedFiles. -1 to -14 are the
// package format's historic codes, shown as "return from extract=N";
// the codes below -14 are this driver's own.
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

// How the extraction of one image failed; decides the exit code.
enum ExtractFailure {
  FAILURE_NONE,
  FAILURE_DAMAGED,     // the image's bytes: format, CRC, sizes, a member no decoder serves
  FAILURE_CREATE,      // the member's file cannot be created (g.failedPath, g.failedError)
  FAILURE_WRITE,       // the member's file cannot be written, or the copy not read
  FAILURE_DISK_FULL,   // either, because the disk is full
  FAILURE_NO_MEMORY,
  FAILURE_STOPPED,     // the session is ending: the library stopped at a heartbeat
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

// WM_USER + 100: the archive library's window monitor reports the job's
// percent (-1 for an empty job) as both parameters.
const UINT WM_EXTRACT_PROGRESS = WM_USER + 100;
// End code of the password dialog after a correct entry.
const INT_PTR PASSWORD_ACCEPTED = 1586;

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

// --- State of the run (entry.cc) -------------------------------------------

struct DriverState {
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
  int failedError;                  // errno of that create (as the library saw it)
  DWORD setupExitCode;              // the setup's exit code, or the error of its start
  // A temporary copy (or its folder) that a failed or interrupted record left.
  char pendingTempCopy[RECORD_PATH_SIZE];
  // Session end.
  Phase phase;
  volatile BOOL sessionEnding;
  BOOL cleanedUp;
};

extern DriverState g;

// Shows a message box with these arguments, or in silent mode appends the
// text and CR LF to the log and returns 1. Returns the box's answer (0 if
// it could not be shown).
int ReportMessage(HWND owner, const char* text, const char* caption, UINT type);
// Loads string `id` (and the caption) and reports it, formatted with up to
// two arguments where the string has placeholders.
int ReportString(HWND owner, UINT id, UINT type, const char* textArg = nullptr, int intArg = 0);

// Runs the whole package: the result's exit code.
int RunStub(HINSTANCE instance);
int ExitCodeFor(int result);

// --- descriptor.cc ------------------------------------------------------------

// Loads the resource "MYRESOURCE" of type 1024, checks size and version
// and decodes it (texts unscrambled, each terminated within its field).
// Sets g.packagePassword and g.totalBlocks as side effects.
int LoadPackageDescriptor(HINSTANCE instance, package::Descriptor* descriptor);

// --- payload_record.cc --------------------------------------------------------

// The executable opened for reading, denying other writers.
struct PackageFile {
  HANDLE handle;
  LONGLONG length;
};
BOOL OpenPackageFile(PackageFile* file);
void ClosePackageFile(PackageFile* file);
BOOL SeekPackageFile(PackageFile* file, LONGLONG position);
// Reads exactly `count` bytes; false on a short read.
BOOL ReadExact(PackageFile* file, void* buffer, DWORD count);

// The paths of one record, all below the working folder.
struct RecordPaths {
  char name[NAME_SIZE];                   // as stored, unscrambled
  char relativeFolder[NAME_SIZE];         // folder part without the strip prefix
  char namePart[NAME_SIZE];
  char targetFolder[RECORD_PATH_SIZE];    // working folder + relative folder
  char tempCopy[RECORD_PATH_SIZE];        // target folder + "~VR_CMPX.~~~"
  char finalPath[RECORD_PATH_SIZE];       // target folder + name part
  package::NameParts parts;               // where the parts lie in `name`
  package::Problem problem;               // what the package rules found
};
// Reads nameLength and the name and unscrambles it. RESULT_OK,
// RESULT_READ_FAILED or RESULT_BAD_LENGTH.
int ReadRecordName(PackageFile* file, char name[NAME_SIZE], int* nameLength);
// Judges the name of `length` bytes (-1: up to its terminator) by the
// package rules (package/package_rules.h) in the system code page, checks
// its paths against the limits below `workingFolder`, and forms them.
// RESULT_OK; RESULT_UNSAFE_NAME for a damaged name, RESULT_UNWRITABLE_NAME
// for one Windows cannot create, RESULT_PATH_TOO_LONG; the paths are formed
// as far as the name allows in every case.
int FormRecordPaths(const char* name, const char* stripPrefix, const char* workingFolder,
                    RecordPaths* paths, int length = -1);
// Reads the date-and-time value and zipLength. RESULT_OK,
// RESULT_READ_FAILED or RESULT_BAD_LENGTH (zipLength not positive).
int ReadRecordTail(PackageFile* file, DWORD* dosDateTime, LONG* zipLength);

// --- package_check.cc -------------------------------------------------------
//
// Judges every record before anything is written: each name by the package
// rules and against the path limits below the working folder, and the
// records together by the clash rule. Images are skipped, not read. Shows
// message 5 or 9 for a name Windows cannot create (and sets
// g.lastWriteError); the entry reports the rest. RESULT_OK when every name
// is sound or the records' structure breaks first (the extraction pass
// then reports that as it reaches it); RESULT_UNSAFE_NAME,
// RESULT_DEST_FILE_FAILED, RESULT_FOLDER_FAILED or RESULT_PATH_TOO_LONG
// (with g.failedFileName set).
int JudgePackage(PackageFile* self, const package::Descriptor& descriptor);

// --- payload.cc -----------------------------------------------------------------

int ExtractPayload(HINSTANCE instance);

// --- working_folder.cc ---------------------------------------------------------

enum FolderChoice { FOLDER_CHOSEN, FOLDER_NONE, FOLDER_CANNOT_OPEN_SELF };
// Claims a fresh "~EXBnnnn" folder under TEMP or else the Windows folder
// into g.workingFolder (ending with '\'). A folder counts as claimed only
// when this call created it, so two packages never share one.
FolderChoice SelectWorkingFolder();
// Tries one base folder; false when it is missing, too long, removable,
// short of `neededBytes`, or holds no creatable name.
BOOL TryWorkingFolder(const char* base, ULONGLONG neededBytes, char out[WORKING_FOLDER_SIZE]);
// Free bytes of the volume holding `root`, 0 when unknown.
ULONGLONG FreeDiskBytes(const char* root);
// Creates each level of `relativeFolder` (empty or ending in '\') below
// `workingFolder`; on failure shows message 9 and returns false.
BOOL CreateFolderChain(const char* workingFolder, const char* relativeFolder);
BOOL IsFolderWritable(const char* folder);

// --- launch.cc ------------------------------------------------------------------

// Assembles the command line into `out` (COMMAND_LINE_SIZE bytes): the
// quoted program path, the extractor's arguments except "-p" ones (quoted
// where they hold blanks), the command's own arguments, and " -sms" when
// the command contains SETUP in any case. False when it does not fit.
BOOL BuildSetupCommandLine(const char* workingFolder, const char* setupCommand, int argc,
                           char** argv, char* out, int outSize);
// Runs the setup program, waits for it and any "vrdelete" window, cleans
// up, and reports a failed start (message 4). Sets g.setupExitCode to the
// program's exit code, or to the system error of a start or a wait that
// failed.
void LaunchSetup(const char* setupCommand);

// --- cleanup.cc -----------------------------------------------------------------

// Deletes this run's files, emptied folders, a pending temporary copy (and
// library temporaries beside it) and the working folder if this run made
// it. Runs the record walk as far as the records are sound; the working
// folder is removed whatever the walk found. Safe to run more than once.
int RemoveExtractedFiles(HINSTANCE instance);
void RemoveEmptyFolders(const char* workingFolder, const char* relativeFolder);
// Runs RemoveExtractedFiles unless it already ran for a session end.
void CleanUpOnce();

// --- progress_window.cc ---------------------------------------------------------

BOOL RegisterProgressClass(HINSTANCE instance);
BOOL CreateFramePens();
void DeleteFramePens();
LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Drains the message queue and moves the bar: `extractPercent` is 0 while
// copying, the monitor's percent during extraction, 100 after it.
void UpdateProgress(int extractPercent);
// The bar's value for the current counters (the arithmetic of UpdateProgress).
int ProgressPercent(int extractPercent);
// Takes and dispatches every pending message of the thread.
void PumpMessages();
void ShowProgressWindow();
void HideProgressWindow();
BOOL VerifyPassword();
// The session-end handler's work: see progress_window.cc.
void OnSessionEnd();

// --- zip_image.cc ----------------------------------------------------------------

// Extracts the one member of the ZIP image at `tempCopy` into the current
// folder, but only when the image's directory holds exactly one entry
// named `expectedName`; nothing is created before that is known. Returns
// 1 on success, 0 when the directory is not that one entry, or -1 with
// g.extractFailure set. While it runs, g.sessionEnding stops the library
// within one buffer (its stop query).
int ExtractZipImage(const char* tempCopy, const char* expectedName);

#endif  // VSFX_DRIVER_DRIVER_H_

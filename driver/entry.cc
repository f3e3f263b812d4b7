// Start-up, options, outcome and exit code of the stub.
//
// Command line: "-p" + password, "-s" (silent: no window, messages go to
// the log), "-f2" + log path. Options match by their first characters,
// case-sensitively, and one argument is tested against all three ("-sms"
// is silent too). Every argument except "-p" ones reaches the setup program.
#include "driver/entry.h"
#include "driver/cleanup.h"
#include "driver/descriptor.h"
#include "driver/leftovers.h"
#include "driver/messages.h"
#include "driver/payload.h"
#include "driver/progress_window.h"
#include "driver/results.h"
#include "driver/run_state.h"
#include "driver/working_folder.h"
#include "driver/path_helpers.h"
#include "resources/resource.h"

#include <stdlib.h>
#include <string.h>

#include "archive/storage/storage.h"

namespace {

// Copies an option's text; a text that does not fit is refused whole.
bool TakeOption(char* out, int size, const char* text) {
  if (lstrlenA(text) >= size) {
    out[0] = '\0';
    return false;
  }
  lstrcpynA(out, text, size);
  return true;
}

void ReadOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strncmp(arg, "-p", 2) == 0) {
      runState.commandLinePasswordTooLong =
          !TakeOption(runState.commandLinePassword, PASSWORD_SIZE, arg + 2);
    }
    if (strncmp(arg, "-s", 2) == 0) runState.silentMode = TRUE;
    // A log path that does not fit falls back to the default log.
    if (strncmp(arg, "-f2", 3) == 0) TakeOption(runState.logFilePath, PATH_SIZE, arg + 3);
  }
}

void CreateDrawingObjects() {
  runState.faceBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  runState.whiteBrush = CreateSolidBrush(RGB(255, 255, 255));
  runState.blueBrush = CreateSolidBrush(RGB(0, 0, 128));
  CreateFramePens();
}

void DeleteDrawingObjects() {
  HBRUSH* brushes[] = {&runState.faceBrush, &runState.whiteBrush, &runState.blueBrush};
  for (HBRUSH* brush : brushes) {
    if (*brush != nullptr) DeleteObject(*brush);
    *brush = nullptr;
  }
  DeleteFramePens();
}

// The progress window stays hidden until the extraction shows it. Without
// a display (or a window station) there is none, and the run goes on.
void CreateProgressWindow(HINSTANCE instance) {
  RegisterProgressClass(instance);
  runState.progressDialog =
      CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, nullptr, 0);
  runState.progressBar = runState.progressDialog != nullptr
                             ? GetDlgItem(runState.progressDialog, IDC_PROGRESS_BAR)
                             : nullptr;
}

// Message 10 when the image's bytes are at fault, message 11 only when
// the member's file could not be written, message 5 when Windows would
// not create it.
void ReportExtractFailure() {
  switch (runState.extractFailure) {
    case FAILURE_CREATE:
      ReportString(nullptr, IDS_CANNOT_CREATE, MB_OK, runState.failedPath, runState.failedError);
      break;
    case FAILURE_WRITE:
    case FAILURE_DISK_FULL:
      ReportString(nullptr, IDS_DECOMPRESSION_FAILED, MB_OK, runState.failedFileName);
      break;
    case FAILURE_NO_MEMORY:
      ReportString(nullptr, IDS_EXTRACT_FAILED, MB_OK, nullptr, RESULT_EXTRACT_FAILED);
      break;
    default:
      ReportString(nullptr, IDS_CORRUPT, MB_OK);
      break;
  }
}

void ReportOutcome(int result) {
  if (result == RESULT_OK) {
    if (runState.progressDialog != nullptr) {
      HWND window = runState.progressDialog;
      runState.progressDialog = nullptr;
      DestroyWindow(window);
    }
    return;
  }
  HideProgressWindow();
  // Clean up first: the user may leave the message open, or end the run
  // from it, and nothing of a failed run may stay.
  CleanUpOnce();
  if (runState.sessionEnding || result == RESULT_SESSION_ENDED) return;
  switch (result) {
    case RESULT_DECLINED:
      break;
    case RESULT_WRONG_PASSWORD:
      ReportString(nullptr, IDS_WRONG_PASSWORD, MB_OK);
      break;
    case RESULT_WRONG_SIZE:
    case RESULT_UNSAFE_NAME:
      ReportString(nullptr, IDS_CORRUPT, MB_OK);
      break;
    case RESULT_EXTRACT_FAILED:
      ReportExtractFailure();
      break;
    case RESULT_NO_WORKING_FOLDER:
      ReportString(nullptr, IDS_NO_DISK_SPACE, MB_OK);
      break;
    case RESULT_PATH_TOO_LONG:
      ReportString(nullptr, IDS_PATH_TOO_LONG, MB_OK, runState.failedFileName);
      break;
    default:
      ReportString(nullptr, IDS_EXTRACT_FAILED, MB_OK, nullptr, result);
      break;
  }
}

int WriteFailureExitCode(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? EXIT_DISK_FULL
                                                                     : EXIT_CANNOT_WRITE;
}

// Reads the options (they steer the working folder's marker and the
// launch) and the descriptor, claims the working folder, and extracts and
// runs the package. Both resources are judged before the working folder is
// made: a package they call damaged leaves nothing behind.
int RunPackage(HINSTANCE instance, bool haveModulePath) {
  int result = LoadPackageOptions(instance, &runState.options);
  if (result != RESULT_OK) return result;
  // Static, off the stack: never active twice (see run_state.h).
  static package::Descriptor descriptor;
  result = LoadPackageDescriptor(instance, &descriptor);
  if (result != RESULT_OK) return result;
  switch (haveModulePath ? SelectWorkingFolder() : FOLDER_CANNOT_OPEN_SELF) {
    case FOLDER_CHOSEN:
      return ExtractPayload(descriptor);
    case FOLDER_NONE:
      return RESULT_NO_WORKING_FOLDER;
    default:
      return RESULT_CANNOT_OPEN_SELF;
  }
}

}  // namespace

int ExitCodeFor(int result) {
  if (runState.sessionEnding) return EXIT_SESSION_ENDED;
  switch (result) {
    case RESULT_OK:
      return static_cast<int>(runState.setupExitCode);
    case RESULT_DECLINED:
      return EXIT_DECLINED;
    case RESULT_WRONG_PASSWORD:
      return EXIT_WRONG_PASSWORD;
    case RESULT_CANNOT_OPEN_SELF:
      return EXIT_CANNOT_OPEN_SELF;
    case RESULT_NO_WORKING_FOLDER:
      return EXIT_DISK_FULL;
    case RESULT_DEST_FILE_FAILED:
    case RESULT_BLOCK_WRITE_FAILED:
    case RESULT_FOLDER_FAILED:
      return WriteFailureExitCode(runState.lastWriteError);
    case RESULT_EXTRACT_FAILED:
      switch (runState.extractFailure) {
        case FAILURE_CREATE:
        case FAILURE_WRITE:
          return EXIT_CANNOT_WRITE;
        case FAILURE_DISK_FULL:
          return EXIT_DISK_FULL;
        case FAILURE_NO_MEMORY:
          return EXIT_NO_MEMORY;
        default:
          return EXIT_DAMAGED;
      }
    case RESULT_SESSION_ENDED:
      return EXIT_SESSION_ENDED;
    case RESULT_PATH_TOO_LONG:
      return EXIT_PATH_TOO_LONG;
    default:  // -1, -2, -3, -5, -6, -7, -9, -15: a damaged package
      return EXIT_DAMAGED;
  }
}

int RunStub(HINSTANCE instance) {
  runState.instance = instance;
  DWORD n = GetModuleFileNameA(nullptr, runState.modulePath, PATH_SIZE);
  bool haveModulePath = n > 0 && n < static_cast<DWORD>(PATH_SIZE);
  if (!haveModulePath) runState.modulePath[0] = '\0';
  n = GetCurrentDirectoryA(PATH_SIZE, runState.startFolder);
  if (n == 0 || n >= static_cast<DWORD>(PATH_SIZE)) {
    char name[PATH_SIZE];
    SplitAtLastSeparator(runState.modulePath, runState.startFolder, name, PATH_SIZE, '\\');
  }
  // Without its brushes and pens the bar is drawn plainly (GDI ignores a
  // null object); the run itself does not depend on them.
  CreateDrawingObjects();
  CreateProgressWindow(instance);
  ZRSetPumpInterval(kPumpIntervalMs);
  ReadOptions(__argc, __argv);
  if (runState.silentMode) PrepareLogFile();

  int result = RunPackage(instance, haveModulePath);
  ReportOutcome(result);
  // Files left on purpose (no setup command) are the user's: no later run
  // may take them.
  ReleaseMarker(FALSE);
  DeleteDrawingObjects();
  return ExitCodeFor(result);
}

// Running the packaged setup program: its command line, the wait for it
// and for any helper window of class "vrdelete", then the clean-up.
#include "driver/launch.h"
#include "driver/cleanup.h"
#include "driver/entry.h"
#include "driver/progress_window.h"
#include "driver/run_state.h"
#include "resources/resource.h"

#include <stdlib.h>
#include <string.h>

namespace {

const DWORD kWaitSlice = 200;          // ms between pumps while setup runs
const DWORD kHelperWindowWait = 5000;  // ms at most for "vrdelete" windows
const char kHelperWindowClass[] = "vrdelete";

// Appends `text` to `out` (holding `*length` bytes of `size`).
bool Append(char* out, int size, int* length, const char* text, int count = -1) {
  if (count < 0) count = lstrlenA(text);
  if (*length + count >= size) return false;
  memcpy(out + *length, text, count);
  *length += count;
  out[*length] = '\0';
  return true;
}

// Appends one argument so that the setup program's runtime splits it back
// into the same text: unchanged when it holds no blank, tab or quote,
// otherwise quoted with backslashes doubled before quotes.
bool AppendArgument(char* out, int size, int* length, const char* arg) {
  bool plain = arg[0] != '\0';
  for (const char* p = arg; *p != '\0'; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '"') plain = false;
  }
  if (plain) return Append(out, size, length, arg);
  if (!Append(out, size, length, "\"")) return false;
  int backslashes = 0;
  for (const char* p = arg;; p = CharNextA(p)) {
    bool single = !IsDBCSLeadByte(static_cast<BYTE>(*p));
    if (single && *p == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are doubled only where a quote follows (ours or the
    // argument's); elsewhere they stay as they are.
    int repeat = *p == '\0' || (single && *p == '"') ? 2 * backslashes : backslashes;
    for (int i = 0; i < repeat; ++i) {
      if (!Append(out, size, length, "\\")) return false;
    }
    backslashes = 0;
    if (*p == '\0') break;
    if (single && *p == '"' && !Append(out, size, length, "\\")) return false;
    if (!Append(out, size, length, p, static_cast<int>(CharNextA(p) - p))) return false;
  }
  return Append(out, size, length, "\"");
}

bool ContainsSetup(const char* command) {
  char upper[package::kSetupCommandField];
  lstrcpynA(upper, command, sizeof upper);
  for (char* p = upper; *p != '\0'; p = CharNextA(p)) {
    if (!IsDBCSLeadByte(static_cast<BYTE>(*p)) && *p >= 'a' && *p <= 'z') *p -= 'a' - 'A';
  }
  return strstr(upper, "SETUP") != nullptr;
}

// Starts the setup program with its window shown. Returns 0, or the
// system error of the start.
DWORD StartSetup(char* commandLine, PROCESS_INFORMATION* process) {
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, process)) {
    return GetLastError();
  }
  CloseHandle(process->hThread);
  return 0;
}

// Waits for the process to end, pumping messages every 200 ms so that the
// windows answer and a session end is seen (which ends the wait at once).
// Returns the process's exit code, or the system error of a wait that
// failed: an unknown outcome is never reported as a success.
DWORD WaitForSetup(HANDLE process) {
  for (;;) {
    PumpMessages();
    if (runState.sessionEnding) return ERROR_SHUTDOWN_IN_PROGRESS;
    DWORD wait = MsgWaitForMultipleObjects(1, &process, FALSE, kWaitSlice, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0 + 1 || wait == WAIT_TIMEOUT) continue;
    DWORD code;
    if (wait == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code)) return code;
    DWORD error = GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
  }
}

// Waits at most 5 s for every window of class "vrdelete" to vanish: a
// setup program may leave one to finish its work after it has ended.
void WaitForHelperWindows() {
  if (FindWindowA(kHelperWindowClass, nullptr) == nullptr) return;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < kHelperWindowWait) {
    PumpMessages();
    if (runState.sessionEnding || FindWindowA(kHelperWindowClass, nullptr) == nullptr) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
}

// Runs the setup program to its end, then waits for its helper windows.
// Returns 0 once the program was started (its exit code, or the error of a
// failed wait, in *exitCode), else the system error of the start.
DWORD RunSetup(char* commandLine, DWORD* exitCode) {
  PROCESS_INFORMATION process;
  DWORD error = StartSetup(commandLine, &process);
  if (error != 0) return error;
  HideProgressWindow();
  runState.phase = PHASE_WAITING;
  *exitCode = WaitForSetup(process.hProcess);
  CloseHandle(process.hProcess);
  if (!runState.sessionEnding) WaitForHelperWindows();
  runState.phase = PHASE_IDLE;
  return 0;
}

}  // namespace

BOOL BuildSetupCommandLine(const char* workingFolder, const char* setupCommand, int argc,
                           char** argv, char* out, int outSize) {
  int length = 0;
  out[0] = '\0';
  const char* blank = strchr(setupCommand, ' ');
  int programLength = blank != nullptr ? static_cast<int>(blank - setupCommand)
                                       : lstrlenA(setupCommand);
  // The program path is quoted: TEMP folders often hold blanks.
  if (!Append(out, outSize, &length, "\"") || !Append(out, outSize, &length, workingFolder) ||
      !Append(out, outSize, &length, setupCommand, programLength) ||
      !Append(out, outSize, &length, "\"")) {
    return FALSE;
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] == 'p') continue;
    if (!Append(out, outSize, &length, " ") || !AppendArgument(out, outSize, &length, argv[i])) {
      return FALSE;
    }
  }
  if (blank != nullptr && !Append(out, outSize, &length, blank)) return FALSE;
  if (ContainsSetup(setupCommand) && !Append(out, outSize, &length, " -sms")) return FALSE;
  return TRUE;
}

void LaunchSetup(const char* setupCommand) {
  // Static, off the stack: never active twice (see run_state.h).
  static char commandLine[COMMAND_LINE_SIZE];
  DWORD error = ERROR_FILENAME_EXCED_RANGE;
  if (BuildSetupCommandLine(runState.workingFolder, setupCommand, __argc, __argv, commandLine,
                            COMMAND_LINE_SIZE)) {
    error = RunSetup(commandLine, &runState.setupExitCode);
  }
  CleanUpOnce();
  if (error != 0) {
    runState.setupExitCode = error;
    ReportString(runState.progressDialog, IDS_LAUNCH_FAILED, MB_OK, nullptr,
                 static_cast<int>(error));
  }
}

// Running the packaged setup program: its command line, the wait for it
// (and, when the package asks, for every process it started) and for any
// helper window of class "vrdelete", then the clean-up.
#include "driver/launch.h"
#include "driver/cleanup.h"
#include "driver/messages.h"
#include "driver/progress_window.h"
#include "driver/run_state.h"
#include "resources/resource.h"

#include <shellapi.h>
#include <stdlib.h>
#include <string.h>

namespace {

// SHELL32 is loaded only when a setup program needs it, from the system
// folder: linked statically, it and the DLLs it pulls in would load before
// the entry point restricts where DLLs may come from.
BOOL WINAPI ShellExecuteFromSystem(SHELLEXECUTEINFOA* info) {
  HMODULE shell = LoadLibraryExA("shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (shell == nullptr) shell = LoadLibraryA("shell32.dll");  // before KB2533623
  typedef BOOL(WINAPI * ShellExecuteExFn)(SHELLEXECUTEINFOA*);
  ShellExecuteExFn start = shell != nullptr
                               ? reinterpret_cast<ShellExecuteExFn>(reinterpret_cast<void*>(
                                     GetProcAddress(shell, "ShellExecuteExA")))
                               : nullptr;
  if (start == nullptr) return FALSE;
  return start(info);
}

}  // namespace

LaunchCalls launchCalls = {CreateProcessA, ShellExecuteFromSystem};

namespace {

const DWORD kWaitSlice = 200;          // ms between pumps while setup runs
const DWORD kHelperWindowWait = 5000;  // ms at most for "vrdelete" windows
const char kHelperWindowClass[] = "vrdelete";
// ERROR_ELEVATION_REQUIRED, which MinGW's headers lack.
const DWORD kElevationRequired = 740;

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

// Starts the quoted program of `commandLine` with its arguments through
// the shell, which asks the user's consent to run it elevated. Returns 0
// and the process (null when the shell gives none), or the system error.
DWORD StartElevated(const char* commandLine, HANDLE* process) {
  // Static, off the stack: never active twice (see run_state.h).
  static char program[COMMAND_LINE_SIZE];
  const char* end = commandLine[0] == '"' ? strchr(commandLine + 1, '"') : nullptr;
  if (end == nullptr) return ERROR_INVALID_PARAMETER;
  lstrcpynA(program, commandLine + 1, static_cast<int>(end - commandLine));
  const char* arguments = end + 1;
  while (*arguments == ' ') ++arguments;
  SHELLEXECUTEINFOA info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // No shell error boxes: a failure is reported as message 4, in the log
  // when silent.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = "runas";
  info.lpFile = program;
  info.lpParameters = arguments[0] != '\0' ? arguments : nullptr;
  info.nShow = SW_SHOW;  // the folder stays the extractor's, as with CreateProcess
  if (!launchCalls.shellExecuteEx(&info)) {
    DWORD error = GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
  }
  *process = info.hProcess;
  return 0;
}

// Puts the setup process (created suspended) into `job` and lets it run.
// A process that cannot join (a stub inside a job of its own on Windows
// before 8) runs outside it: then only the setup program is waited for.
bool JoinAndResume(HANDLE job, const PROCESS_INFORMATION& process) {
  bool joined = AssignProcessToJobObject(job, process.hProcess) != FALSE;
  ResumeThread(process.hThread);
  return joined;
}

}  // namespace

DWORD StartSetupProcess(char* commandLine, HANDLE job, HANDLE* process, BOOL* inJob) {
  *process = nullptr;
  *inJob = FALSE;
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  DWORD flags = DETACHED_PROCESS | (job != nullptr ? CREATE_SUSPENDED : 0);
  PROCESS_INFORMATION info;
  if (!launchCalls.createProcess(nullptr, commandLine, nullptr, nullptr, FALSE, flags, nullptr,
                                 nullptr, &startup, &info)) {
    DWORD error = GetLastError();
    // A program whose manifest asks for administrator rights: Windows
    // starts it only through the shell, after the user's consent.
    return error == kElevationRequired ? StartElevated(commandLine, process) : error;
  }
  if (job != nullptr) *inJob = JoinAndResume(job, info);
  CloseHandle(info.hThread);
  *process = info.hProcess;
  return 0;
}

namespace {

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

// A job for the setup program's tree: its members may break away (a
// setup that asks for it must still start), and closing it ends nobody.
HANDLE CreateTreeJob() {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  memset(&limits, 0, sizeof limits);
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// Waits, pumping every 200 ms, until no process of the job runs any more
// (or the session ends).
void WaitForJob(HANDLE job) {
  for (;;) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr) ||
        info.ActiveProcesses == 0) {
      return;
    }
    PumpMessages();
    if (runState.sessionEnding) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kWaitSlice, QS_ALLINPUT);
  }
}

// Runs the setup program to its end (with --wait tree, its whole tree),
// then waits for its helper windows. Returns 0 once the program was
// started (its exit code, or the error of a failed wait, in *exitCode),
// else the system error of the start.
DWORD RunSetup(char* commandLine, DWORD* exitCode) {
  HANDLE job = runState.options.waitMode == package::kWaitTree ? CreateTreeJob() : nullptr;
  HANDLE process;
  BOOL inJob;
  DWORD error = StartSetupProcess(commandLine, job, &process, &inJob);
  if (error != 0) {
    if (job != nullptr) CloseHandle(job);
    return error;
  }
  HideProgressWindow();
  runState.phase = PHASE_WAITING;
  *exitCode = 0;
  if (process != nullptr) {
    *exitCode = WaitForSetup(process);
    CloseHandle(process);
  }
  if (inJob && !runState.sessionEnding) WaitForJob(job);
  if (job != nullptr) CloseHandle(job);
  if (!runState.sessionEnding) WaitForHelperWindows();
  runState.phase = PHASE_IDLE;
  return 0;
}

}  // namespace

BOOL BuildSetupCommandLine(const char* workingFolder, const char* setupCommand, int argc,
                           char** argv, char* out, int outSize,
                           const package::PackageOptions& options) {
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
  bool argumentsLast = options.Has(package::kOptionPassArgsLast);
  if (argumentsLast && blank != nullptr && !Append(out, outSize, &length, blank)) return FALSE;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] == 'p') continue;
    if (!Append(out, outSize, &length, " ") || !AppendArgument(out, outSize, &length, argv[i])) {
      return FALSE;
    }
  }
  if (!argumentsLast && blank != nullptr && !Append(out, outSize, &length, blank)) return FALSE;
  if (!options.Has(package::kOptionNoSms) && ContainsSetup(setupCommand) &&
      !Append(out, outSize, &length, " -sms")) {
    return FALSE;
  }
  return TRUE;
}

void LaunchSetup(const char* setupCommand) {
  // Static, off the stack: never active twice (see run_state.h).
  static char commandLine[COMMAND_LINE_SIZE];
  DWORD error = ERROR_FILENAME_EXCED_RANGE;
  if (BuildSetupCommandLine(runState.workingFolder, setupCommand, __argc, __argv, commandLine,
                            COMMAND_LINE_SIZE, runState.options)) {
    error = RunSetup(commandLine, &runState.setupExitCode);
  }
  CleanUpOnce();
  if (error != 0) {
    runState.setupExitCode = error;
    ReportString(runState.progressDialog, IDS_LAUNCH_FAILED, MB_OK, nullptr,
                 static_cast<int>(error));
  }
}

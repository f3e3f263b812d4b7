// probe: a setup program for the stub's tests. It writes what it received
// into a report and then behaves as asked. Its options may sit anywhere
// among the arguments that the stub passes on; other arguments are only
// reported.
//
//   --report=PATH      where the report goes (required for a report)
//   --exit=N           exit with code N (default 0)
//   --vrdelete=MS      leave behind a helper process, run from a copy of
//                      this program beside the report, that holds a window
//                      of class "vrdelete" for MS milliseconds
//   --sleep=MS         wait MS milliseconds after the report
//   --start=NAME       start NAME (a program beside this one, with the
//                      arguments that follow --start-args=, blanks as
//                      ',') and exit without waiting for it, as
//                      installers that relaunch themselves do
//   --kill-parent      end the process that started this one (the
//                      package) at once, as a task manager would
//
// Reader mode, for a program started with --start: --read-for=MS reads
// every file named by a --read-file=PATH (relative to this program's
// folder) again and again for MS milliseconds, then writes to the file
// that the variable PROBE_READ_REPORT names:
//   reads: <whole-file reads that succeeded> failed: <that failed>
//   end
//
// Report lines:
//   cmdline: <the command line as received>
//   arg: <each argument>
//   cwd: <current folder>
//   exe: <this program's path>
//   file: <path below this program's folder> size=N mtime=YYYY-MM-DD HH:MM:SS attrs=0xNN
//   dir: <path below this program's folder>
//   end
// Times are UTC. The report is written under a temporary name and renamed,
// so whoever waits for it never reads half of it.
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

std::string Option(int argc, char** argv, const char* name) {
  size_t length = strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], name, length) == 0) return argv[i] + length;
  }
  return std::string();
}

bool HasFlag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

void List(FILE* out, const std::string& root, const std::string& relative) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((root + relative + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      fprintf(out, "dir: %s%s\n", relative.c_str(), name.c_str());
      List(out, root, relative + name + "\\");
      continue;
    }
    SYSTEMTIME t;
    FileTimeToSystemTime(&found.ftLastWriteTime, &t);
    fprintf(out, "file: %s%s size=%lu mtime=%04d-%02d-%02d %02d:%02d:%02d attrs=0x%02lx\n",
            relative.c_str(), name.c_str(), found.nFileSizeLow, t.wYear, t.wMonth, t.wDay, t.wHour,
            t.wMinute, t.wSecond, found.dwFileAttributes & 0xFF);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

LRESULT CALLBACK HelperWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// The helper: holds a "vrdelete" window for `ms` milliseconds.
int HoldHelperWindow(int ms) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = HelperWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "vrdelete";
  if (!RegisterClassA(&wc)) return 3;
  HWND window = CreateWindowA("vrdelete", "helper", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
  if (window == nullptr) return 3;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < static_cast<DWORD>(ms)) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    Sleep(20);
  }
  DestroyWindow(window);
  return 0;
}

// Starts the helper from a copy beside the report (a running program
// cannot be deleted, and the package's clean-up must be able to delete
// ours) and waits until its window exists.
void StartHelper(const std::string& report, const char* self, const std::string& ms) {
  std::string copy = report.substr(0, report.find_last_of('\\') + 1) + "vrdelete-helper.exe";
  if (!CopyFileA(self, copy.c_str(), FALSE)) return;
  std::string command = "\"" + copy + "\" --hold-vrdelete=" + ms;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return;
  }
  for (int i = 0; i < 200 && FindWindowA("vrdelete", nullptr) == nullptr; ++i) Sleep(25);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

std::string Folder(const char* exe) {
  std::string folder(exe);
  return folder.erase(folder.find_last_of('\\') + 1);
}

bool ReadWhole(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  while (ok && (ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) {
  }
  CloseHandle(file);
  return ok;
}

// Reader mode: reads the named files for `ms` milliseconds.
int ReadFor(int argc, char** argv, const char* exe, int ms) {
  std::string folder = Folder(exe);
  long reads = 0, failed = 0;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < static_cast<DWORD>(ms)) {
    for (int i = 1; i < argc; ++i) {
      if (strncmp(argv[i], "--read-file=", 12) != 0) continue;
      if (ReadWhole(folder + (argv[i] + 12))) {
        ++reads;
      } else {
        ++failed;
      }
    }
    Sleep(100);
  }
  char report[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("PROBE_READ_REPORT", report, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  std::string partial = std::string(report) + ".partial";
  FILE* out = fopen(partial.c_str(), "w");
  if (out == nullptr) return 2;
  fprintf(out, "reads: %ld failed: %ld\nend\n", reads, failed);
  fclose(out);
  DeleteFileA(report);
  MoveFileA(partial.c_str(), report);
  return 0;
}

// Starts NAME beside this program, detached, with the --start-args.
void StartBeside(const char* exe, const std::string& name, std::string args) {
  for (char& c : args) {
    if (c == ',') c = ' ';
  }
  std::string command = "\"" + Folder(exe) + name + "\" " + args;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

void KillParent() {
  DWORD self = GetCurrentProcessId(), parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more;
       more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  CloseHandle(snapshot);
  HANDLE process = parent != 0 ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, parent)
                               : nullptr;
  if (process == nullptr) return;
  TerminateProcess(process, 9);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
}

}  // namespace

int main(int argc, char** argv) {
  std::string hold = Option(argc, argv, "--hold-vrdelete=");
  if (!hold.empty()) return HoldHelperWindow(atoi(hold.c_str()));
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string readFor = Option(argc, argv, "--read-for=");
  if (!readFor.empty()) return ReadFor(argc, argv, self, atoi(readFor.c_str()));

  char exe[MAX_PATH], cwd[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  GetCurrentDirectoryA(MAX_PATH, cwd);
  std::string report = Option(argc, argv, "--report=");
  if (!report.empty()) {
    std::string partial = report + ".partial";
    FILE* out = fopen(partial.c_str(), "w");
    if (out != nullptr) {
      fprintf(out, "cmdline: %s\n", GetCommandLineA());
      for (int i = 1; i < argc; ++i) fprintf(out, "arg: %s\n", argv[i]);
      fprintf(out, "cwd: %s\n", cwd);
      fprintf(out, "exe: %s\n", exe);
      std::string folder(exe);
      folder.erase(folder.find_last_of('\\') + 1);
      List(out, folder, "");
      fprintf(out, "end\n");
      fclose(out);
      DeleteFileA(report.c_str());
      MoveFileA(partial.c_str(), report.c_str());
    }
  }
  std::string vrdelete = Option(argc, argv, "--vrdelete=");
  if (!vrdelete.empty() && !report.empty()) StartHelper(report, exe, vrdelete);
  std::string start = Option(argc, argv, "--start=");
  if (!start.empty()) StartBeside(exe, start, Option(argc, argv, "--start-args="));
  if (HasFlag(argc, argv, "--kill-parent")) {
    KillParent();
  }
  std::string sleep = Option(argc, argv, "--sleep=");
  if (!sleep.empty()) Sleep(atoi(sleep.c_str()));
  return atoi(Option(argc, argv, "--exit=").c_str());
}

// stub_harness: runs a program (a package) as a user or a deployment tool
// would, answers its dialogs, and prints what happened, ending with the
// program's full exit code (Unix sees only its low 8 bits through Wine).
//
//   stub_harness [options] -- PROGRAM [ARGS...]
//
//   --env NAME=VALUE     set a variable for the program; "NAME=" removes it
//   --confirm yes|no     answer the yes/no question
//   --password TEXT      type TEXT into the password dialog and press OK
//   --watch FILE         report the time from FILE's appearance (the
//                        probe's report: setup has run) to the program's end
//   --last-arg FILE      append FILE's contents as one more argument (for
//                        lines longer than a Unix caller can pass to Wine)
//   --vrdelete           hold a window of class "vrdelete" while running
//   --end-session-when FILE
//                        once FILE exists, end the Windows session for the
//                        program: WM_QUERYENDSESSION and WM_ENDSESSION to
//                        each of its top-level windows, then terminate it at
//                        once, as Windows may as soon as the handler returns
//   --end-session-at-progress N
//                        end the session (the same two messages) once the
//                        progress bar shows N % or more, then let the
//                        program finish on its own
//   --measure PATTERN    with --end-session-at-progress: the size of the
//                        file PATTERN (its last folder may hold a '*', as
//                        in TEMP\~EXB*\NAME) as the session-end handler
//                        returns, and the largest size it reaches after
//                        that, polled until the program ends
//   --pause-dir DIR      when the password dialog or the progress window
//                        (past 30 %) shows, write DIR/NAME.ready, hold the
//                        program still until DIR/NAME.go exists (screenshots)
//
// Output lines: "question: TEXT", "password dialog", "message: TEXT",
// "progress window: CAPTION | TEXT" (once, when it shows),
// "session ended", and with --watch "watch-to-exit ms: N" and "vrdelete at
// exit: yes|no",
// "measured at session end: N", "measured largest after: N" (-1: no file),
// "exit code: N" (or "exit code: terminated").
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct Options {
  std::vector<std::string> env;
  std::string confirm;
  std::string password;
  bool passwordGiven = false;
  std::string watchFile;
  bool holdHelperWindow = false;
  std::string endSessionFile;
  std::string pauseDir;
  std::string lastArgFile;
  int endSessionAtProgress = -1;
  std::string measure;
  std::vector<std::string> command;
};

DWORD childProcessId = 0;
std::set<HWND> handled;
std::set<std::string> paused;
bool progressReported = false;
// --measure: polling starts when the session-end handler has returned.
bool measuring = false;
long long largestMeasured = -1;

bool Exists(const std::string& path) {
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Size of the file `pattern` names (a '*' allowed in its last folder), or
// -1 when there is none.
long long MeasuredSize(const std::string& pattern) {
  size_t slash = pattern.rfind('\\');
  if (slash == std::string::npos) return -1;
  std::string folderPattern = pattern.substr(0, slash);
  std::string path = pattern;
  if (folderPattern.find('*') != std::string::npos) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(folderPattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return -1;
    FindClose(search);
    path = folderPattern.substr(0, folderPattern.rfind('\\') + 1) + found.cFileName +
           pattern.substr(slash);
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  int backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

// The current environment with the --env changes applied.
std::vector<char> Environment(const std::vector<std::string>& changes) {
  std::vector<std::string> entries;
  char* block = GetEnvironmentStringsA();
  for (char* p = block; *p != '\0'; p += strlen(p) + 1) entries.push_back(p);
  FreeEnvironmentStringsA(block);
  for (const std::string& change : changes) {
    std::string name = change.substr(0, change.find('=') + 1);
    for (size_t i = 0; i < entries.size();) {
      if (_strnicmp(entries[i].c_str(), name.c_str(), name.size()) == 0) {
        entries.erase(entries.begin() + i);
      } else {
        ++i;
      }
    }
    if (change.size() > name.size()) entries.push_back(change);
  }
  std::vector<char> out;
  for (const std::string& e : entries) out.insert(out.end(), e.c_str(), e.c_str() + e.size() + 1);
  out.push_back('\0');
  return out;
}

std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  char text[1024] = "";
  DWORD_PTR result;
  if (control != nullptr) {
    SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                        SMTO_BLOCK, 2000, &result);
  }
  return text;
}

void Click(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Suspends the program's GUI thread until DIR/NAME.go exists.
void Pause(HWND window, const char* name, const Options& options) {
  if (options.pauseDir.empty() || paused.count(name) != 0) return;
  paused.insert(name);
  // A window that has just appeared paints itself last; the progress
  // window has long been painted, and keeps moving.
  if (strcmp(name, "progress") != 0) Sleep(700);
  DWORD threadId = GetWindowThreadProcessId(window, nullptr);
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, threadId);
  if (thread != nullptr) SuspendThread(thread);
  std::string ready = options.pauseDir + "\\" + name + ".ready";
  std::string go = options.pauseDir + "\\" + name + ".go";
  HANDLE file = CreateFileA(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  for (int i = 0; i < 600 && !Exists(go); ++i) Sleep(100);
  if (thread != nullptr) {
    ResumeThread(thread);
    CloseHandle(thread);
  }
}

BOOL CALLBACK EndSession(HWND window, LPARAM);

BOOL CALLBACK VisitWindow(HWND window, LPARAM context) {
  Options& options = *reinterpret_cast<Options*>(context);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != childProcessId || !IsWindowVisible(window) || handled.count(window) != 0) return TRUE;
  char cls[64] = "";
  GetClassNameA(window, cls, sizeof cls);
  if (strcmp(cls, "Progress") == 0) {
    if (!progressReported) {
      progressReported = true;
      char caption[256] = "";
      GetWindowTextA(window, caption, sizeof caption);
      printf("progress window: %s | %s\n", caption, ControlText(window, 200).c_str());
      fflush(stdout);
    }
    int percent = atoi(ControlText(window, 1000).c_str());
    if (percent >= 30) Pause(window, "progress", options);
    if (options.endSessionAtProgress >= 0 && percent >= options.endSessionAtProgress) {
      options.endSessionAtProgress = -1;
      printf("session ended at %d %%\n", percent);
      fflush(stdout);
      EnumWindows(EndSession, 0);
      if (!options.measure.empty()) {
        printf("measured at session end: %lld\n", MeasuredSize(options.measure));
        fflush(stdout);
        measuring = true;
      }
      return FALSE;
    }
    return TRUE;
  }
  if (strcmp(cls, "#32770") != 0) return TRUE;
  if (GetDlgItem(window, 104) != nullptr) {
    handled.insert(window);
    char caption[256] = "";
    GetWindowTextA(window, caption, sizeof caption);
    printf("password dialog\n");
    printf("password window: %s | %s\n", caption, ControlText(window, 200).c_str());
    fflush(stdout);
    Pause(window, "password", options);
    if (options.passwordGiven) {
      SendMessageA(GetDlgItem(window, 104), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(options.password.c_str()));
      Click(window, IDOK);
    }
  } else if (GetDlgItem(window, IDYES) != nullptr && GetDlgItem(window, IDNO) != nullptr) {
    handled.insert(window);
    printf("question: %s\n", ControlText(window, 0xFFFF).c_str());
    fflush(stdout);
    if (options.confirm == "yes") Click(window, IDYES);
    if (options.confirm == "no") Click(window, IDNO);
  } else if (GetDlgItem(window, IDOK) != nullptr) {
    handled.insert(window);
    printf("message: %s\n", ControlText(window, 0xFFFF).c_str());
    fflush(stdout);
    Click(window, IDOK);
  }
  return TRUE;
}

BOOL CALLBACK EndSession(HWND window, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != childProcessId) return TRUE;
  DWORD_PTR result = 0;
  SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_BLOCK, 10000,
                      &result);
  SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_BLOCK, 20000,
                      &result);
  return TRUE;
}

LRESULT CALLBACK HelperWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND CreateHelperWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = HelperWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "vrdelete";
  RegisterClassA(&wc);
  return CreateWindowA("vrdelete", "helper", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                       wc.hInstance, nullptr);
}

bool ParseOptions(int argc, char** argv, Options* o) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--") {
      ++i;
      break;
    } else if (a == "--env" && more) {
      o->env.push_back(argv[++i]);
    } else if (a == "--confirm" && more) {
      o->confirm = argv[++i];
    } else if (a == "--password" && more) {
      o->password = argv[++i];
      o->passwordGiven = true;
    } else if (a == "--watch" && more) {
      o->watchFile = argv[++i];
    } else if (a == "--vrdelete") {
      o->holdHelperWindow = true;
    } else if (a == "--end-session-when" && more) {
      o->endSessionFile = argv[++i];
    } else if (a == "--end-session-at-progress" && more) {
      o->endSessionAtProgress = atoi(argv[++i]);
    } else if (a == "--last-arg" && more) {
      o->lastArgFile = argv[++i];
    } else if (a == "--measure" && more) {
      o->measure = argv[++i];
    } else if (a == "--pause-dir" && more) {
      o->pauseDir = argv[++i];
    } else {
      fprintf(stderr, "stub_harness: unknown option %s\n", a.c_str());
      return false;
    }
  }
  for (; i < argc; ++i) o->command.push_back(argv[i]);
  if (!o->lastArgFile.empty()) {
    FILE* f = fopen(o->lastArgFile.c_str(), "rb");
    if (f == nullptr) return false;
    std::string text;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    fclose(f);
    o->command.push_back(text);
  }
  return !o->command.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    fprintf(stderr, "usage: stub_harness [options] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  std::string commandLine;
  for (const std::string& part : options.command) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += Quote(part);
  }
  std::vector<char> environment = Environment(options.env);
  HWND helper = options.holdHelperWindow ? CreateHelperWindow() : nullptr;
  if (options.holdHelperWindow && helper == nullptr) {
    fprintf(stderr, "stub_harness: cannot create the vrdelete window\n");
    return 2;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back('\0');
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, environment.data(),
                      nullptr, &startup, &process)) {
    fprintf(stderr, "stub_harness: cannot start %s: error %lu\n", commandLine.c_str(),
            GetLastError());
    return 2;
  }
  childProcessId = process.dwProcessId;
  DWORD watchSeen = 0;
  bool terminated = false;
  DWORD deadline = GetTickCount() + 300000;
  for (;;) {
    if (measuring) {
      long long size = MeasuredSize(options.measure);
      if (size > largestMeasured) largestMeasured = size;
    }
    // Something waits for a percentage of the bar (a session end, the
    // progress screenshot): look often, or a fast package passes it unseen.
    bool watchingBar = options.endSessionAtProgress >= 0 ||
                       (!options.pauseDir.empty() && paused.count("progress") == 0);
    if (WaitForSingleObject(process.hProcess, measuring || watchingBar ? 2 : 50) != WAIT_TIMEOUT) {
      break;
    }
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&options));
    if (watchSeen == 0 && Exists(options.watchFile)) watchSeen = GetTickCount();
    if (Exists(options.endSessionFile)) {
      options.endSessionFile.clear();
      EnumWindows(EndSession, 0);
      printf("session ended\n");
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      terminated = true;
      break;
    }
    if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
      printf("timeout\n");
      TerminateProcess(process.hProcess, 1);
      terminated = true;
      break;
    }
  }
  DWORD end = GetTickCount();
  if (measuring) printf("measured largest after: %lld\n", largestMeasured);
  if (!options.watchFile.empty()) {
    if (watchSeen != 0) {
      printf("watch-to-exit ms: %lu\n", end - watchSeen);
    } else {
      printf("watch-to-exit ms: none\n");
    }
  }
  if (!options.watchFile.empty()) {
    printf("vrdelete at exit: %s\n",
           FindWindowA("vrdelete", nullptr) != nullptr && helper == nullptr ? "yes" : "no");
  }
  DWORD code = 0;
  if (terminated || !GetExitCodeProcess(process.hProcess, &code)) {
    printf("exit code: terminated\n");
  } else {
    printf("exit code: %lu\n", code);
  }
  fflush(stdout);
  if (helper != nullptr) DestroyWindow(helper);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

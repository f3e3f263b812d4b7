/* The sample product's setup program: reports what it received. It writes
 * received.txt into its current folder (where the package was started)
 * and, with "/show" among its arguments, shows the same text in a box. */
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

/* Holds the whole report; `used` counts the bytes written so far, and text[used] is kept as the
   terminator. */
static char text[16384];
static size_t used;

/* Appends formatted text; whatever does not fit is dropped whole. */
static void Add(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vsnprintf(text + used, sizeof text - used, format, args);
  va_end(args);
  /* A negative result or one that fills the room means the piece was cut, so `used` stays put and
     the line below ends the text where it was before. */
  if (n >= 0 && (size_t)n < sizeof text - used) used += (size_t)n;
  text[used] = '\0';
}

/* Lists every file below root + relative (empty or ending in '\'), going into each subfolder with
   its name added to `relative`. */
static void ListFiles(const char* root, const char* relative) {
  char pattern[MAX_PATH];
  WIN32_FIND_DATAA found;
  if (_snprintf(pattern, sizeof pattern, "%s%s*", root, relative) >= (int)sizeof pattern - 1) return;
  pattern[sizeof pattern - 1] = '\0';
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      char sub[MAX_PATH];
      int n = _snprintf(sub, sizeof sub, "%s%s\\", relative, found.cFileName);
      /* A subfolder's path only counts when it fits whole; one that does not is skipped. */
      if (n > 0 && n < (int)sizeof sub) ListFiles(root, sub);
      continue;
    }
    SYSTEMTIME t;
    FileTimeToSystemTime(&found.ftLastWriteTime, &t);
    /* The width pads name and folder to 28 columns: with relative "sub\" (4 bytes) the name is
       padded to 24. */
    Add("  %s%-*s %9lu bytes  %04d-%02d-%02d %02d:%02d:%02d UTC\r\n", relative,
        (int)(28 - strlen(relative)), found.cFileName, found.nFileSizeLow, t.wYear, t.wMonth,
        t.wDay, t.wHour, t.wMinute, t.wSecond);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  char self[MAX_PATH], folder[MAX_PATH], current[MAX_PATH];
  (void)instance, (void)previous, (void)show;
  DWORD n = GetModuleFileNameA(NULL, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  /* Copies the terminator too, since n is the path's length without it. */
  memcpy(folder, self, n + 1);
  char* cut = strrchr(folder, '\\');
  /* Keeps the backslash, so ListFiles can put names straight after the folder. */
  if (cut != NULL) cut[1] = '\0';
  if (GetCurrentDirectoryA(MAX_PATH, current) == 0) current[0] = '\0';
  Add("Sample Product setup\r\n\r\n");
  Add("command line:   %s\r\n", GetCommandLineA());
  Add("arguments:      %s\r\n", commandLine);
  Add("current folder: %s\r\n", current);
  Add("running from:   %s\r\n", self);
  Add("files beside it:\r\n");
  ListFiles(folder, "");
  HANDLE out = CreateFileA("received.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
  if (out != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(out, text, (DWORD)used, &written, NULL);
    CloseHandle(out);
  }
  /* Any "/show" in the arguments counts, "/showall" as well. */
  if (strstr(commandLine, "/show") != NULL) {
    MessageBoxA(NULL, text, "Sample Product setup", MB_OK | MB_ICONINFORMATION);
  }
  return 0;
}

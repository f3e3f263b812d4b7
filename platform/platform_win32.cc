// Win32 implementation of the platform layer (the stub, the Windows builder
// and the Windows tests). Byte streams use the C runtime's low-level handles
// (system msvcrt.dll, so they cost the stub nothing); what the runtime cannot
// do (file times, attributes, identity, windows) goes to the Win32 API, whose
// errors are turned into errno numbers in one place, ErrnoFromWin32; the
// Win32 code is kept beside each (LastSystemError).
#include "platform/platform.h"
#include "platform/tm_calendar.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

namespace {

// The last error lives in a Win32 thread-local slot, one per thread: the
// Windows builder fails on worker threads and on the main thread at once.
// (C++ thread_local would do the same through MinGW's emulated TLS, which
// links the POSIX-threads library into the stub and makes it a third
// larger.) The slot is taken at the first failure, by whichever thread gets
// there first; should Windows have none to give, the errors share one number.
volatile LONG error_slot = 0;  // slot + 1; 0 before the first failure, -1 none
uintptr_t shared_error = 0;

// A failure as the slot keeps it: the Win32 code above the errno number
// (errno numbers stay below 256; Win32 codes are kept up to 24 bits).
uintptr_t PackError(int error, DWORD system) {
  uintptr_t code = system > 0xFFFFFFu ? 0xFFFFFFu : system;
  return code << 8 | (static_cast<uintptr_t>(error) & 0xFFu);
}

LONG ErrorSlot() {
  LONG slot = error_slot;
  if (slot != 0) return slot;
  DWORD fresh = TlsAlloc();
  slot = fresh == TLS_OUT_OF_INDEXES ? -1 : static_cast<LONG>(fresh) + 1;
  LONG before = InterlockedCompareExchange(&error_slot, slot, 0);
  if (before == 0) return slot;
  if (fresh != TLS_OUT_OF_INDEXES) TlsFree(fresh);  // another thread took one first
  return before;
}

void Remember(int error, DWORD system) {
  uintptr_t packed = PackError(error, system);
  LONG slot = ErrorSlot();
  if (slot < 0) {
    shared_error = packed;
  } else {
    TlsSetValue(static_cast<DWORD>(slot - 1), reinterpret_cast<LPVOID>(packed));
  }
}

// The failure last remembered on this thread, packed.
uintptr_t Remembered() {
  LONG slot = error_slot;
  if (slot == 0) return 0;  // nothing has failed yet
  if (slot < 0) return shared_error;
  return reinterpret_cast<uintptr_t>(TlsGetValue(static_cast<DWORD>(slot - 1)));
}

int ErrnoFromWin32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EINVAL;
  }
}

// A C runtime call failed: errno says why, and the Win32 call inside it
// left its own code (0 when the runtime refused before calling Windows).
int FailErrno() {
  Remember(errno, GetLastError());
  return -1;
}

int FailWin32() {
  DWORD system = GetLastError();
  Remember(ErrnoFromWin32(system), system);
  return -1;
}


}  // namespace

int LastError() { return static_cast<int>(Remembered() & 0xFFu); }

unsigned long LastSystemError() { return static_cast<unsigned long>(Remembered() >> 8); }

namespace {

// Opening never waits on Windows (a pipe without a server fails at once);
// what was opened is judged by the handle.
int OpenRegularFile(const char* name) {
  int fd = _open(name, _O_BINARY | _O_NOINHERIT | _O_RDONLY);
  if (fd < 0) return FailErrno();
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    _close(fd);
    Remember(ENODEV, ERROR_BAD_FILE_TYPE);
    return -1;
  }
  return fd;
}

}  // namespace

int Open(const char* name, OpenMode mode) {
  if (mode == kOpenRegularFile) return OpenRegularFile(name);
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (mode) {
    case kOpenReadWrite: flags |= _O_RDWR; break;
    case kOpenReadOnly: flags |= _O_RDONLY; break;
    case kOpenRegularFile: flags |= _O_RDONLY; break;
    case kCreateTruncate: flags |= _O_RDWR | _O_CREAT | _O_TRUNC; break;
    case kCreateExclusive: flags |= _O_RDWR | _O_CREAT | _O_EXCL; break;
  }
  // Windows refuses to write into a read-only file; Wine running as root does
  // not, so the rule is applied here for every run.
  if (mode != kOpenReadOnly) {
    DWORD attrs = GetFileAttributesA(name);
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) &&
        (attrs & FILE_ATTRIBUTE_READONLY)) {
      Remember(mode == kCreateExclusive ? EEXIST : EACCES,
               mode == kCreateExclusive ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      return -1;
    }
  }
  int fd = _open(name, flags, _S_IREAD | _S_IWRITE);
  return fd < 0 ? FailErrno() : fd;
}

namespace {

int Invalid() {
  Remember(EINVAL, ERROR_INVALID_PARAMETER);
  return -1;
}

}  // namespace

// The runtime moves an int's worth of bytes per call.
int64_t Read(int handle, void* buffer, int64_t count) {
  if (count < 0) return Invalid();
  unsigned piece = static_cast<unsigned>((std::min)(count, kMaxTransfer));
  int n = _read(handle, buffer, piece);
  return n < 0 ? FailErrno() : n;
}

int64_t Write(int handle, const void* buffer, int64_t count) {
  if (count < 0) return Invalid();
  const char* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    unsigned piece = static_cast<unsigned>((std::min)(count - done, kMaxTransfer));
    int n = _write(handle, p + done, piece);
    if (n < 0) {
      FailErrno();
      return done > 0 ? done : -1;
    }
    done += n;
    if (static_cast<unsigned>(n) < piece) {
      Remember(ENOSPC, ERROR_DISK_FULL);
      break;
    }
  }
  return done;
}

// The runtime's 64-bit calls: _lseek, _filelength and _chsize take a long.
int Seek(int handle, int64_t position) {
  if (position < 0) return Invalid();
  return _lseeki64(handle, position, SEEK_SET) < 0 ? FailErrno() : 0;
}

int64_t Length(int handle) {
  int64_t n = _filelengthi64(handle);
  return n < 0 ? FailErrno() : n;
}

// Through the handle: moved to `length`, the end of the file set there
// (a longer file reads as zeros beyond the old end), and moved back.
int SetLength(int handle, int64_t length) {
  if (length < 0) return Invalid();
  int64_t here = _lseeki64(handle, 0, SEEK_CUR);
  if (here < 0 || _lseeki64(handle, length, SEEK_SET) < 0) return FailErrno();
  bool set = SetEndOfFile(reinterpret_cast<HANDLE>(_get_osfhandle(handle))) != 0;
  DWORD error = GetLastError();
  _lseeki64(handle, here, SEEK_SET);
  if (set) return 0;
  Remember(ErrnoFromWin32(error), error);
  return -1;
}

int Close(int handle) { return _close(handle) != 0 ? FailErrno() : 0; }

int SetFileTimeUtc(int handle, int year, int month, int day, int hour,
                   int minute, int second) {
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  FILETIME ft;
  if (year < 1601 || year > 30827 || !SystemTimeToFileTime(&st, &ft)) {
    Remember(EINVAL, ERROR_INVALID_PARAMETER);
    return -1;
  }
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  if (h == INVALID_HANDLE_VALUE) {
    Remember(EBADF, ERROR_INVALID_HANDLE);
    return -1;
  }
  return SetFileTime(h, nullptr, nullptr, &ft) ? 0 : FailWin32();
}

int Stat(const char* name, FileInfo* info) {
  struct _stat64 st;
  if (_stat64(name, &st) != 0) return FailErrno();
  info->size = static_cast<int64_t>(st.st_size);
  info->modified = static_cast<int64_t>(st.st_mtime);
  info->directory = (st.st_mode & _S_IFDIR) != 0;
  info->regular = (st.st_mode & _S_IFREG) != 0;
  return 0;
}

int GetAttributes(const char* name, unsigned* attributes) {
  DWORD bits = GetFileAttributesA(name);
  if (bits == INVALID_FILE_ATTRIBUTES) return FailWin32();
  *attributes = bits & (kAttrReadOnly | kAttrHidden | kAttrSystem |
                        kAttrDirectory | kAttrArchive);
  return 0;
}

int SetAttributes(const char* name, unsigned attributes) {
  DWORD bits = attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
  if (bits == 0) bits = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesA(name, bits) ? 0 : FailWin32();
}

int SetHandleAttributes(int handle, unsigned attributes) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  if (h == INVALID_HANDLE_VALUE) {
    Remember(EBADF, ERROR_INVALID_HANDLE);
    return -1;
  }
  // Times of zero are left as they are; attributes of zero would be too,
  // so "none" is FILE_ATTRIBUTE_NORMAL, as for SetFileAttributes.
  FILE_BASIC_INFO info = {};
  DWORD bits = attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
  info.FileAttributes = bits != 0 ? bits : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) ? 0 : FailWin32();
}

int MakeDir(const char* name) {
  return CreateDirectoryA(name, nullptr) ? 0 : FailWin32();
}

int RemoveDir(const char* name) {
  return RemoveDirectoryA(name) ? 0 : FailWin32();
}

int Unlink(const char* name) { return DeleteFileA(name) ? 0 : FailWin32(); }

int Rename(const char* from, const char* to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced;
  // a change of case only (the same file) is allowed.
  return MoveFileExA(from, to, 0) ? 0 : FailWin32();
}

bool SameFile(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  HANDLE ha = CreateFileA(a, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (ha == INVALID_HANDLE_VALUE) return false;
  HANDLE hb = CreateFileA(b, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool same = false;
  if (hb != INVALID_HANDLE_VALUE) {
    same = GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    CloseHandle(hb);
  }
  CloseHandle(ha);
  return same;
}

int GetFileId(const char* name, FileId* id) {
  HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FailWin32();
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  if (!ok) FailWin32();
  CloseHandle(h);
  if (!ok) return -1;
  id->volume = info.dwVolumeSerialNumber;
  id->index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return 0;
}

bool LocalCalendar(int64_t seconds, Calendar* out) {
  __time64_t t = static_cast<__time64_t>(seconds);
  struct tm* result = _localtime64(&t);
  return result != nullptr && CalendarFromTm(*result, out);
}

bool UtcCalendar(int64_t seconds, Calendar* out) {
  __time64_t t = static_cast<__time64_t>(seconds);
  struct tm* result = _gmtime64(&t);
  return result != nullptr && CalendarFromTm(*result, out);
}

long StandardTimeBias() {
  TIME_ZONE_INFORMATION tzi;
  if (GetTimeZoneInformation(&tzi) == TIME_ZONE_ID_INVALID) return 0;
  return tzi.Bias;
}

long CurrentTimeBias() {
  // Taken from the conversion itself, so that it is the very bias Windows
  // applies (the same for every local time it converts).
  FILETIME local, utc;
  local.dwLowDateTime = 0;
  local.dwHighDateTime = 0x01000000;
  if (!LocalFileTimeToFileTime(&local, &utc)) return StandardTimeBias();
  int64_t ticks = (static_cast<int64_t>(utc.dwHighDateTime) << 32 | utc.dwLowDateTime) -
                  (static_cast<int64_t>(local.dwHighDateTime) << 32);
  return static_cast<long>(ticks / 600000000);
}

namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;

int64_t SecondsFromFileTime(const FILETIME& ft) {
  int64_t ticks = static_cast<int64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
  return (ticks - kEpochDifference) / 10000000;
}

UINT WindowsCodePage(unsigned codePage) {
  return codePage == kCodePageNames ? CP_ACP : static_cast<UINT>(codePage);
}

}  // namespace

int SetAllFileTimes(int handle, int64_t seconds) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  if (h == INVALID_HANDLE_VALUE) {
    Remember(EBADF, ERROR_INVALID_HANDLE);
    return -1;
  }
  int64_t ticks = seconds * 10000000 + kEpochDifference;
  if (seconds < 0 || ticks < 0) {
    Remember(EINVAL, ERROR_INVALID_PARAMETER);
    return -1;
  }
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return SetFileTime(h, &ft, &ft, &ft) ? 0 : FailWin32();
}

int StatEntry(const char* name, EntryInfo* info) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data)) return FailWin32();
  DWORD a = data.dwFileAttributes;
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
    info->kind = kEntryLink;
  } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
    info->kind = kEntryFolder;
  } else if (a & FILE_ATTRIBUTE_DEVICE) {
    info->kind = kEntryOther;
  } else {
    info->kind = kEntryFile;
  }
  info->size = static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  info->modified = SecondsFromFileTime(data.ftLastWriteTime);
  return 0;
}

int ListFolder(const char* name, void (*visit)(void* context, const char* entryName),
               void* context) {
  size_t length = std::strlen(name);
  char* pattern = new (std::nothrow) char[length + 3];
  if (pattern == nullptr) {
    Remember(ENOMEM, ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  std::memcpy(pattern, name, length);
  size_t end = length;
  if (end == 0 || (pattern[end - 1] != '\\' && pattern[end - 1] != '/')) pattern[end++] = '\\';
  pattern[end++] = '*';
  pattern[end] = '\0';
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern, &data);
  delete[] pattern;
  if (find == INVALID_HANDLE_VALUE) {
    // An empty folder has no entry at all, not even "." at a drive's root.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
    return FailWin32();
  }
  do {
    const char* n = data.cFileName;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    visit(context, n);
  } while (FindNextFileA(find, &data));
  DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    Remember(ErrnoFromWin32(error), error);
    return -1;
  }
  return 0;
}

int RenameReplacing(const char* from, const char* to) {
  // Windows refuses to replace a read-only file, as it refuses to delete
  // one; Wine running as root does not, so the rule is applied here for
  // every run.
  DWORD attrs = GetFileAttributesA(to);
  if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) &&
      (attrs & FILE_ATTRIBUTE_READONLY)) {
    Remember(EACCES, ERROR_ACCESS_DENIED);
    return -1;
  }
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : FailWin32();
}

int MakeRunnable(const char* name) {
  return GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES ? FailWin32() : 0;
}

long ProgramPath(char* out, long size) {
  if (size <= 1) {
    Remember(ERANGE, ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  DWORD n = GetModuleFileNameA(nullptr, out, static_cast<DWORD>(size));
  if (n == 0) return FailWin32();
  if (n >= static_cast<DWORD>(size)) {
    Remember(ERANGE, ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  out[n] = '\0';
  return static_cast<long>(n);
}

bool IsTerminal(int stream) {
  DWORD which = stream == 0 ? STD_INPUT_HANDLE
                            : (stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  HANDLE h = GetStdHandle(which);
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR &&
         GetConsoleMode(h, &mode) != 0;
}

bool LocalCalendarToUtc(const Calendar& local, int64_t* seconds) {
  struct tm t = TmFromCalendar(local);
  __time64_t result = _mktime64(&t);
  if (result == static_cast<__time64_t>(-1)) return false;
  *seconds = static_cast<int64_t>(result);
  return true;
}

long ConvertText(const char* text, long length, unsigned from, unsigned to, char* out,
                 long size) {
  UINT fromPage = WindowsCodePage(from);
  UINT toPage = WindowsCodePage(to);
  if ((fromPage != CP_ACP && !IsValidCodePage(fromPage)) ||
      (toPage != CP_ACP && !IsValidCodePage(toPage))) {
    Remember(EINVAL, ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (length <= 0) return 0;
  int wideLength = MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, text,
                                       static_cast<int>(length), nullptr, 0);
  if (wideLength <= 0) {
    Remember(EILSEQ, ERROR_NO_UNICODE_TRANSLATION);
    return -1;
  }
  wchar_t* wide = new (std::nothrow) wchar_t[static_cast<size_t>(wideLength)];
  if (wide == nullptr) {
    Remember(ENOMEM, ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), wide,
                      wideLength);
  BOOL usedDefault = FALSE;
  bool utf8 = toPage == CP_UTF8;
  int needed = WideCharToMultiByte(toPage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, wideLength,
                                   nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
  long result = -1;
  if (needed <= 0 || usedDefault) {
    Remember(EILSEQ, ERROR_NO_UNICODE_TRANSLATION);
  } else if (needed > size) {
    Remember(ERANGE, ERROR_INSUFFICIENT_BUFFER);
  } else {
    result = WideCharToMultiByte(toPage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, wideLength,
                                 out, static_cast<int>(size), nullptr,
                                 utf8 ? nullptr : &usedDefault);
    if (result <= 0 || usedDefault) {
      Remember(EILSEQ, ERROR_NO_UNICODE_TRANSLATION);
      result = -1;
    }
  }
  delete[] wide;
  return result;
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

uint32_t Milliseconds() { return GetTickCount(); }

bool SetWindowCaption(WindowHandle window, const char* text) {
  return SetWindowTextA(static_cast<HWND>(window), text) != 0;
}

intptr_t SendWindowMessage(WindowHandle window, unsigned message,
                           uintptr_t wparam, intptr_t lparam) {
  return SendMessageA(static_cast<HWND>(window), message, static_cast<WPARAM>(wparam),
                      static_cast<LPARAM>(lparam));
}

}  // namespace platform

// POSIX implementation of the platform layer (Linux builds: the native
// builder and the native tests).
#include "platform/platform.h"
#include "platform/gregorian.h"
#include "platform/tm_calendar.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/test_window.h"

namespace platform {

namespace {

// One number per thread, so a failure on a worker thread never shows up in another thread's
// LastError(); it stays 0 until the first failure on that thread.
thread_local int last_error = 0;

// Copies errno at once, so any cleanup call made afterwards (such as close) cannot change the
// reason that gets reported.
int Fail() {
  last_error = errno;
  return -1;
}

// Rejects fields that timegm would otherwise quietly roll over. For example, 2023-02-30:
// DaysInMonth(2023, 2) is 28, so 30 fails here instead of becoming March 2. A second of 60 is
// refused as well.
bool ValidCalendar(int year, int month, int day, int hour, int minute,
                   int second) {
  // The month is checked before DaysInMonth is called, because DaysInMonth indexes its table with
  // month - 1.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 &&
         second < 60;
}


}  // namespace

int LastError() { return last_error; }

// On POSIX the system's own code and the errno number are the same value.
unsigned long LastSystemError() { return static_cast<unsigned long>(last_error); }

namespace {

// O_NONBLOCK keeps the open of a FIFO with no writer from waiting. The kind of file is then judged
// by fstat on the descriptor, not by the name.
int OpenRegularFile(const char* name) {
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail();
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Records errno before close, which could overwrite it.
    Fail();
    ::close(fd);
    return -1;
  }
  // A folder, FIFO, socket or device is closed and reported as ENODEV.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    last_error = ENODEV;
    return -1;
  }
  // Without effect on a regular file; cleared so the handle is an ordinary one.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int Open(const char* name, OpenMode mode) {
  if (mode == kOpenRegularFile) return OpenRegularFile(name);
  int flags = O_RDWR;
  switch (mode) {
    case kOpenReadWrite: flags = O_RDWR; break;
    case kOpenReadOnly: flags = O_RDONLY; break;
    case kOpenRegularFile: flags = O_RDONLY; break;
    case kCreateTruncate: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    case kCreateExclusive: flags = O_RDWR | O_CREAT | O_EXCL; break;
  }
  // Most files an extraction creates are new: claiming the name exclusively
  // creates them in one call, and a file made here is neither read-only
  // nor a folder.
  if (mode == kCreateTruncate) {
    // First tries to claim the name exclusively. If the file already exists (EEXIST), the code
    // falls through to the read-only check and then the truncating open.
    int fresh;
    do {
      fresh = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fresh < 0 && errno == EINTR);
    if (fresh >= 0) return fresh;
    // Any failure other than an existing file, such as a missing parent folder, is final.
    if (errno != EEXIST) return Fail();
  }
  // Read-only is the absence of write permission, for every user: root,
  // too, must not write into a read-only file, as on Windows.
  struct stat before;
  // A file with none of its three write bits set (for example 0444) is refused. kCreateExclusive
  // reports EEXIST, because the file exists anyway; other modes report EACCES. When stat fails,
  // the open below decides. Folders are handled after the open.
  if (mode != kOpenReadOnly && ::stat(name, &before) == 0 && !S_ISDIR(before.st_mode) &&
      (before.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    last_error = mode == kCreateExclusive ? EEXIST : EACCES;
    return -1;
  }
  int fd;
  do {
    // The 0666 permission of a created file is narrowed by the process umask.
    fd = ::open(name, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail();
  // A folder opens read-only on POSIX; as a file it is not there for us.
  struct stat st;
  // Opening a folder read-only succeeds on POSIX, so it is refused here: EACCES for kOpenReadOnly,
  // EISDIR otherwise.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    last_error = mode == kOpenReadOnly ? EACCES : EISDIR;
    return -1;
  }
  return fd;
}

// Positions go to the system whole: off_t is 64-bit on every target this
// file is built for.
static_assert(sizeof(off_t) >= sizeof(int64_t), "file positions must be 64-bit");

namespace {

int Invalid() {
  last_error = EINVAL;
  return -1;
}

}  // namespace

int64_t Read(int handle, void* buffer, int64_t count) {
  if (count < 0) return Invalid();
  ssize_t n;
  do {
    // The request is clamped to kMaxTransfer, so a count above 1 GiB comes back short and the
    // caller reads again.
    n = ::read(handle, buffer, static_cast<size_t>(std::min(count, kMaxTransfer)));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? Fail() : static_cast<int64_t>(n);
}

int64_t Write(int handle, const void* buffer, int64_t count) {
  if (count < 0) return Invalid();
  const char* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  // Writes in pieces of at most kMaxTransfer until all of count is done.
  while (done < count) {
    int64_t piece = std::min(count - done, kMaxTransfer);
    ssize_t n = ::write(handle, p + done, static_cast<size_t>(piece));
    if (n < 0) {
      // An interrupted write retries the same piece.
      if (errno == EINTR) continue;
      last_error = errno;
      // After a partial success, the bytes already written are returned as a short count, with the
      // reason in last_error.
      return done > 0 ? done : -1;
    }
    // A write that moves nothing is taken as a full disk; the loop stops with a short count.
    if (n == 0) {
      last_error = ENOSPC;
      break;
    }
    done += n;
  }
  return done;
}

int Seek(int handle, int64_t position) {
  if (position < 0) return Invalid();
  return ::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0 ? Fail() : 0;
}

int64_t Length(int handle) {
  struct stat st;
  if (fstat(handle, &st) != 0) return Fail();
  return static_cast<int64_t>(st.st_size);
}

int SetLength(int handle, int64_t length) {
  if (length < 0) return Invalid();
  int result;
  do {
    // Retried while interrupted; ftruncate both cuts and extends with zeros.
    result = ::ftruncate(handle, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result != 0 ? Fail() : 0;
}

int Close(int handle) { return ::close(handle) != 0 ? Fail() : 0; }

int SetFileTimeUtc(int handle, int year, int month, int day, int hour,
                   int minute, int second) {
  if (!ValidCalendar(year, month, day, hour, minute, second)) {
    last_error = EINVAL;
    return -1;
  }
  // Zeroed first, so the fields that are not set here do not carry stray values into timegm.
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  struct timespec times[2];
  // With UTIME_OMIT in tv_nsec, tv_sec is not read.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // last access stays as it is
  // timegm reads the fields as UTC. For example, 2024-02-29 12:00:00 passes ValidCalendar because
  // 2024 is a leap year.
  times[1].tv_sec = timegm(&t);
  times[1].tv_nsec = 0;
  return futimens(handle, times) != 0 ? Fail() : 0;
}

int SetAllFileTimes(int handle, int64_t seconds) {
  struct timespec times[2];
  // Access and modification both get the same instant; there is no creation time to set.
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return futimens(handle, times) != 0 ? Fail() : 0;
}

int Stat(const char* name, FileInfo* info) {
  struct stat st;
  if (::stat(name, &st) != 0) return Fail();
  info->size = static_cast<int64_t>(st.st_size);
  info->modified = static_cast<int64_t>(st.st_mtime);
  info->directory = S_ISDIR(st.st_mode);
  info->regular = S_ISREG(st.st_mode);
  return 0;
}

int GetAttributes(const char* name, unsigned* attributes) {
  struct stat st;
  if (::stat(name, &st) != 0) return Fail();
  unsigned bits = 0;
  // Read-only only when no one may write: 0444 gives kAttrReadOnly, while 0644 does not.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) bits |= kAttrReadOnly;
  if (S_ISDIR(st.st_mode)) bits |= kAttrDirectory;
  *attributes = bits;
  return 0;
}

namespace {

// The permission bits that `attributes` give a file whose mode is `mode`.
mode_t ModeFor(mode_t mode, unsigned attributes) {
  // Keeps the permission bits and the setuid, setgid and sticky bits, and drops the file type.
  mode &= 07777;
  if (attributes & kAttrReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    // Writable again as the process would have created it.
    mode_t mask = umask(0);
    umask(mask);
    // With umask 022 and mode 0444: 0222 & ~022 is 0200, which gives 0644. S_IWUSR makes the owner
    // writable even under a umask that forbids it.
    mode |= static_cast<mode_t>(0222 & ~mask) | S_IWUSR;
  }
  return mode;
}

}  // namespace

int SetAttributes(const char* name, unsigned attributes) {
  struct stat st;
  if (::stat(name, &st) != 0) return Fail();
  mode_t mode = ModeFor(st.st_mode, attributes);
  // No chmod call when the mode already matches.
  if (mode == (st.st_mode & 07777)) return 0;
  return ::chmod(name, mode) != 0 ? Fail() : 0;
}

int SetHandleAttributes(int handle, unsigned attributes) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return Fail();
  mode_t mode = ModeFor(st.st_mode, attributes);
  if (mode == (st.st_mode & 07777)) return 0;
  return ::fchmod(handle, mode) != 0 ? Fail() : 0;
}

int MakeDir(const char* name) { return ::mkdir(name, 0777) != 0 ? Fail() : 0; }

int RemoveDir(const char* name) { return ::rmdir(name) != 0 ? Fail() : 0; }

int Unlink(const char* name) {
  struct stat st;
  // lstat does not follow a link, so a link to a folder is unlinked as a link, while a real folder
  // gets EISDIR.
  if (::lstat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
    last_error = EISDIR;
    return -1;
  }
  return ::unlink(name) != 0 ? Fail() : 0;
}

int Rename(const char* from, const char* to) {
  // link + unlink refuses an existing target atomically; fall back to a
  // checked rename where the file system has no hard links.
  if (::link(from, to) == 0) {
    if (::unlink(from) != 0) {
      int saved = errno;
      ::unlink(to);
      last_error = saved;
      return -1;
    }
    return 0;
  }
  if (errno == EEXIST) return Fail();
  // Only these errors mean hard links are unavailable here; any other error is final.
  if (errno != EPERM && errno != ENOTSUP && errno != EXDEV && errno != EMLINK) {
    return Fail();
  }
  struct stat st;
  // In the fallback the check and the rename are separate steps. lstat counts even a dangling link
  // at the target as existing.
  if (::lstat(to, &st) == 0) {
    last_error = EEXIST;
    return -1;
  }
  return ::rename(from, to) != 0 ? Fail() : 0;
}

bool SameFile(const char* a, const char* b) {
  struct stat sa, sb;
  // Both names are resolved through links; if either one is missing, the answer is false.
  if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int GetFileId(const char* name, FileId* id) {
  struct stat st;
  if (::stat(name, &st) != 0) return Fail();
  id->volume = static_cast<uint64_t>(st.st_dev);
  id->index = static_cast<uint64_t>(st.st_ino);
  return 0;
}

bool LocalCalendar(int64_t seconds, Calendar* out) {
  time_t t = static_cast<time_t>(seconds);
  struct tm result;
  if (localtime_r(&t, &result) == nullptr) return false;
  return CalendarFromTm(result, out);
}

bool UtcCalendar(int64_t seconds, Calendar* out) {
  time_t t = static_cast<time_t>(seconds);
  struct tm result;
  if (gmtime_r(&t, &result) == nullptr) return false;
  return CalendarFromTm(result, out);
}

long StandardTimeBias() {
  // tzset loads the time zone settings into the global timezone before it is read.
  tzset();
  // `timezone` is the standard-time offset in seconds west of UTC.
  return static_cast<long>(timezone / 60);
}

long CurrentTimeBias() {
  time_t now = time(nullptr);
  struct tm local;
  // Falls back to the standard-time bias when the local reading fails.
  if (localtime_r(&now, &local) == nullptr) return StandardTimeBias();
  // tm_gmtoff is the offset in seconds east of UTC.
  return static_cast<long>(-local.tm_gmtoff / 60);
}

int StatEntry(const char* name, EntryInfo* info) {
  struct stat st;
  // lstat, so a symbolic link is reported as kEntryLink, not as what it points to.
  if (::lstat(name, &st) != 0) return Fail();
  if (S_ISLNK(st.st_mode)) {
    info->kind = kEntryLink;
  } else if (S_ISDIR(st.st_mode)) {
    info->kind = kEntryFolder;
  } else if (S_ISREG(st.st_mode)) {
    info->kind = kEntryFile;
  } else {
    info->kind = kEntryOther;
  }
  info->size = static_cast<int64_t>(st.st_size);
  info->modified = static_cast<int64_t>(st.st_mtime);
  return 0;
}

int ListFolder(const char* name, void (*visit)(void* context, const char* entryName),
               void* context) {
  DIR* dir = ::opendir(name);
  if (dir == nullptr) return Fail();
  for (;;) {
    // readdir returns null both at the end and on failure; errno, cleared here, tells the two
    // apart.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const char* n = entry->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    visit(context, n);
  }
  // errno is saved before closedir can change it.
  int error = errno;
  ::closedir(dir);
  if (error != 0) {
    last_error = error;
    return -1;
  }
  return 0;
}

int RenameReplacing(const char* from, const char* to) {
  // POSIX rename already replaces the target in one step; a folder or other refusal comes back as
  // the system's errno.
  return ::rename(from, to) != 0 ? Fail() : 0;
}

int MakeRunnable(const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0) return Fail();
  // Adds execute wherever read is granted; for example, 0640 becomes 0750.
  mode_t mode = st.st_mode & 07777;
  if (mode & S_IRUSR) mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  return ::chmod(name, mode) != 0 ? Fail() : 0;
}

long ProgramPath(char* out, long size) {
  if (size <= 1) {
    last_error = ERANGE;
    return -1;
  }
  // readlink writes no terminator, so one byte is kept free for it.
  ssize_t n = ::readlink("/proc/self/exe", out, static_cast<size_t>(size - 1));
  if (n < 0) return Fail();
  // A result that fills the whole space may be cut off, so it is refused. With size 16, at most 15
  // bytes are read, and n == 15 gives ERANGE.
  if (n >= size - 1) {
    last_error = ERANGE;
    return -1;
  }
  out[n] = '\0';
  return static_cast<long>(n);
}

bool IsTerminal(int stream) { return ::isatty(stream) == 1; }

bool LocalCalendarToUtc(const Calendar& local, int64_t* seconds) {
  struct tm t = TmFromCalendar(local);
  // mktime's -1 is also a real instant (one second before 1970), so only a set errno marks
  // failure.
  errno = 0;
  time_t result = mktime(&t);
  if (result == static_cast<time_t>(-1) && errno != 0) return false;
  *seconds = static_cast<int64_t>(result);
  return true;
}

namespace {

// iconv's name for a Windows code page number, or null.
const char* IconvName(unsigned codePage) {
  // kCodePageNames maps to UTF-8 because names on POSIX are UTF-8.
  static const struct {
    unsigned number;
    const char* name;
  } kNames[] = {
      {kCodePageNames, "UTF-8"}, {kCodePageUtf8, "UTF-8"}, {437, "CP437"},
      {850, "CP850"},   {852, "CP852"},   {866, "CP866"},   {874, "CP874"},
      {932, "CP932"},   {936, "GBK"},     {949, "CP949"},   {950, "BIG5"},
      {1250, "CP1250"}, {1251, "CP1251"}, {1252, "CP1252"}, {1253, "CP1253"},
      {1254, "CP1254"}, {1255, "CP1255"}, {1256, "CP1256"}, {1257, "CP1257"},
      {1258, "CP1258"},
  };
  for (const auto& n : kNames) {
    if (n.number == codePage) return n.name;
  }
  return nullptr;
}

}  // namespace

long ConvertText(const char* text, long length, unsigned from, unsigned to, char* out,
                 long size) {
  const char* toName = IconvName(to);
  const char* fromName = IconvName(from);
  if (toName == nullptr || fromName == nullptr) {
    last_error = EINVAL;
    return -1;
  }
  iconv_t cd = iconv_open(toName, fromName);
  if (cd == reinterpret_cast<iconv_t>(-1)) return Fail();
  char* in = const_cast<char*>(text);
  size_t inLeft = static_cast<size_t>(length);
  char* o = out;
  size_t outLeft = static_cast<size_t>(size);
  // Converts the whole input in one call; out may hold partial output when it fails.
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  if (r != static_cast<size_t>(-1)) {
    // Flushes any shift state. A nonzero result there, such as a failure, takes the place of r.
    size_t shift = iconv(cd, nullptr, nullptr, &o, &outLeft);
    if (shift != 0) r = shift;
  }
  int error = errno;
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) {
    // E2BIG means out was too small (ERANGE). EINVAL is an incomplete sequence at the end of the
    // input, reported as invalid input (EILSEQ).
    last_error = error == E2BIG ? ERANGE : (error == EINVAL ? EILSEQ : error);
    return -1;
  }
  // iconv counts a character it replaced as irreversible; none is allowed.
  if (r != 0) {
    last_error = EILSEQ;
    return -1;
  }
  // The bytes written are how far o has moved past out.
  return static_cast<long>(o - out);
}

void PumpMessages() {}

uint32_t Milliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The count in milliseconds is truncated to 32 bits, so the clock wraps as the interface says.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

bool SetWindowCaption(WindowHandle window, const char* text) {
  if (window == nullptr) return false;
  // On POSIX every window handle is a TestWindow made by the tests.
  static_cast<TestWindow*>(window)->SetText(text);
  return true;
}

intptr_t SendWindowMessage(WindowHandle window, unsigned message,
                           uintptr_t wparam, intptr_t lparam) {
  // A null window is not sent anything and yields 0.
  if (window == nullptr) return 0;
  return static_cast<TestWindow*>(window)->Receive(message, wparam, lparam);
}

}  // namespace platform

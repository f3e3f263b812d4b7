// The operating-system services the archive library and the builder need,
// behind one interface. CMake compiles exactly one implementation per target:
// platform_win32.cc (Win32 API) or platform_posix.cc (POSIX). Nothing outside
// this folder includes a system header that differs between the two.
//
// Error convention: every call that can fail returns a negative value (or
// false) and leaves the reason in LastError(), always expressed as a C errno
// value (ENOENT 2, EACCES 13, EEXIST 17, ENOSPC 28, ...) on both platforms, so
// the library tests the same numbers everywhere and prints them in messages.
//
// Threads: every call may be made from any thread at once, as long as the
// threads work on different handles, files and windows (the builder
// compresses on worker threads). LastError() belongs to the calling thread:
// it reports the last failure of a call made on that thread, whatever other
// threads do meanwhile. PumpMessages() serves the calling thread's own
// message queue, and a window's messages are handled on the thread that
// made it. (The stub runs on one thread; the builder's workers each work
// on files of their own.)
#ifndef VSFX_PLATFORM_PLATFORM_H_
#define VSFX_PLATFORM_PLATFORM_H_

#include <cstdint>

namespace platform {

// --- Errors -----------------------------------------------------------------

// errno-style number of the last failure of a call in this interface on the
// calling thread.
int LastError();
// The system's own code for that same failure, kept beside the errno
// number: on Windows the Win32 error code (what GetLastError() said, or the
// code closest to a failure the layer found itself, such as
// ERROR_ACCESS_DENIED for a read-only file); on POSIX the errno value. For
// messages that show the system's number to a user.
unsigned long LastSystemError();

// --- Files by handle ----------------------------------------------------------

// Open modes. Every file is binary; no sharing restriction is requested.
enum OpenMode {
  kOpenReadWrite,       // existing file, read and write
  kOpenReadOnly,        // existing file, read only
  kCreateTruncate,      // read and write; created if missing, emptied if not
  kCreateExclusive,     // read and write; fails with EEXIST if it exists
  // An input the builder reads: an existing regular file, read only. The
  // open never waits (a FIFO without a writer does not hold it), and what
  // it opened is judged by the handle, not the name, so nothing swapped in
  // between slips through: a folder, FIFO, socket or device fails with
  // ENODEV and the handle is closed.
  kOpenRegularFile,
};

// Returns a handle >= 0, or -1.
int Open(const char* name, OpenMode mode);
// Positions, lengths and byte counts are int64_t on every target, whatever
// a `long` holds there (32 bits on Windows): a file of 4 GiB or more is
// positioned, measured and cut like any other. A negative position, length
// or count fails with EINVAL. (The archive library's own positions are
// signed 32-bit; it converts, with a check, where it calls this layer.)
//
// One Read moves at most kMaxTransfer bytes; a Write of more goes in
// pieces of that size. Either is one system call up to that size.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;
// Returns the bytes read (fewer than `count` at the end of the file, 0
// there, and never more than kMaxTransfer), or -1.
int64_t Read(int handle, void* buffer, int64_t count);
// Returns the bytes written, or -1. A short count is a failure of the disk
// (full) that LastError() names.
int64_t Write(int handle, const void* buffer, int64_t count);
// Positions from the start of the file. Returns 0, or -1.
int Seek(int handle, int64_t position);
// Current length of an open file, or -1.
int64_t Length(int handle);
// Cuts an open file (opened for writing) to `length` bytes, or extends it
// with zeros. The position is not moved. Returns 0, or -1.
int SetLength(int handle, int64_t length);
// Returns 0, or -1. The handle is gone either way.
int Close(int handle);

// Sets the last-write time of an open file (which must have been opened for
// writing) to the instant whose UTC calendar reading is the given fields.
// Returns 0; -1 with EINVAL when the fields are no valid calendar time.
int SetFileTimeUtc(int handle, int year, int month, int day, int hour,
                   int minute, int second);
// Sets the creation, last-access and last-write times of an open file
// (opened for writing) to `seconds` since 1970-01-01 UTC; POSIX keeps no
// creation time. Returns 0, or -1.
int SetAllFileTimes(int handle, int64_t seconds);

// --- Files by name ----------------------------------------------------------

struct FileInfo {
  int64_t size;
  int64_t modified;   // seconds since 1970-01-01 UTC
  bool directory;
  bool regular;       // a plain file: neither a folder nor a FIFO, socket or device
};
// Returns 0, or -1.
int Stat(const char* name, FileInfo* info);

// Attribute bits as Windows numbers them. On POSIX read-only is the absence
// of write permission; the other bits are not kept (read as 0, set ignored).
enum Attribute : unsigned {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};
// Returns 0 and the bits in *attributes, or -1.
int GetAttributes(const char* name, unsigned* attributes);
// Returns 0, or -1.
int SetAttributes(const char* name, unsigned attributes);
// As SetAttributes, through a handle opened for writing, which stays
// usable (a read-only bit set this way refuses only later opens). Saves
// opening the file by name again. Returns 0, or -1.
int SetHandleAttributes(int handle, unsigned attributes);

// Each returns 0, or -1. Names are taken as the file system takes them:
// relative to the current folder, with / or \\ separators on Windows.
int MakeDir(const char* name);
int RemoveDir(const char* name);
int Unlink(const char* name);
// Renames; never replaces an existing target (fails with EEXIST), so that a
// rename cannot destroy an unrelated file.
int Rename(const char* from, const char* to);
// True when both names exist and denote the same file (whatever their case,
// short or long spelling, or links).
bool SameFile(const char* a, const char* b);
// Which file or folder a name denotes, links followed: two names with equal
// ids denote the same object while both exist (POSIX: device and inode;
// Windows: volume serial number and file index). Returns 0, or -1.
struct FileId {
  uint64_t volume;
  uint64_t index;
  bool operator<(const FileId& o) const {
    return volume != o.volume ? volume < o.volume : index < o.index;
  }
};
int GetFileId(const char* name, FileId* id);

// --- Time ---------------------------------------------------------------------

// Local calendar reading of a UTC instant. Returns false when the platform
// cannot convert it. Fields as in struct tm: year since 1900, month from 0.
struct Calendar {
  int year, month, day, hour, minute, second;
  int weekday, yearday, daylight;
};
bool LocalCalendar(int64_t seconds, Calendar* out);
bool UtcCalendar(int64_t seconds, Calendar* out);

// Offset of local standard time from UTC in minutes, positive west of
// Greenwich, without daylight saving: UTC = local standard time + bias.
long StandardTimeBias();
// Offset of local time from UTC in minutes as it stands now, daylight
// saving included while it is in force: UTC = local + bias. On Windows the
// bias that LocalFileTimeToFileTime applies to every local time.
long CurrentTimeBias();

// --- Folders, links and programs (the builder) ------------------------------

// What a name denotes, without following a symbolic link (on Windows a
// reparse point: a symbolic link or a junction counts as a link).
enum EntryKind { kEntryFile, kEntryFolder, kEntryLink, kEntryOther };
struct EntryInfo {
  EntryKind kind;
  int64_t size;
  int64_t modified;  // seconds since 1970-01-01 UTC
};
// Returns 0, or -1.
int StatEntry(const char* name, EntryInfo* info);

// Calls `visit(context, entryName)` once per entry of the folder, "." and
// ".." excepted, in no particular order; names are bare (no folder) and in
// the encoding every call of this layer takes. Returns 0, or -1 when the
// folder cannot be read (entries visited before a failure stay visited).
int ListFolder(const char* name, void (*visit)(void* context, const char* entryName),
               void* context);

// Renames, replacing an existing target in one step (a reader of `to` sees
// the old file or the new one, never none); a failure leaves both files as
// they were. What cannot be deleted cannot be replaced: a folder, and on
// Windows a read-only file (EACCES). Returns 0, or -1.
int RenameReplacing(const char* from, const char* to);

// Gives an existing file the run permission wherever its owner, group or
// others may read it (POSIX); nothing to do on Windows. Returns 0, or -1.
int MakeRunnable(const char* name);

// Full path of the running program into `out` (terminated). Returns its
// length, or -1 when it is unknown or does not fit in `size` bytes.
long ProgramPath(char* out, long size);

// True when the stream (0 input, 1 output, 2 error output) is a terminal.
bool IsTerminal(int stream);

// The UTC instant of a local calendar reading (fields as in Calendar; the
// weekday, yearday and daylight fields are not read: whether daylight saving
// applies is worked out for that date). Returns false when the platform
// cannot convert it.
bool LocalCalendarToUtc(const Calendar& local, int64_t* seconds);

// --- Text encodings -----------------------------------------------------------

// Code page numbers as Windows names them; kCodePageUtf8 is UTF-8 and
// kCodePageNames the encoding names take in this layer (UTF-8 on POSIX, the
// ANSI code page on Windows).
constexpr unsigned kCodePageNames = 0;
constexpr unsigned kCodePageUtf8 = 65001;
// Converts `length` bytes of `text` from one code page into another, into
// `out` (`size` bytes, not terminated). Returns the bytes written, or -1:
// EILSEQ when a character has no exact equivalent (no best-fit or default
// characters are substituted) or the input is not valid in its code page,
// ERANGE when `out` is too small, EINVAL for a code page the platform does
// not know.
long ConvertText(const char* text, long length, unsigned from, unsigned to, char* out,
                 long size);

// --- Windows and messages --------------------------------------------------

// A window of the calling process. On Windows an HWND; on POSIX a TestWindow
// (platform/test_window.h) that tests create in-process.
using WindowHandle = void*;

// Removes, translates and dispatches every message pending for the calling
// thread without waiting. Empty on POSIX.
void PumpMessages();
// A millisecond clock that only moves forward (wrapping at 2^32), for
// pacing: GetTickCount on Windows, the monotonic clock on POSIX.
uint32_t Milliseconds();
// Sets a window's text. Returns true on success.
bool SetWindowCaption(WindowHandle window, const char* text);
// Sends a message synchronously and returns the window procedure's result.
intptr_t SendWindowMessage(WindowHandle window, unsigned message,
                           uintptr_t wparam, intptr_t lparam);

}  // namespace platform

#endif  // VSFX_PLATFORM_PLATFORM_H_

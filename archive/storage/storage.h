// ZRStorage: the library's buffered byte stream over one named object, with
// a CRC-32 register, and the scope guards that open or create a storage for
// the length of an operation. Every byte the library moves passes through a
// storage's buffer; concrete kinds (ZRFileStorage) only fill, drain and
// position it.
//
// Positions and sizes are signed 32-bit: the library addresses objects below
// 2 GiB. A storage is open exactly while `buffer` is not null.
//
// Buffer bookkeeping while reading (R = readIndex, L = readLimit):
//
//   buffer: [ consumed | unread ......... | unused ]
//           0          R                  L        bufferSize
//   filePosition = object position of byte L; Tell() = filePosition - L + R
//
// and while writing (W = writeIndex):
//
//   buffer: [ pending output ...... | free ]
//           0                       W      bufferSize
//   filePosition = object position of byte 0; Tell() = filePosition + W
//
// The inflate engine fills and drains `buffer` directly through these fields,
// so they are public and part of the interface.
#ifndef VSFX_ARCHIVE_STORAGE_STORAGE_H_
#define VSFX_ARCHIVE_STORAGE_STORAGE_H_

#include <cstdint>

// ZRUpdateCrc, for everyone who folds bytes into a storage's register.
#include "archive/storage/crc32.h"
#include "archive/storage/date_time.h"
#include "archive/storage/name.h"
#include "archive/storage/progress_listener.h"
#include "archive/storage/status.h"

enum {
  ZR_STORAGE_FILE = 1,
  ZR_STORAGE_BUFFER_SIZE = 4096,  // what every storage in the program uses
};

class ZRStorage {
 public:
  ZRStorage(const char* name, int32_t bufferSize, int kind, int caseMode);
  virtual ~ZRStorage();
  ZRStorage(const ZRStorage&) = delete;
  ZRStorage& operator=(const ZRStorage&) = delete;

  // Kind-specific data in the library's portable records: none here, an
  // empty block (a 16-bit big-endian zero). Return the other storage's code.
  virtual int WriteExtraData(ZRStorage* target);
  virtual int ReadExtraData(ZRStorage* source);
  // Allocate the buffer and reset the counters; concrete kinds call these
  // around opening or creating the object itself. Create also sets size 0
  // and stampOnClose. Return 0 or ZR_ERR_BUFFER_ALLOC.
  virtual int Open();
  virtual int Create(int32_t sizeHint = -1);
  // Frees the buffer (no flush); returns the status code.
  virtual int Close();
  // Loads the buffer from `position`; returns the bytes loaded,
  // ZR_END_OF_DATA at the end, or a negative error code (in `status`).
  virtual int32_t RefillBuffer(int32_t position) = 0;
  // Writes out the writeIndex pending bytes; 0 or a negative code.
  virtual int FlushOutput() = 0;
  // Flushes and positions; the buffer is empty afterwards.
  virtual int Seek(int32_t position) = 0;
  // When a pump is due (ZRPumpIsDue), reports Tell() to the monitor and
  // drains the thread's window messages; then, every time, asks the stop
  // query (ZRSetStopQuery): a stop fails the storage with ZR_ERR_STOPPED
  // unless it has failed already. Returns the status code, so that the
  // caller ends its buffer-by-buffer work at once.
  virtual int Heartbeat();
  virtual int Rename(const char* newName, int deleteFirst) = 0;
  virtual int RevertName(int deleteFirst) = 0;
  virtual int MakeBackup(int deleteFirst) = 0;
  virtual int Delete() = 0;
  // A new closed storage of this kind for `name` when `kind` is this kind or
  // -1, else null. The caller owns the result.
  virtual ZRStorage* Clone(const char* name, int kind) const = 0;

  // Bulk transfer, for engines that move long runs of bytes. A kind may
  // lend an area larger than `buffer`; here the area is the buffer itself,
  // so an engine sees the same buffer-by-buffer traffic as through ReadByte
  // and WriteByte. Bytes in `buffer` always come first.
  //
  // PeekInput points *data at the next unread bytes, loading more when none
  // are left, and returns their count: 0 at the end of the data or on a
  // failure (then in `status`). TakeInput(count) marks the first count of
  // them read; they stay valid until the next PeekInput, refill or Seek.
  virtual int32_t PeekInput(const unsigned char** data);
  virtual void TakeInput(int32_t count);
  // OutputRoom points *data at free room for output, flushing first when
  // there is none, and returns its size: 0 on a failure (then in `status`).
  // PutOutput(count) says that count bytes were placed at the start of that
  // room, as WriteBytes would have placed them: the rest of the room stays
  // lent until it is used up, and the bytes go out (through the CRC
  // register) with a later OutputRoom or FlushOutput. Returns the status
  // code.
  virtual int32_t OutputRoom(unsigned char** data);
  virtual int PutOutput(int32_t count);
  // WriteRun places `count` bytes from the caller's memory after what is
  // pending, as WriteBytes does (through the CRC register), and returns the
  // status code. A kind may write the run to the object straight from the
  // caller's memory, without a copy, when nothing is pending before it.
  virtual int WriteRun(const unsigned char* data, int32_t count);

  // Byte stream. Reads return the bytes delivered (short at the end or on a
  // failure, which is then in `status`); writes the bytes accepted.
  int32_t ReadBytes(void* destination, int32_t count);
  int32_t WriteBytes(const void* source, int32_t count);
  // Next byte 0..255, or the negative result of a failed refill.
  int ReadByte() {
    if (readLimit - readIndex <= 0) {
      int32_t n = RefillBuffer(filePosition);
      if (n < 0) return static_cast<int>(n);
    }
    return buffer[readIndex++];
  }
  // Stores the low 8 bits; a byte whose flush failed is dropped.
  void WriteByte(int c) {
    if (buffer == nullptr) return;
    if (bufferSize - writeIndex <= 0 && FlushOutput() < 0) return;
    buffer[writeIndex++] = static_cast<unsigned char>(c);
  }

  // Fixed-width values; each returns the status code (not a count). At end
  // of data the missing bytes read as 0xFF.
  int ReadLE16(int16_t& value);
  int ReadBE16(int16_t& value);
  int ReadLE32(int32_t& value);
  int ReadBE32(int32_t& value);
  int WriteLE16(int16_t value);
  int WriteBE16(int16_t value);
  int WriteLE32(int32_t value);
  int WriteBE32(int32_t value);
  // Counted strings: a 16-bit big-endian byte count, then the bytes.
  int WriteString(const char* text);
  // Reads `length` bytes into `target`, or with length -1 (the default) an
  // unsigned 16-bit count prefix first. Every length 0..0xFFFF is valid
  // (ZIP headers pass theirs); any other fails with ZR_ERR_NO_MEMORY. On a
  // storage that has failed already, returns its code and leaves `target`.
  int ReadString(ZRName& target, int32_t length = -1);
  int32_t Tell() const {
    return writeIndex != 0 ? filePosition + writeIndex
                           : filePosition - readLimit + readIndex;
  }

  // CRC-32 register, kept as ZRUpdateCrc keeps it (archive/storage/crc32.h):
  // the complement of the standard CRC.
  void StartCrc(uint32_t initial) {
    crcActive = 1;
    crc = initial;
  }
  uint32_t TakeCrc();
  // Folds the first `count` bytes of the buffer into the register.
  void UpdateCrc(int32_t count);

  unsigned char* buffer = nullptr;
  int32_t readLimit = 0;
  int32_t writeIndex = 0;
  int32_t readIndex = 0;
  int32_t filePosition = 0;
  int32_t size = -1;
  uint32_t crc = 0xFFFFFFFFu;
  int16_t crcActive = 0;
  int16_t stampOnClose = 0;
  int kind;
  int32_t bufferSize;
  ZRProgressListener* monitor = nullptr;  // not owned; a ZRMonitor as a rule
  ZRDateTime timeDate;
  ZRFileAttributes attributes;
  ZRName name;
  ZRStatus status;
};

// Stopping work from outside. The application installs a query that every
// storage's Heartbeat asks once per buffer, after the thread's pending
// messages have run (so a window procedure that has just decided to stop,
// for example because the session is ending, is heard at once). When it
// answers true the storage fails with ZR_ERR_STOPPED: the engine working on
// it ends within one buffer, and the failure travels up like any other. The
// query is process-wide and read by every thread; null (the default) never
// stops. Returns the query installed before.
typedef bool (*ZRStopQuery)();
ZRStopQuery ZRSetStopQuery(ZRStopQuery query);

// Pacing of the heartbeats' reports and message pumps. With an interval of
// 0 (the default) every heartbeat reports and pumps. With an interval of N
// milliseconds a report and a pump are due only when N milliseconds have
// passed since the last due one: a window still answers within N ms plus
// one buffer's work, while a run of many small buffers no longer asks the
// window system once per buffer (each ask is a system call, and under some
// systems a round trip to another process). The stop query is asked at
// every heartbeat whatever the interval. Process-wide; returns the interval
// set before.
uint32_t ZRSetPumpInterval(uint32_t milliseconds);
// Whether a report and a pump are due now; a true answer starts the next
// interval. Always true with an interval of 0. For an application's own
// loops that pump between heartbeats, so that they share one pace.
bool ZRPumpIsDue();

// Opens the storage unless it is open already; closes it on scope exit only
// if it opened it. The result of Open is not checked here: callers test the
// storage's status right after constructing the guard.
class ZRReadGuard {
 public:
  explicit ZRReadGuard(ZRStorage* storage);
  ~ZRReadGuard();
  ZRReadGuard(const ZRReadGuard&) = delete;
  ZRReadGuard& operator=(const ZRReadGuard&) = delete;

 private:
  ZRStorage* storage;
  bool wasOpen;
};

// As ZRReadGuard, with Create(-1).
class ZRWriteGuard {
 public:
  explicit ZRWriteGuard(ZRStorage* storage);
  ~ZRWriteGuard();
  ZRWriteGuard(const ZRWriteGuard&) = delete;
  ZRWriteGuard& operator=(const ZRWriteGuard&) = delete;

 private:
  ZRStorage* storage;
  bool wasOpen;
};

// A read guard on the source, then a write guard on the destination; the
// destination is released first.
class ZRCopyGuard {
 public:
  ZRCopyGuard(ZRStorage* source, ZRStorage* destination)
      : read(source), write(destination) {}

 private:
  ZRReadGuard read;
  ZRWriteGuard write;
};

#endif  // VSFX_ARCHIVE_STORAGE_STORAGE_H_

/*
 * Implements the buffer-level part of ZRStorage, whose concrete kinds supply RefillBuffer and
 * FlushOutput. Open and Create reset the counters and allocate the buffer. Reads pull bytes
 * through RefillBuffer and writes push them through FlushOutput. Heartbeat ties each storage to
 * process-wide pacing and stop state kept in atomics here. Several operations test status.code
 * first, so an earlier failure is returned unchanged instead of being overwritten.
 */
#include "archive/storage/storage.h"

#include <atomic>
#include <cstring>
#include <new>

#include "archive/storage/crc32.h"
#include "platform/platform.h"

// A failed copy of the name is recorded as ZR_ERR_BUFFER_ALLOC, so the next Open or Create returns
// that code before it allocates anything.
ZRStorage::ZRStorage(const char* nameText, int32_t bufferSizeArg, int kindArg, int caseMode)
    : kind(kindArg), bufferSize(bufferSizeArg), name(nameText, caseMode) {
  if (name.Failed()) {
    SetError(&status, ZR_ERR_BUFFER_ALLOC, "Allocation of buffer failed in ZRStorage constructor");
  }
}

ZRStorage::~ZRStorage() { delete[] buffer; }

// Writes into `target` and returns target's code, not this storage's.
int ZRStorage::WriteExtraData(ZRStorage* target) {
  target->WriteBE16(0);
  return target->status.code;
}

// Reads the 2-byte block and discards it; only the source's status tells whether that worked.
int ZRStorage::ReadExtraData(ZRStorage* source) {
  int16_t ignored;
  source->ReadBE16(ignored);
  return source->status.code;
}

// Opening an already allocated storage keeps its buffer but resets every counter, which drops any
// pending or unread bytes without a flush.
int ZRStorage::Open() {
  if (status.code < 0) return status.code;
  if (bufferSize > 0 && buffer == nullptr) {
    buffer = new (std::nothrow) unsigned char[static_cast<size_t>(bufferSize)];
  }
  filePosition = readLimit = writeIndex = readIndex = 0;
  crc = 0xFFFFFFFFu;
  crcActive = 0;
  // Checked after the reset, so the counters are zero even when the allocation failed.
  if (buffer == nullptr) {
    return SetError(&status, ZR_ERR_BUFFER_ALLOC, "Allocation of buffer failed in Open()");
  }
  return 0;
}

// The size hint is ignored at this level.
int ZRStorage::Create(int32_t) {
  if (status.code < 0) return status.code;
  if (buffer == nullptr && bufferSize > 0) {
    buffer = new (std::nothrow) unsigned char[static_cast<size_t>(bufferSize)];
  }
  filePosition = readLimit = writeIndex = readIndex = 0;
  crc = 0xFFFFFFFFu;
  crcActive = 0;
  size = 0;
  stampOnClose = 1;
  if (buffer == nullptr) {
    return SetError(&status, ZR_ERR_BUFFER_ALLOC, "Allocation of buffer failed in Open()");
  }
  return 0;
}

// Pending output is not written here; after this, a null buffer marks the storage as closed for
// the guards.
int ZRStorage::Close() {
  delete[] buffer;
  buffer = nullptr;
  return status.code;
}

namespace {

// All four values use relaxed atomics: each is read and written on its own, and no ordering
// between them is relied on.
std::atomic<ZRStopQuery> stopQuery{nullptr};
std::atomic<uint32_t> pumpInterval{0};
std::atomic<uint32_t> lastPump{0};
// Whether a pump has been due yet: the first one always is.
std::atomic<bool> pumpedOnce{false};

}  // namespace

ZRStopQuery ZRSetStopQuery(ZRStopQuery query) { return stopQuery.exchange(query); }

uint32_t ZRSetPumpInterval(uint32_t milliseconds) {
  // Clearing this makes the first ZRPumpIsDue call after a change of interval due at once.
  pumpedOnce.store(false, std::memory_order_relaxed);
  return pumpInterval.exchange(milliseconds);
}

bool ZRPumpIsDue() {
  uint32_t interval = pumpInterval.load(std::memory_order_relaxed);
  // Leaves lastPump untouched, because no interval is being timed.
  if (interval == 0) return true;
  uint32_t now = platform::Milliseconds();
  // Unsigned difference: right across the clock's wrap.
  if (pumpedOnce.load(std::memory_order_relaxed) &&
      now - lastPump.load(std::memory_order_relaxed) < interval) {
    return false;
  }
  lastPump.store(now, std::memory_order_relaxed);
  pumpedOnce.store(true, std::memory_order_relaxed);
  return true;
}

int ZRStorage::Heartbeat() {
  if (ZRPumpIsDue()) {
    // The monitor sees the position before messages run, so a window that repaints while it pumps
    // shows the current progress.
    if (monitor != nullptr) monitor->Progress(Tell(), this);
    platform::PumpMessages();
  }
  ZRStopQuery query = stopQuery.load(std::memory_order_relaxed);
  // The query is asked only while the status is clean, so the text of an earlier failure is kept.
  if (query != nullptr && status.code >= 0 && query()) {
    SetError(&status, ZR_ERR_STOPPED, "Work on %s stopped on request", name.Get());
  }
  return status.code;
}

// Does not test status.code. Each empty buffer is refilled from filePosition. Example: with 4
// unread bytes and a count of 10, it copies 4, refills, and copies 6.
int32_t ZRStorage::ReadBytes(void* destination, int32_t count) {
  if (count <= 0 || buffer == nullptr) return 0;
  unsigned char* out = static_cast<unsigned char*>(destination);
  int32_t remaining = count;
  while (remaining != 0) {
    if (readIndex >= readLimit) {
      // Returns the bytes delivered so far: 0..count-1.
      if (RefillBuffer(filePosition) < 0) return count - remaining;
      continue;
    }
    int32_t available = readLimit - readIndex;
    int32_t take = available < remaining ? available : remaining;
    std::memcpy(out, buffer + readIndex, static_cast<size_t>(take));
    readIndex += take;
    out += take;
    remaining -= take;
  }
  return count;
}

// Example with bufferSize 4096, writeIndex 4000 and a count of 200: it takes 96, flushes, then
// takes 104.
int32_t ZRStorage::WriteBytes(const void* source, int32_t count) {
  if (status.code < 0 || count <= 0 || buffer == nullptr) return 0;
  const unsigned char* in = static_cast<const unsigned char*>(source);
  int32_t remaining = count;
  while (remaining != 0) {
    int32_t space = bufferSize - writeIndex;
    if (space == 0) {
      if (FlushOutput() < 0) return count - remaining;
      continue;
    }
    int32_t take = space < remaining ? space : remaining;
    std::memcpy(buffer + writeIndex, in, static_cast<size_t>(take));
    writeIndex += take;
    in += take;
    remaining -= take;
    // The full buffer is flushed as soon as more bytes are waiting, so a failure stops the copy
    // with an exact count.
    if (writeIndex == bufferSize && remaining != 0 && FlushOutput() < 0) {
      return count - remaining;
    }
  }
  return count;
}

namespace {

// Reads an n-byte value byte by byte. A failed refill puts its (negative)
// result, shifted to the byte's place, into the value, so that at the end of
// the data every missing byte reads as 0xFF.
uint32_t ReadValue(ZRStorage* s, int bytes, bool bigEndian) {
  // Example, big-endian 16-bit of bytes 0x12, 0x34: the shifts are 8 and then 0, which gives
  // 0x1234.
  uint32_t value = 0;
  for (int k = 0; k < bytes; ++k) {
    int shift = bigEndian ? 8 * (bytes - 1 - k) : 8 * k;
    int c = s->ReadByte();
    uint32_t part = static_cast<uint32_t>(c) << shift;
    value = k == 0 ? part : (value | part);
  }
  return value;
}

// Example, little-endian 32-bit of 0x11223344: the bytes written are 44, 33, 22, 11.
void WriteValue(ZRStorage* s, uint32_t value, int bytes, bool bigEndian) {
  for (int k = 0; k < bytes; ++k) {
    int shift = bigEndian ? 8 * (bytes - 1 - k) : 8 * k;
    s->WriteByte(static_cast<int>((value >> shift) & 0xFF));
  }
}

}  // namespace

int ZRStorage::ReadLE16(int16_t& value) {
  // The cast keeps only the low 16 bits; the caller learns of a failure from the returned status,
  // not from the value.
  value = static_cast<int16_t>(ReadValue(this, 2, false));
  return status.code;
}

int ZRStorage::ReadBE16(int16_t& value) {
  value = static_cast<int16_t>(ReadValue(this, 2, true));
  return status.code;
}

int ZRStorage::ReadLE32(int32_t& value) {
  value = static_cast<int32_t>(ReadValue(this, 4, false));
  return status.code;
}

int ZRStorage::ReadBE32(int32_t& value) {
  value = static_cast<int32_t>(ReadValue(this, 4, true));
  return status.code;
}

int ZRStorage::WriteLE16(int16_t value) {
  WriteValue(this, static_cast<uint16_t>(value), 2, false);
  return status.code;
}

int ZRStorage::WriteBE16(int16_t value) {
  WriteValue(this, static_cast<uint16_t>(value), 2, true);
  return status.code;
}

int ZRStorage::WriteLE32(int32_t value) {
  WriteValue(this, static_cast<uint32_t>(value), 4, false);
  return status.code;
}

int ZRStorage::WriteBE32(int32_t value) {
  WriteValue(this, static_cast<uint32_t>(value), 4, true);
  return status.code;
}

int ZRStorage::WriteString(const char* text) {
  // The length is written as a 16-bit count before the bytes.
  uint16_t length = text == nullptr ? 0 : static_cast<uint16_t>(std::strlen(text));
  WriteBE16(static_cast<int16_t>(length));
  if (length != 0) WriteBytes(text, length);
  return status.code;
}

int ZRStorage::ReadString(ZRName& target, int32_t length) {
  // First failure sticks: the read-failure and no-memory texts below are
  // for failures of this call, never a replacement for an earlier one.
  if (status.code < 0) return status.code;
  if (length == -1) {
    int16_t prefix;
    ReadBE16(prefix);
    if (status.code < 0) {
      return SetError(&status, ZR_ERR_READ,
                      "Error reading string lengthin ReadString() for object %s", name.Get());
    }
    // Going through uint16_t turns a prefix of bytes 0x80 0x00 into 32768 instead of the negative
    // int16_t value.
    length = static_cast<uint16_t>(prefix);
  }
  char* text = nullptr;
  // A length out of range leaves `text` null and so takes the no-memory path.
  if (length >= 0 && length <= 0xFFFF) {
    text = new (std::nothrow) char[static_cast<size_t>(length) + 1];
  }
  if (text == nullptr) {
    return SetError(&status, ZR_ERR_NO_MEMORY,
                    "Error allocating buffer space in call to ReadString() for object %s",
                    name.Get());
  }
  std::memset(text, 0, static_cast<size_t>(length) + 1);
  // A short read still returns 0; `target` then holds only the bytes that arrived.
  int32_t got = ReadBytes(text, length);
  text[got] = '\0';
  target.Assign(text);
  delete[] text;
  return 0;
}

int32_t ZRStorage::PeekInput(const unsigned char** data) {
  if (buffer == nullptr) return 0;
  // On failure *data is left as it was; callers must go by the returned count.
  if (readIndex >= readLimit && RefillBuffer(filePosition) < 0) return 0;
  *data = buffer + readIndex;
  return readLimit - readIndex;
}

// No bounds check: count must not exceed what the last PeekInput returned.
void ZRStorage::TakeInput(int32_t count) { readIndex += count; }

int32_t ZRStorage::OutputRoom(unsigned char** data) {
  if (buffer == nullptr || status.code < 0) return 0;
  if (writeIndex >= bufferSize && FlushOutput() < 0) return 0;
  *data = buffer + writeIndex;
  return bufferSize - writeIndex;
}

int ZRStorage::PutOutput(int32_t count) {
  // Only advances the write index; the bytes reach the object and the CRC register when they are
  // flushed.
  writeIndex += count;
  return status.code;
}

int ZRStorage::WriteRun(const unsigned char* data, int32_t count) {
  WriteBytes(data, count);
  return status.code;
}

uint32_t ZRStorage::TakeCrc() {
  // The flush folds the pending bytes into the register before the register is read; the register
  // is read only while a CRC is running.
  if (buffer != nullptr && crcActive == 1) FlushOutput();
  crcActive = 0;
  return crc;
}

void ZRStorage::UpdateCrc(int32_t count) {
  // Folds bytes from index 0, which is where pending output starts.
  crc = ZRUpdateCrc(crc, buffer, count);
}

// Whether the storage is open is judged by its buffer alone, so the destructor closes it only when
// this guard opened it.
ZRReadGuard::ZRReadGuard(ZRStorage* s) : storage(s), wasOpen(s->buffer != nullptr) {
  if (!wasOpen) storage->Open();
}

ZRReadGuard::~ZRReadGuard() {
  if (!wasOpen) storage->Close();
}

ZRWriteGuard::ZRWriteGuard(ZRStorage* s) : storage(s), wasOpen(s->buffer != nullptr) {
  if (!wasOpen) storage->Create(-1);
}

ZRWriteGuard::~ZRWriteGuard() {
  if (!wasOpen) storage->Close();
}

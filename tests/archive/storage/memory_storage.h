// An in-memory storage for tests: the object is a std::string, and reads,
// writes and seeks can be made to fail on demand, which a real disk cannot.
#ifndef VSFX_TESTS_ARCHIVE_STORAGE_MEMORY_STORAGE_H_
#define VSFX_TESTS_ARCHIVE_STORAGE_MEMORY_STORAGE_H_

#include <cstring>
#include <string>

#include "archive/storage/storage.h"

// Runs the ZRStorage buffer over the string data. filePosition is the offset in data just past the
// bytes held in the buffer when reading, and the offset where pending bytes land when writing.
class MemoryStorage : public ZRStorage {
 public:
  explicit MemoryStorage(std::string contents = std::string(), int32_t bufferSize = 4096)
      : ZRStorage("memory", bufferSize, 7, ZR_CASE_SENSITIVE), data(std::move(contents)) {}

  int Open() override {
    int result = ZRStorage::Open();
    // Size is taken from data after the base Open, so it counts the bytes the object was given.
    size = static_cast<int32_t>(data.size());
    return result;
  }
  int Create(int32_t hint) override {
    // The hint is recorded before the base Create, and data is emptied so that writing starts from
    // nothing.
    sizeHint = hint;
    int result = ZRStorage::Create(hint);
    data.clear();
    return result;
  }
  int Close() override {
    // Pending bytes are flushed only while a buffer exists; then size takes the length written.
    if (buffer != nullptr) FlushOutput();
    size = static_cast<int32_t>(data.size());
    return ZRStorage::Close();
  }
  int32_t RefillBuffer(int32_t position) override {
    // An earlier failure returns its code without counting a refill.
    if (status.code < 0) return status.code;
    ++refills;
    // Each refill at or past failReadAt fails with a read error.
    if (failReadAt >= 0 && position >= failReadAt) {
      return SetError(&status, ZR_ERR_READ, "Read failure on %s.  errno = %d", name.Get(), 5);
    }
    filePosition = position;
    if (static_cast<size_t>(position) >= data.size()) return ZR_END_OF_DATA;
    // With 5000 bytes and position 4096, n is 904, so readLimit becomes 904 and filePosition
    // becomes 5000.
    int32_t n = static_cast<int32_t>(data.size()) - position;
    if (n > bufferSize) n = bufferSize;
    std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
    if (crcActive) UpdateCrc(n);
    filePosition += n;
    readLimit = n;
    readIndex = 0;
    return Heartbeat() < 0 ? status.code : n;
  }
  int FlushOutput() override {
    if (status.code < 0) return status.code;
    if (writeIndex != 0) {
      // With failWriteAfter 20 and a 16-byte buffer, the second flush (16 plus 16 is 32) fails,
      // and nothing of it is copied.
      if (failWriteAfter >= 0 && filePosition + writeIndex > failWriteAfter) {
        return SetError(&status, ZR_ERR_WRITE, "Write failure on %s.  result = %d, errno = %d",
                        name.Get(), -1, 28);
      }
      if (crcActive) UpdateCrc(writeIndex);
      // data grows only when a write passes its end; after a Seek, writes may overwrite bytes in
      // the middle.
      if (data.size() < static_cast<size_t>(filePosition + writeIndex)) {
        data.resize(static_cast<size_t>(filePosition + writeIndex));
      }
      std::memcpy(&data[static_cast<size_t>(filePosition)], buffer,
                  static_cast<size_t>(writeIndex));
      filePosition += writeIndex;
      writeIndex = 0;
    }
    // The read window is cleared because the buffer no longer holds file bytes.
    readIndex = readLimit = 0;
    return Heartbeat();
  }
  int Seek(int32_t position) override {
    // Pending bytes are flushed first so they land at the old position.
    FlushOutput();
    if (status.code < 0) return status.code;
    // Only a move to a different position is counted.
    if (position != filePosition) ++seeks;
    filePosition = position;
    readIndex = readLimit = 0;
    return 0;
  }
  // Renaming, backup and delete succeed without doing anything, and Clone gives no copy.
  int Rename(const char*, int) override { return 0; }
  int RevertName(int) override { return 0; }
  int MakeBackup(int) override { return 0; }
  int Delete() override { return 0; }
  ZRStorage* Clone(const char*, int) const override { return nullptr; }

  std::string data;
  int32_t failReadAt = -1;      // refills from this position on fail
  int32_t failWriteAfter = -1;  // flushes that would pass this size fail
  int32_t sizeHint = 0;         // what the last Create was given
  // Counts refills that pass the status check, failed ones included.
  int refills = 0;
  int seeks = 0;
};

#endif  // VSFX_TESTS_ARCHIVE_STORAGE_MEMORY_STORAGE_H_

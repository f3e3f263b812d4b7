/*
 * The builder's storages over the library's buffer fields: reads fill `buffer` through
 * RefillBuffer at a position and end with `filePosition` just past the bytes buffered, while
 * writes gather bytes up to `writeIndex` and land them at `filePosition` in FlushOutput. Every
 * method that checks `status.code` returns that code once it is negative, so one failure stops all
 * later reads and writes of that storage. When `crcActive` is set, the CRC register runs over each
 * byte read or written. TargetStorage records each file it creates in a shared TargetFiles, whose
 * RemoveCreated later takes back exactly those files.
 */
#include "builder/storages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "builder/cli.h"
#include "platform/platform.h"

namespace builder {

// The buffered bytes are flushed first so that they land at the old position; emptying the read
// window then makes the next read refill from the new position.
int ObjectStorage::SeekLogical(int32_t position) {
  FlushOutput();
  if (status.code < 0) return status.code;
  if (position < 0) return SetError(&status, ZR_ERR_SEEK, "Seek failure on %s", name.Get());
  filePosition = position;
  readIndex = readLimit = 0;
  return 0;
}

// --- MemoryStorage -------------------------------------------------------

MemoryStorage::MemoryStorage(const char* nameText)
    : ObjectStorage(nameText, ZR_STORAGE_BUFFER_SIZE, kMemoryKind, ZR_CASE_SENSITIVE) {}

// `size` is read from `data` after the base Open, so a read sees everything written before it.
int MemoryStorage::Open() {
  int result = ZRStorage::Open();
  size = static_cast<int32_t>(data.size());
  return result;
}

int MemoryStorage::Create(int32_t sizeHint) {
  int result = ZRStorage::Create(sizeHint);
  data.clear();
  return result;
}

// `buffer` is null unless Open or Create ran, so there is nothing to flush then; `size` becomes
// the length of `data`, which covers writes made past the old end.
int MemoryStorage::Close() {
  if (buffer != nullptr) FlushOutput();
  size = static_cast<int32_t>(data.size());
  return ZRStorage::Close();
}

// Copies at most one buffer's worth from `position`. With 10000 bytes held and a 4096-byte buffer,
// position 8192 copies 1808 bytes and `filePosition` ends at 10000; position 10000 or beyond gives
// ZR_END_OF_DATA with an empty window.
int32_t MemoryStorage::RefillBuffer(int32_t position) {
  if (status.code < 0) return status.code;
  if (buffer == nullptr) return ZR_END_OF_DATA;
  filePosition = position;
  readIndex = readLimit = 0;
  if (position < 0 || static_cast<size_t>(position) >= data.size()) return ZR_END_OF_DATA;
  size_t n = data.size() - static_cast<size_t>(position);
  if (n > static_cast<size_t>(bufferSize)) n = static_cast<size_t>(bufferSize);
  std::memcpy(buffer, data.data() + position, n);
  if (crcActive) UpdateCrc(static_cast<int32_t>(n));
  filePosition += static_cast<int32_t>(n);
  readLimit = static_cast<int32_t>(n);
  return static_cast<int32_t>(n);
}

// Lands the buffer at `filePosition`, overwriting bytes already held and growing `data` when the
// write runs past its end. Positions are int32_t, so the image is capped at INT32_MAX bytes.
int MemoryStorage::FlushOutput() {
  if (status.code < 0) return status.code;
  if (writeIndex != 0) {
    if (crcActive) UpdateCrc(writeIndex);
    size_t end = static_cast<size_t>(filePosition) + static_cast<size_t>(writeIndex);
    if (end > static_cast<size_t>(INT32_MAX)) {
      return SetError(&status, ZR_ERR_WRITE, "%s would pass 2 GiB", name.Get());
    }
    // Growing fills any gap between the old end and `filePosition` with zero bytes; the memcpy
    // below then overwrites the written range.
    if (data.size() < end) {
      try {
        data.resize(end);
      } catch (const std::bad_alloc&) {
        return SetError(&status, ZR_ERR_NO_MEMORY, "not enough memory for %s (%ld bytes)",
                        name.Get(), static_cast<long>(end));
      }
    }
    std::memcpy(data.data() + filePosition, buffer, static_cast<size_t>(writeIndex));
    filePosition += writeIndex;
    writeIndex = 0;
  }
  // The read window is dropped so that a read after a write refills from `data`.
  readIndex = readLimit = 0;
  return 0;
}

int MemoryStorage::Seek(int32_t position) { return SeekLogical(position); }

// --- SourceStorage -----------------------------------------------------------

SourceStorage::SourceStorage(const std::string& path, const char* memberName,
                             const ZRDateTime& time, uint16_t attributeFlags)
    : ObjectStorage(memberName, ZR_STORAGE_BUFFER_SIZE, kSourceKind, ZR_CASE_SENSITIVE),
      path_(path),
      time_(time),
      attributeFlags_(attributeFlags) {}

// Closes the handle only when Close has not already done it.
SourceStorage::~SourceStorage() {
  if (handle_ >= 0) platform::Close(handle_);
}

// An existing handle is kept, so a second Open does not open the file again. The length is
// measured on the open handle, and the member's time and attributes come from the constructor,
// never from the disk.
int SourceStorage::Open() {
  if (status.code < 0) return status.code;
  if (handle_ < 0) handle_ = platform::Open(path_.c_str(), platform::kOpenRegularFile);
  if (handle_ < 0) {
    return SetError(&status, ZR_ERR_OPEN, "cannot open %s: %s", path_.c_str(),
                    InputFailure(platform::LastError()).c_str());
  }
  if (ZRStorage::Open() < 0) return status.code;
  int64_t length = platform::Length(handle_);
  // Positions are int32_t: a file of 2 GiB or more could not be addressed and is refused here.
  if (length < 0 || length > INT32_MAX) {
    return SetError(&status, ZR_ERR_READ, "%s is 2 GiB or more", path_.c_str());
  }
  size = static_cast<int32_t>(length);
  timeDate = time_;
  attributes.SetPacked(attributeFlags_);
  return 0;
}

int SourceStorage::Create(int32_t) {
  return SetError(&status, ZR_ERR_WRITE, "%s is a source and is never written", path_.c_str());
}

// `handle_` is set to -1 so that the destructor and a later Open see the file as closed.
int SourceStorage::Close() {
  if (handle_ >= 0) platform::Close(handle_);
  handle_ = -1;
  return ZRStorage::Close();
}

// Reads stop at the length Open measured, which fits a position: a file
// that grows meanwhile is read as it was, never past 2 GiB.
int32_t SourceStorage::RefillBuffer(int32_t position) {
  if (status.code < 0) return status.code;
  if (handle_ < 0 || buffer == nullptr) return ZR_END_OF_DATA;
  if (position < 0) return SetError(&status, ZR_ERR_SEEK, "Seek failure on %s", path_.c_str());
  // The file is moved only when the request leaves the current position, so sequential refills
  // read straight on; a `filePosition` of -1 left by a failed Seek forces the move.
  if (position != filePosition) {
    if (platform::Seek(handle_, position) != 0) {
      return SetError(&status, ZR_ERR_SEEK, "cannot seek in %s: %s", path_.c_str(),
                      std::strerror(platform::LastError()));
    }
    filePosition = position;
  }
  readIndex = readLimit = 0;
  // Counts from the length Open measured: with a size of 10000 and position 8000, at most 2000
  // bytes are asked for.
  const int64_t left = static_cast<int64_t>(size) - position;
  if (left <= 0) return ZR_END_OF_DATA;
  int64_t n = platform::Read(handle_, buffer, std::min<int64_t>(bufferSize, left));
  // A file that shrank after Open ends early here as end of data, not as a read error.
  if (n == 0) return ZR_END_OF_DATA;
  if (n < 0) {
    return SetError(&status, ZR_ERR_READ, "cannot read %s: %s", path_.c_str(),
                    std::strerror(platform::LastError()));
  }
  if (crcActive) UpdateCrc(static_cast<int32_t>(n));
  filePosition += static_cast<int32_t>(n);
  readLimit = static_cast<int32_t>(n);
  // As the library's file storage does: the monitor (the build's progress)
  // hears every buffer read.
  return Heartbeat() < 0 ? status.code : static_cast<int32_t>(n);
}

int SourceStorage::FlushOutput() {
  if (writeIndex == 0) return status.code;
  return SetError(&status, ZR_ERR_WRITE, "%s is a source and is never written", path_.c_str());
}

// `filePosition` is set to -1 before the move, so that when the move fails the next refill seeks
// again instead of trusting the old position.
int SourceStorage::Seek(int32_t position) {
  if (status.code < 0) return status.code;
  filePosition = -1;  // the next refill positions the file
  readIndex = readLimit = 0;
  if (platform::Seek(handle_, position) != 0) {
    return SetError(&status, ZR_ERR_SEEK, "cannot seek in %s: %s", path_.c_str(),
                    std::strerror(platform::LastError()));
  }
  filePosition = position;
  return 0;
}

// --- SliceStorage -------------------------------------------------------------

SliceStorage::SliceStorage(const char* nameText, int handle, int64_t base, int32_t length)
    : ObjectStorage(nameText, ZR_STORAGE_BUFFER_SIZE, kSliceKind, ZR_CASE_SENSITIVE),
      handle_(handle),
      base_(base),
      length_(length) {}

// The size is the slice length, whatever the length of the file behind it.
int SliceStorage::Open() {
  int result = ZRStorage::Open();
  size = length_;
  return result;
}

int SliceStorage::Create(int32_t) {
  return SetError(&status, ZR_ERR_WRITE, "%s is read-only", name.Get());
}

// Seeks on every refill because the handle is shared with the caller, who may have moved it. A
// short read fails the storage: the slice's bytes must all be there.
int32_t SliceStorage::RefillBuffer(int32_t position) {
  if (status.code < 0) return status.code;
  if (buffer == nullptr) return ZR_END_OF_DATA;
  filePosition = position;
  readIndex = readLimit = 0;
  if (position < 0 || position >= length_) return ZR_END_OF_DATA;
  int32_t want = length_ - position;
  if (want > bufferSize) want = bufferSize;
  if (platform::Seek(handle_, base_ + position) != 0) {
    return SetError(&status, ZR_ERR_SEEK, "cannot seek in %s: %s", name.Get(),
                    std::strerror(platform::LastError()));
  }
  int64_t n = platform::Read(handle_, buffer, want);
  if (n != want) {
    return SetError(&status, ZR_ERR_READ, "Read failure on %s (file cut short)", name.Get());
  }
  if (crcActive) UpdateCrc(want);
  filePosition += want;
  readLimit = want;
  return want;
}

int SliceStorage::FlushOutput() {
  if (writeIndex == 0) return status.code;
  return SetError(&status, ZR_ERR_WRITE, "%s is read-only", name.Get());
}

// Only the logical position changes; the refill moves the handle.
int SliceStorage::Seek(int32_t position) {
  if (status.code < 0) return status.code;
  filePosition = position;
  readIndex = readLimit = 0;
  return 0;
}

// --- OutputSliceStorage ------------------------------------------------------

OutputSliceStorage::OutputSliceStorage(const char* nameText, int handle, int64_t base,
                                       int64_t limit)
    : ObjectStorage(nameText, ZR_STORAGE_BUFFER_SIZE, kSliceKind, ZR_CASE_SENSITIVE),
      handle_(handle),
      base_(base),
      limit_(limit) {}

int OutputSliceStorage::Open() {
  return SetError(&status, ZR_ERR_OPEN, "%s is written, never read", name.Get());
}

// Starts over at `base`: the furthest point written, the handle's position and the limit flag are
// all reset.
int OutputSliceStorage::Create(int32_t sizeHint) {
  int result = ZRStorage::Create(sizeHint);
  end_ = 0;
  handlePosition_ = -1;
  pastLimit = false;
  return result;
}

// `size` is the furthest position written, not the last one, since a seek back may have rewritten
// earlier bytes.
int OutputSliceStorage::Close() {
  if (buffer != nullptr) FlushOutput();
  size = end_;
  return ZRStorage::Close();
}

// The limit is checked before the CRC or the file is touched, so a refused write leaves both
// alone. With base 1000, filePosition 500, 100 bytes buffered and limit 1550, the write would end
// at 1600 and fails with `pastLimit` set.
int OutputSliceStorage::FlushOutput() {
  if (status.code < 0) return status.code;
  if (writeIndex != 0) {
    int64_t at = base_ + filePosition;
    if (at + writeIndex > limit_ ||
        static_cast<int64_t>(filePosition) + writeIndex > INT32_MAX) {
      pastLimit = true;
      return SetError(&status, ZR_ERR_WRITE, "%s would pass the size limit", name.Get());
    }
    if (crcActive) UpdateCrc(writeIndex);
    // Back-to-back flushes leave the handle where the next write goes, so the seek is skipped.
    if (at != handlePosition_ && platform::Seek(handle_, at) != 0) {
      return SetError(&status, ZR_ERR_SEEK, "cannot seek in %s: %s", name.Get(),
                      std::strerror(platform::LastError()));
    }
    // The handle's position is unknown until the write succeeds, since a failed or partial write
    // moves it by an unknown amount.
    handlePosition_ = -1;
    if (platform::Write(handle_, buffer, writeIndex) != writeIndex) {
      return SetError(&status, ZR_ERR_WRITE, "cannot write %s: %s", name.Get(),
                      std::strerror(platform::LastError()));
    }
    handlePosition_ = at + writeIndex;
    filePosition += writeIndex;
    if (filePosition > end_) end_ = filePosition;
    writeIndex = 0;
  }
  readIndex = readLimit = 0;
  return 0;
}

int OutputSliceStorage::Seek(int32_t position) { return SeekLogical(position); }

// --- SinkStorage ---------------------------------------------------------------

SinkStorage::SinkStorage()
    : ObjectStorage("", ZR_STORAGE_BUFFER_SIZE, kSinkKind, ZR_CASE_SENSITIVE) {}

// Drops the bytes but counts them and runs the CRC over them, so `filePosition` tracks the length
// an extraction would write.
int SinkStorage::FlushOutput() {
  if (status.code < 0) return status.code;
  if (static_cast<int64_t>(filePosition) + writeIndex > INT32_MAX) {
    return SetError(&status, ZR_ERR_WRITE, "%s would pass 2 GiB", name.Get());
  }
  if (crcActive) UpdateCrc(writeIndex);
  filePosition += writeIndex;
  writeIndex = 0;
  readIndex = readLimit = 0;
  return 0;
}

// The position is taken even when the flush fails; the returned code reports that failure.
int SinkStorage::Seek(int32_t position) {
  FlushOutput();
  filePosition = position;
  return status.code;
}

int SinkStorage::Close() {
  if (buffer != nullptr) FlushOutput();
  size = filePosition;
  return ZRStorage::Close();
}

// The copy takes only the name; allocation failure yields null.
ZRStorage* SinkStorage::Clone(const char* nameText, int kindCode) const {
  if (kindCode != -1 && kindCode != ZR_STORAGE_FILE) return nullptr;
  SinkStorage* copy = new (std::nothrow) SinkStorage;
  if (copy == nullptr) return nullptr;
  copy->name.Assign(nameText);
  return copy;
}

// --- TargetStorage ---------------------------------------------------------------

std::vector<std::string> TargetFiles::RemoveCreated() {
  std::vector<std::string> left;
  for (const std::string& path : created_) {
    // Attributes are cleared first so that a file created read-only can still be unlinked.
    platform::SetAttributes(path.c_str(), 0);
    if (platform::Unlink(path.c_str()) != 0) left.push_back(path);
  }
  created_.clear();
  return left;
}

TargetStorage::TargetStorage(const char* memberName, TargetFiles* files)
    : ZRFileStorage(memberName), files_(files) {}

// `path_` is empty only before the first successful Create; once the file is claimed, later
// Creates go straight to the disk storage on that path.
int TargetStorage::Create(int32_t sizeHint) {
  if (path_.empty()) {
    // Claimed exclusively first: the disk storage itself would empty a
    // file that appeared since the caller looked. Missing folders are made
    // as the disk storage would make them.
    std::string path = files_->PathOf(name.Get());
    // From here on the storage's name is the target path, which the disk storage's Create opens.
    name.Assign(path.c_str());
    int handle = platform::Open(path.c_str(), platform::kCreateExclusive);
    // The parent folders are made only when the create failed with ENOENT, and then the exclusive
    // create is tried once more.
    if (handle < 0 && platform::LastError() == ENOENT && MakeParentDirectories()) {
      handle = platform::Open(path.c_str(), platform::kCreateExclusive);
    }
    if (handle < 0) {
      return SetError(&status, ZR_ERR_OPEN, "File creation failure.  %s: %s", path.c_str(),
                      std::strerror(platform::LastError()));
    }
    // The claimed file is closed at once; the disk storage's Create reopens it, now that it exists
    // and is this storage's own.
    platform::Close(handle);
    path_ = path;
    // Recorded only once the file exists, so RemoveCreated never touches a file that stood there
    // before.
    files_->Add(path);
  }
  return ZRFileStorage::Create(sizeHint);
}

// Clones share `files_`, so every member file created lands in one list.
ZRStorage* TargetStorage::Clone(const char* nameText, int kindCode) const {
  if (kindCode != -1 && kindCode != ZR_STORAGE_FILE) return nullptr;
  return new (std::nothrow) TargetStorage(nameText, files_);
}

}  // namespace builder

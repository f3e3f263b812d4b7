#include "archive/storage/file_storage.h"

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "archive/storage/folders.h"
#include "platform/platform.h"

namespace {

// Objects of 2 GiB or more are beyond the library's positions: their size
// is taken as the largest position.
int32_t ClampedSize(int64_t length) {
  return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

// The platform's counts are 64-bit; a storage moves at most a block per
// call, and a call never reports more than it was asked for.
int32_t ReadInto(int handle, void* to, int32_t count) {
  return static_cast<int32_t>(platform::Read(handle, to, count));
}
int32_t WriteOut(int handle, const void* from, int32_t count) {
  return static_cast<int32_t>(platform::Write(handle, from, count));
}

bool HasSeparator(const char* name) {
  return std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr;
}

// Attribute flags of the library and the platform's bits, pairwise.
struct AttributeBit {
  int flag;
  unsigned bit;
};
const AttributeBit kAttributeBits[] = {
    {ZR_ATTR_READ_ONLY, platform::kAttrReadOnly},
    {ZR_ATTR_SYSTEM, platform::kAttrSystem},
    {ZR_ATTR_HIDDEN, platform::kAttrHidden},
    {ZR_ATTR_ARCHIVE, platform::kAttrArchive},
};

}  // namespace

ZRFileStorage::ZRFileStorage(const char* nameText, int32_t bufferSizeArg, int caseMode)
    : ZRStorage(nameText, bufferSizeArg, ZR_STORAGE_FILE, caseMode) {}

ZRFileStorage::~ZRFileStorage() {
  if (handle != -1) Close();
  delete[] block;
}

int ZRFileStorage::Open() {
  if (status.code < 0) return status.code;
  handle = platform::Open(name.Get(), platform::kOpenReadWrite);
  // A file that may only be read (its own permission, or a read-only file
  // system) still opens for reading.
  if (handle < 0 && (platform::LastError() == EACCES || platform::LastError() == EROFS)) {
    handle = platform::Open(name.Get(), platform::kOpenReadOnly);
  }
  if (handle < 0) {
    handle = -1;
    return SetError(&status, ZR_ERR_OPEN, "File open failure.  Open of %s returned errno = %d",
                    name.Get(), platform::LastError());
  }
  ZRStorage::Open();
  blockLength = 0;
  blockWriting = blockLent = false;
  handlePosition = 0;
  platform::FileInfo info;
  if (platform::Stat(name.Get(), &info) != 0) {
    return SetError(&status, ZR_ERR_OPEN,
                    "Couldn't get time, date, and size information for %s.  errno = %d.",
                    name.Get(), platform::LastError());
  }
  size = ClampedSize(info.size);
  platform::Calendar local;
  if (platform::LocalCalendar(info.modified, &local)) {
    timeDate.FromCalendar(local);
  } else {
    timeDate.Clear();
  }
  ReadDiskAttributes();
  return status.code < 0 ? status.code : 0;
}

int ZRFileStorage::Create(int32_t sizeHint) {
  ZRStorage::Create(sizeHint);
  if (status.code < 0) return status.code;
  blockLength = 0;
  blockWriting = blockLent = false;
  handlePosition = 0;
  int error = 0;
  if (name.Get()[0] != '\0') {
    handle = platform::Open(name.Get(), platform::kCreateTruncate);
    if (handle < 0) {
      error = platform::LastError();
      if (error == ENOENT && HasSeparator(name.Get()) && MakeParentDirectories()) {
        handle = platform::Open(name.Get(), platform::kCreateTruncate);
        if (handle < 0) error = platform::LastError();
      }
    }
  } else {
    for (int index = 0; index < 1000; ++index) {
      SetTempName(index);
      handle = platform::Open(name.Get(), platform::kCreateExclusive);
      if (handle >= 0) break;
      error = platform::LastError();
      if (error != EEXIST && error != EACCES) {
        SetError(&status, ZR_ERR_OPEN,
                 "Temporary file creation failure.  Open of %s returned errno = %d", name.Get(),
                 error);
        name.Assign("");
        handle = -1;
        return status.code;
      }
    }
    if (handle < 0) {
      SetError(&status, ZR_ERR_OPEN,
               "Temporary file creation failure.  Tried 1000 times to open %s (or a name "
               "something like that).",
               name.Get());
      name.Assign("");
      handle = -1;
      return status.code;
    }
  }
  if (handle < 0) {
    handle = -1;
    if (attributes.Get(ZR_ATTR_DIRECTORY)) return 0;  // a folder entry needs no file
    return SetError(&status, ZR_ERR_OPEN, "File creation failure.  Open of %s returned errno = %d",
                    name.Get(), error);
  }
  return 0;
}

void ZRFileStorage::StampTime() {
  // timeDate is local time as ZIP headers keep it; the standard-time bias
  // moves it to UTC. The stored value keeps the shifted reading.
  if (!timeDate.IsDosRepresentable()) return;
  int64_t utc = timeDate.ToSeconds() + static_cast<int64_t>(platform::StandardTimeBias()) * 60;
  ZRDateTime shifted = timeDate;
  if (!shifted.FromSeconds(utc)) return;
  timeDate = shifted;
  // The file gets the instant the packed MS-DOS words name: seconds even.
  if (!timeDate.IsDosRepresentable()) return;
  platform::SetFileTimeUtc(handle, timeDate.year, timeDate.month, timeDate.day, timeDate.hour,
                           timeDate.minute, timeDate.second & ~1);
}

int ZRFileStorage::Close() {
  if (handle == -1) return status.code;
  WriteEverything();
  int64_t length = platform::Length(handle);
  if (length >= 0) size = ClampedSize(length);
  bool stamp = stampOnClose == 1 && timeDate.year != 0;
  // The time, then the attributes, go on through the open handle: the
  // file is not opened again by name, and a read-only bit applied last
  // refuses nothing that is still to be done. Should the handle refuse
  // the attributes, they are set by name once it is closed.
  bool attributesLeft = false;
  if (stampOnClose == 1 && fixedTimeUtc != kNoFixedTime) {
    platform::SetAllFileTimes(handle, fixedTimeUtc);
  } else if (stamp) {
    StampTime();
  }
  if (stamp) attributesLeft = platform::SetHandleAttributes(handle, DiskAttributeBits()) != 0;
  platform::Close(handle);
  handle = -1;
  delete[] block;
  block = nullptr;
  blockCapacity = blockLength = 0;
  ZRStorage::Close();
  if (attributesLeft) platform::SetAttributes(name.Get(), DiskAttributeBits());
  return status.code;
}

bool ZRFileStorage::MakeBlock(int32_t capacity) {
  if (block == nullptr && handle >= 0) {
    block = new (std::nothrow) unsigned char[static_cast<size_t>(capacity)];
    blockCapacity = block != nullptr ? capacity : 0;
    blockLength = 0;
  }
  return block != nullptr;
}

void ZRFileStorage::StartWriting() {
  // Read-ahead bytes may be overwritten from here on: they go.
  if (!blockWriting) blockLength = 0;
  blockWriting = true;
}

int ZRFileStorage::MoveHandle(int32_t position) {
  if (position == handlePosition) return 0;
  if (platform::Seek(handle, position) != 0) {
    handlePosition = -1;
    return SetError(&status, ZR_ERR_SEEK, "Seek failure on %s.  errno = %d", name.Get(),
                    platform::LastError());
  }
  handlePosition = position;
  return 0;
}

int32_t ZRFileStorage::LoadBlock(int32_t position) {
  blockWriting = false;
  blockLength = 0;
  if (MoveHandle(position) < 0) return status.code;
  // Positions end below 2 GiB; what lies beyond is not read.
  int32_t want = blockCapacity;
  if (INT32_MAX - position < want) want = INT32_MAX - position;
  if (want <= 0) return ZR_END_OF_DATA;
  int32_t n = ReadInto(handle, block, want);
  if (n < 0) {
    handlePosition = -1;
    return SetError(&status, ZR_ERR_READ, "Read failure on %s.  errno = %d", name.Get(),
                    platform::LastError());
  }
  handlePosition = position + static_cast<int32_t>(n);
  if (n == 0) return ZR_END_OF_DATA;
  blockStart = position;
  blockLength = static_cast<int32_t>(n);
  return blockLength;
}

int ZRFileStorage::WriteBlock() {
  if (status.code < 0) return status.code;
  if (!blockWriting || blockLength == 0) return 0;
  if (MoveHandle(blockStart) < 0) return status.code;
  int32_t n = WriteOut(handle, block, blockLength);
  if (n != blockLength) {
    handlePosition = -1;
    return SetError(&status, ZR_ERR_WRITE, "Write failure on %s.  result = %d, errno = %d",
                    name.Get(), static_cast<int>(n), platform::LastError());
  }
  handlePosition = blockStart + blockLength;
  blockStart += blockLength;
  blockLength = 0;
  return 0;
}

int ZRFileStorage::WriteEverything() {
  FlushOutput();
  return WriteBlock();
}

int32_t ZRFileStorage::RefillBuffer(int32_t position) {
  if (status.code < 0) return status.code;
  if (handle < 0 || buffer == nullptr) return ZR_END_OF_DATA;
  if (WriteBlock() < 0) return status.code;
  int32_t n;
  if (MakeBlock(kReadAheadSize)) {
    bool inBlock = !blockWriting && position >= blockStart && position < blockStart + blockLength;
    if (!inBlock) {
      int32_t loaded = LoadBlock(position);
      if (loaded == ZR_END_OF_DATA) filePosition = position;
      if (loaded < 0) return loaded;
    }
    n = blockStart + blockLength - position;
    if (n > bufferSize) n = bufferSize;
    std::memcpy(buffer, block + (position - blockStart), static_cast<size_t>(n));
  } else {
    // Without memory for the block, one system read per buffer.
    if (MoveHandle(position) < 0) return status.code;
    int32_t want = bufferSize;
    if (INT32_MAX - position < want) want = INT32_MAX - position;
    if (want <= 0) return ZR_END_OF_DATA;
    int32_t got = ReadInto(handle, buffer, want);
    if (got < 0) {
      handlePosition = -1;
      return SetError(&status, ZR_ERR_READ, "Read failure on %s.  errno = %d", name.Get(),
                      platform::LastError());
    }
    handlePosition = position + static_cast<int32_t>(got);
    if (got == 0) {
      filePosition = position;
      return ZR_END_OF_DATA;
    }
    n = static_cast<int32_t>(got);
  }
  if (crcActive) UpdateCrc(n);
  filePosition = position + n;
  readLimit = n;
  readIndex = 0;
  return Heartbeat() < 0 ? status.code : n;
}

int32_t ZRFileStorage::PeekInput(const unsigned char** data) {
  if (readIndex < readLimit || handle < 0 || buffer == nullptr || status.code < 0 ||
      !MakeBlock(kReadAheadSize)) {
    return ZRStorage::PeekInput(data);
  }
  if (WriteBlock() < 0) return 0;
  bool inBlock =
      !blockWriting && filePosition >= blockStart && filePosition < blockStart + blockLength;
  if (!inBlock && LoadBlock(filePosition) < 0) return 0;
  *data = block + (filePosition - blockStart);
  return blockStart + blockLength - filePosition;
}

void ZRFileStorage::TakeInput(int32_t count) {
  if (readIndex < readLimit || block == nullptr || blockWriting) {
    ZRStorage::TakeInput(count);
    return;
  }
  // Bytes lent from the block: the buffer stays empty and the position
  // moves on, so that Tell and the monitor see them taken.
  if (crcActive) crc = ZRUpdateCrc(crc, block + (filePosition - blockStart), count);
  filePosition += count;
  readIndex = readLimit = 0;
  Heartbeat();
}

int32_t ZRFileStorage::OutputRoom(unsigned char** data) {
  blockLent = false;
  // Bytes already in the buffer go first, through the buffer.
  if (writeIndex != 0 || handle < 0 || buffer == nullptr || status.code < 0 ||
      !MakeBlock(kWriteBehindSize)) {
    return ZRStorage::OutputRoom(data);
  }
  StartWriting();
  if (blockLength == blockCapacity && WriteBlock() < 0) return 0;
  if (blockLength == 0) blockStart = filePosition;
  blockLent = true;
  *data = block + blockLength;
  return blockCapacity - blockLength;
}

int ZRFileStorage::PutOutput(int32_t count) {
  if (!blockLent) return ZRStorage::PutOutput(count);
  if (crcActive) crc = ZRUpdateCrc(crc, block + blockLength, count);
  blockLength += count;
  filePosition += count;
  readIndex = readLimit = 0;
  return Heartbeat();
}

int ZRFileStorage::WriteRun(const unsigned char* data, int32_t count) {
  if (writeIndex != 0 || handle < 0 || buffer == nullptr || status.code < 0 || count <= 0) {
    return ZRStorage::WriteRun(data, count);
  }
  blockLent = false;
  StartWriting();
  if (WriteBlock() < 0 || MoveHandle(filePosition) < 0) return status.code;
  if (crcActive) crc = ZRUpdateCrc(crc, data, count);
  int32_t n = WriteOut(handle, data, count);
  if (n != count) {
    handlePosition = -1;
    return SetError(&status, ZR_ERR_WRITE, "Write failure on %s.  result = %d, errno = %d",
                    name.Get(), static_cast<int>(n), platform::LastError());
  }
  filePosition += count;
  handlePosition = filePosition;
  readIndex = readLimit = 0;
  return Heartbeat();
}

int ZRFileStorage::FlushOutput() {
  if (status.code < 0) return status.code;
  blockLent = false;
  if (writeIndex != 0) {
    if (crcActive) UpdateCrc(writeIndex);
    StartWriting();
    if (writeIndex == bufferSize && MakeBlock(kWriteBehindSize)) {
      // A full buffer joins the block.
      if (blockLength + writeIndex > blockCapacity && WriteBlock() < 0) return status.code;
      if (blockLength == 0) blockStart = filePosition;
      std::memcpy(block + blockLength, buffer, static_cast<size_t>(writeIndex));
      blockLength += writeIndex;
      filePosition += writeIndex;
      writeIndex = 0;
      if (blockLength == blockCapacity && WriteBlock() < 0) return status.code;
    } else {
      if (WriteBlock() < 0 || MoveHandle(filePosition) < 0) return status.code;
      int32_t n = WriteOut(handle, buffer, writeIndex);
      if (n != writeIndex) {
        handlePosition = -1;
        return SetError(&status, ZR_ERR_WRITE, "Write failure on %s.  result = %d, errno = %d",
                        name.Get(), static_cast<int>(n), platform::LastError());
      }
      filePosition += writeIndex;
      handlePosition = filePosition;
      writeIndex = 0;
    }
  } else if (WriteBlock() < 0) {
    return status.code;
  }
  readIndex = 0;
  readLimit = 0;
  return Heartbeat();
}

int ZRFileStorage::Seek(int32_t position) {
  WriteEverything();
  if (status.code < 0) return status.code;
  blockLent = false;
  bool inBlock = !blockWriting && blockLength > 0 && position >= blockStart &&
                 position <= blockStart + blockLength;
  if (!inBlock) {
    blockLength = 0;
    blockWriting = false;
    if (MoveHandle(position) < 0) return status.code;
  }
  filePosition = position;
  readIndex = readLimit = 0;
  return 0;
}

ZRStorage* ZRFileStorage::Clone(const char* nameText, int kindCode) const {
  if (kindCode != -1 && kindCode != ZR_STORAGE_FILE) return nullptr;
  return new (std::nothrow) ZRFileStorage(nameText, ZR_STORAGE_BUFFER_SIZE, ZR_CASE_INSENSITIVE);
}

void ZRFileStorage::SetTempName(int index) {
  char text[16];
  std::snprintf(text, sizeof text, "~zr~%03d.tmp", index);
  name.Assign(text);
}

int ZRFileStorage::MakeParentDirectories() {
  const char* full = name.Get();
  size_t length = std::strlen(full);
  if (length == 0) return 0;
  // Leading separators name the root (or a network share's start), which
  // exists; the first folder to make follows them. A folder that cannot
  // be made because something stands there, or access is denied, is left
  // for the open that follows to judge.
  int error = ZRMakeFolders(full, nullptr, nullptr);
  if (error != 0 && error != EEXIST && error != EACCES) return 0;
  // A name that ends with a separator names no file.
  return full[length - 1] == '/' || full[length - 1] == '\\' ? 0 : 1;
}

int ZRFileStorage::ReadDiskAttributes() {
  unsigned bits;
  if (platform::GetAttributes(name.Get(), &bits) != 0) return ZR_ERR_OPEN;
  attributes.Set(ZR_ATTR_NO_ATTRIBUTES, false);
  for (const AttributeBit& a : kAttributeBits) attributes.Set(a.flag, (bits & a.bit) != 0);
  return 0;
}

unsigned ZRFileStorage::DiskAttributeBits() const {
  unsigned bits = 0;
  if (!attributes.Get(ZR_ATTR_NO_ATTRIBUTES)) {
    for (const AttributeBit& a : kAttributeBits) {
      if (attributes.Get(a.flag)) bits |= a.bit;
    }
  }
  return bits;
}

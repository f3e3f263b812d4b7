// The storages the builder hands to the archive library, besides its disk
// file storage: an image held in memory, a read-only source file whose
// member name differs from its path, a slice of an open package file to read
// or to write, a sink
// that only counts (for testing images) and a target file created under a
// path of the builder's choosing.
#ifndef VSFX_BUILDER_STORAGES_H_
#define VSFX_BUILDER_STORAGES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/storage/file_storage.h"
#include "archive/storage/storage.h"

namespace builder {

// Storage kinds of the builder's own (the library's file kind is 1).
enum { kMemoryKind = 101, kSourceKind = 102, kSliceKind = 103, kSinkKind = 104 };

// The builder's storages are not files on disk of their own: renaming,
// backup and deletion have nothing to do, and none serves as a prototype
// unless it says so.
class ObjectStorage : public ZRStorage {
 public:
  using ZRStorage::ZRStorage;
  int Rename(const char*, int) override { return 0; }
  int RevertName(int) override { return 0; }
  int MakeBackup(int) override { return 0; }
  int Delete() override { return 0; }
  ZRStorage* Clone(const char*, int) const override { return nullptr; }

 protected:
  // A Seek for storages whose position is theirs alone (nothing to move in
  // the system): writes out what is buffered, then takes the position.
  int SeekLogical(int32_t position);
};

// A growable byte vector. Create empties it (keeping its capacity); reads
// see what was written. Memory that cannot be had fails the write with
// ZR_ERR_NO_MEMORY rather than throwing.
class MemoryStorage : public ObjectStorage {
 public:
  explicit MemoryStorage(const char* name);
  int Open() override;
  int Create(int32_t sizeHint = -1) override;
  int Close() override;
  int32_t RefillBuffer(int32_t position) override;
  int FlushOutput() override;
  int Seek(int32_t position) override;

  std::vector<unsigned char> data;
};

// A file read, never written: opened read-only by `path`, while `name` is
// the member name written into the ZIP records. The time and attributes the
// records get are the ones given here, not the disk's.
class SourceStorage : public ObjectStorage {
 public:
  SourceStorage(const std::string& path, const char* memberName, const ZRDateTime& time,
                uint16_t attributeFlags);
  ~SourceStorage() override;
  int Open() override;
  int Create(int32_t sizeHint = -1) override;
  int Close() override;
  int32_t RefillBuffer(int32_t position) override;
  int FlushOutput() override;
  int Seek(int32_t position) override;

 private:
  std::string path_;
  ZRDateTime time_;
  uint16_t attributeFlags_;
  int handle_ = -1;
};

// `length` bytes of an open file from `base` on, read-only, as an object of
// its own (positions count from `base`). The handle stays the caller's.
class SliceStorage : public ObjectStorage {
 public:
  SliceStorage(const char* name, int handle, int64_t base, int32_t length);
  int Open() override;
  int Create(int32_t sizeHint = -1) override;
  int32_t RefillBuffer(int32_t position) override;
  int FlushOutput() override;
  int Seek(int32_t position) override;

 private:
  int handle_;
  int64_t base_;
  int32_t length_;
};

// A region of an open file from `base` on, written and never read, as an
// object of its own: positions count from `base`. A write that would reach
// past `limit` (a file offset) fails and sets `pastLimit`. Create starts
// over at `base`; bytes an earlier attempt wrote further on stay in the
// file. After Close, `size` is the furthest position written. The handle
// stays the caller's, and where it points afterwards is unspecified.
class OutputSliceStorage : public ObjectStorage {
 public:
  OutputSliceStorage(const char* name, int handle, int64_t base, int64_t limit);
  int Open() override;
  int Create(int32_t sizeHint = -1) override;
  int Close() override;
  int32_t RefillBuffer(int32_t) override { return ZR_END_OF_DATA; }
  int FlushOutput() override;
  int Seek(int32_t position) override;

  bool pastLimit = false;

 private:
  int handle_;
  int64_t base_, limit_;
  int64_t handlePosition_ = -1;  // the file offset the handle is at, -1 unknown
  int32_t end_ = 0;
};

// Accepts and drops whatever is written; its CRC register still runs, so an
// extraction into it tests every member. As a toolkit's storage prototype
// it answers the ZIP reader's request for member storages, which asks for
// the file kind: each member then goes to a sink of its own instead of a
// file.
class SinkStorage : public ObjectStorage {
 public:
  SinkStorage();
  int32_t RefillBuffer(int32_t) override { return ZR_END_OF_DATA; }
  int FlushOutput() override;
  int Seek(int32_t position) override;
  int Close() override;
  // A sink for a request of any kind or of the file kind.
  ZRStorage* Clone(const char* name, int kind) const override;
};

// Where target storages put their members, and which files they created,
// so that a failed extraction removes exactly those and nothing that stood
// there before.
class TargetFiles {
 public:
  // `pathOf` gives the path a member goes to, from the member's name.
  explicit TargetFiles(std::function<std::string(const char* memberName)> pathOf)
      : pathOf_(std::move(pathOf)) {}

  std::string PathOf(const char* memberName) const { return pathOf_(memberName); }
  void Add(const std::string& path) { created_.push_back(path); }
  // Removes every file created (read-only ones too), in the order made,
  // and forgets them;
  // returns the paths that could not be removed.
  std::vector<std::string> RemoveCreated();

 private:
  std::function<std::string(const char*)> pathOf_;
  std::vector<std::string> created_;  // in the order created
};

// A disk file storage that keeps the member's name (which the extraction
// loop checks) until it is created, and then creates the path `files` gives
// for that name instead. It never writes over a file: Create fails when the
// path exists already, and a file it does create is added to `files`. As a
// toolkit's storage prototype it makes the ZIP reader's member storages:
// its clones share `files`.
class TargetStorage : public ZRFileStorage {
 public:
  TargetStorage(const char* memberName, TargetFiles* files);
  int Create(int32_t sizeHint = -1) override;
  ZRStorage* Clone(const char* name, int kind) const override;

 private:
  TargetFiles* files_;
  std::string path_;  // once created
};

}  // namespace builder

#endif  // VSFX_BUILDER_STORAGES_H_

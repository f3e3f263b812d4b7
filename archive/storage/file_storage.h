// ZRFileStorage: the storage kind for a file in the file system. It fills
// and drains the ZRStorage buffer through a platform file handle, reads a
// file's time and attributes on Open and applies them on Close after Create,
// claims temporary names, creates missing folders, and (file_renaming.cc)
// renames, backs up and deletes the file by name.
#ifndef VSFX_ARCHIVE_STORAGE_FILE_STORAGE_H_
#define VSFX_ARCHIVE_STORAGE_FILE_STORAGE_H_

#include <cstdint>

#include "archive/storage/storage.h"

class ZRFileStorage : public ZRStorage {
 public:
  // Every file storage of the program uses ZR_STORAGE_BUFFER_SIZE and
  // ZR_CASE_INSENSITIVE. The name is a path as the file system takes it.
  ZRFileStorage(const char* name, int32_t bufferSize = ZR_STORAGE_BUFFER_SIZE,
                int caseMode = ZR_CASE_INSENSITIVE);
  // Closes an open file first (with time stamping, as Close).
  ~ZRFileStorage() override;

  // Opens an existing file for reading and writing, or for reading only
  // when writing is refused; takes its size, time and attributes.
  int Open() override;
  // Creates or empties the named file, making missing folders; with an
  // empty name claims the first free "~zr~NNN.tmp" in the current folder.
  int Create(int32_t sizeHint = -1) override;
  // Flushes; after Create with a time stamp set, stamps the last-write time
  // (local time of `timeDate` moved to UTC by the standard-time bias) while
  // the file is open, then closes it and applies the attribute flags.
  // Closing twice is harmless.
  int Close() override;
  // Reading goes through a read-ahead block of kReadAheadSize bytes: a
  // refill copies the next buffer from it, a Seek inside it needs no system
  // call, and PeekInput lends the block's unread bytes to engines directly.
  int32_t RefillBuffer(int32_t position) override;
  // Full buffers, and what engines place through OutputRoom/PutOutput, are
  // held back in a write-behind block of kWriteBehindSize bytes and written
  // when it fills; every other flush (a partial or an empty buffer), Seek
  // and Close write everything held back. The CRC register sees the bytes
  // as they enter the block.
  int FlushOutput() override;
  int Seek(int32_t position) override;
  int32_t PeekInput(const unsigned char** data) override;
  void TakeInput(int32_t count) override;
  int32_t OutputRoom(unsigned char** data) override;
  int PutOutput(int32_t count) override;
  // With the buffer empty, a run goes to the file in one system write from
  // the caller's memory, after anything the block holds back; otherwise as
  // WriteBytes.
  int WriteRun(const unsigned char* data, int32_t count) override;

  // One system read or write moves this much at most: large transfers cost
  // far fewer calls than one per 4096-byte buffer. Both blocks exist only
  // while the storage is open and in use. Heap for extracting a member: a
  // deflated one takes the archive's read-ahead block and zlib's 39 KiB
  // (7 KiB of state, the 32 KiB window that is also its output), never the
  // member's block (the inflate engine writes with WriteRun): under
  // 112 KiB in all; a stored member takes both blocks: under 121 KiB. An
  // xz member takes both blocks, liblzma's state and the dictionary its
  // stream declares (at most 64 MiB; a larger one is refused as damaged
  // before it is allocated).
  static constexpr int32_t kReadAheadSize = 64 * 1024;
  static constexpr int32_t kWriteBehindSize = 48 * 1024;

  // Renaming works on closed storages. With delete-first the target is
  // replaced by the rename itself, in one step: a rename that fails leaves
  // both files as they were, and a file reached by both names (another
  // case, a short name) is never deleted. A name changes only when the file
  // really moved.
  int Rename(const char* newName, int deleteFirst) override;
  int RevertName(int deleteFirst) override;
  int MakeBackup(int deleteFirst) override;
  int Delete() override;
  ZRStorage* Clone(const char* name, int kind) const override;

  // Names the storage "~zr~NNN.tmp" for `index` (0..999).
  virtual void SetTempName(int index);
  // Creates every folder on the name's path; 1 on success, else 0.
  virtual int MakeParentDirectories();

  int handle = -1;
  // When not kNoFixedTime, Close gives a created file this instant (seconds
  // since 1970-01-01 UTC) as its creation, last-access and last-write time,
  // in place of timeDate's, through the open handle: for a caller that
  // would otherwise open the file again to stamp it.
  static constexpr int64_t kNoFixedTime = INT64_MIN;
  int64_t fixedTimeUtc = kNoFixedTime;

 private:
  // Renames `from` to `to`, replacing a file `to` in the same step when
  // `replace`; sets the status with the delete or the rename text.
  int RenameFile(const char* from, const char* to, bool replace);
  int ReadDiskAttributes();
  // The platform attribute bits of `attributes`.
  unsigned DiskAttributeBits() const;
  void StampTime();

  // The block: read-ahead while reading (block[0] is the object's byte at
  // blockStart, blockLength bytes are valid), write-behind while writing
  // (blockLength bytes from blockStart are still to be written).
  bool MakeBlock(int32_t capacity);
  void StartWriting();
  // Loads the block from `position`: the bytes read, ZR_END_OF_DATA, or a
  // negative code in `status`.
  int32_t LoadBlock(int32_t position);
  // Writes what the block holds back; 0 or the negative status code.
  int WriteBlock();
  // FlushOutput, then WriteBlock.
  int WriteEverything();
  int MoveHandle(int32_t position);

  unsigned char* block = nullptr;  // owned
  int32_t blockCapacity = 0;
  int32_t blockStart = 0;
  int32_t blockLength = 0;
  bool blockWriting = false;
  bool blockLent = false;  // the last OutputRoom lent block room
  int32_t handlePosition = 0;  // where the handle is; -1 unknown
};

#endif  // VSFX_ARCHIVE_STORAGE_FILE_STORAGE_H_

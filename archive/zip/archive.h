// ZRArchive: the format-independent base of archives. It holds the storage
// the archive lives in, the archive comment and the archive's status,
// declares the format hooks, and runs the extraction loop.
//
// Hooks report a failure that concerns one entry in that entry's storage
// status; the extraction loop then leaves the entry alone.
#ifndef VSFX_ARCHIVE_ZIP_ARCHIVE_H_
#define VSFX_ARCHIVE_ZIP_ARCHIVE_H_

#include <cstdint>

#include "archive/storage/name.h"
#include "archive/storage/status.h"

class ZRStorage;
class ZREntry;
class ZREntryList;

enum {
  ZR_OWN_STORAGE = 1,       // the archive deletes its storage
  ZR_STRIP_ON_WRITE = 2,    // member names lose their folders when written
  ZR_STRIP_ON_EXTRACT = 4,  // member names lose their folders when extracted
};

class ZRArchive {
 public:
  // Bit 0 of `ownStorage` makes the archive own `storage`.
  ZRArchive(ZRStorage* storage, int16_t ownStorage);
  virtual ~ZRArchive();
  ZRArchive(const ZRArchive&) = delete;
  ZRArchive& operator=(const ZRArchive&) = delete;

  virtual void ReservedHookA() {}
  virtual void ReservedHookB() {}
  // Writing: around each member's data, then around the directory.
  virtual void BeforeWriteEntry(ZREntry*) {}
  virtual void AfterWriteEntry(ZREntry*) {}
  // Extraction: called with `storage` at the entry's offset; leaves it at
  // the member's data.
  virtual void BeforeExtractEntry(ZREntry*) {}
  virtual void AfterExtractEntry(ZREntry*) {}
  virtual void BeforeWriteDirectory() {}
  virtual void WriteDirectoryEntry(ZREntry* entry) = 0;
  virtual void AfterWriteDirectory() {}
  virtual void BeforeCopyEntry(ZREntry*) {}
  virtual void AfterCopyEntry(ZREntry*) {}
  // The format's own archive data: here an empty block (a 16-bit
  // big-endian zero). Each returns the storage's status code.
  virtual int WriteArchiveData();
  virtual int ReadArchiveData();
  // Appends one entry per member to `list`. Returns 0 or a negative code,
  // which stays in `status`.
  virtual int ReadDirectory(ZREntryList& list) = 0;

  // Extracts every marked entry into its own storage (a file named after
  // the member, relative to the current folder). Returns the number of
  // marked entries processed, or the negative archive status. An archive
  // whose status has already failed (a damaged directory) extracts nothing
  // and returns that code at once.
  //
  // Each entry is taken in steps, and the first step that fails ends that
  // entry with the failure in its storage status: a name that could leave
  // the current folder (nothing is written for it); a name ending with '/'
  // or '\' is a folder and is created as one, and that ends the entry;
  // sizes or offset out of range, a bad local header, or data passing the
  // archive's end; then decoding: a storage error, a size that differs from
  // the declared one, or a CRC mismatch. Later entries are still extracted,
  // and the first failure of an entry is copied into `status` at the end.
  // One case ends the whole loop at once: a file member that reaches
  // decoding without a decompressor (ZR_ERR_NO_ENGINE in `status`); folder
  // members, unsafe names and entries that failed before need none.
  int Extract(ZREntryList& list);
  // The sum of the marked entries' compressed sizes; -1 when one of them is
  // unknown (-1), INT32_MAX when the sum exceeds it.
  int32_t SumCompressedSizes(ZREntryList& list);
  // Unless `status` already failed, copies the first failed entry's code
  // into it, with the text "member name: entry's error text".
  void CollectEntryErrors(ZREntryList& list);

  ZRStorage* storage;
  ZRName comment;
  int32_t directoryOffset = -1;
  int32_t entryCount = 0;  // writing: directory records written
  int32_t options;
  ZRStatus status;

 private:
  // The body of the loop for one marked entry: the name checks, then a
  // folder, or the data found and decoded. False (a file member without a
  // decompressor, ZR_ERR_NO_ENGINE in `status`) ends the loop; every other
  // outcome is in the entry's storage status.
  bool ExtractEntry(ZREntry* entry);
  // Creates the folder a folder member names, with its parents.
  void MakeFolderMember(ZRStorage* member);
  // Checks the entry's offset and sizes, moves `storage` past the local
  // header to the member's data (BeforeExtractEntry) and checks that the
  // data lie inside the archive. False with the entry's status set.
  bool FindMemberData(ZREntry* entry);
  // Decodes the member's data from `storage` (at the data) into the
  // member's storage and checks its size and CRC-32.
  void DecodeMember(ZREntry* entry);
};

#endif  // VSFX_ARCHIVE_ZIP_ARCHIVE_H_

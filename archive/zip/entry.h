// ZREntry and ZREntryList: one member of an archive and the list of them.
//
// An entry holds what the archive's directory says of the member and owns
// the objects that process it: a storage for the member's own data (its
// name, uncompressed size, time and attributes live there), an optional
// compressor and an optional decompressor.
//
// A list owns its entries, a sentinel `head` and a copy of the toolkit
// from which the directory reader makes each entry's objects. Entries and
// `head` form one circular doubly linked ring; entries keep a pointer to
// their list, so a list must not move while it has entries. A list never
// owns its monitor.
#ifndef VSFX_ARCHIVE_ZIP_ENTRY_H_
#define VSFX_ARCHIVE_ZIP_ENTRY_H_

#include <cstdint>

#include "archive/engines/engine.h"
#include "archive/engines/toolkit.h"
#include "archive/storage/status.h"
#include "archive/zip/monitor.h"

class ZRStorage;
class ZREntryList;

class ZREntry {
 public:
  // Takes ownership of the three objects (each may be null). With a storage
  // the entry joins the end of the list; without one (the sentinel) it is
  // linked to nothing.
  ZREntry(ZREntryList& list, ZRStorage* storage, ZRCompressor* compressor,
          ZRDecompressor* decompressor);
  // Deletes what the entry owns and unlinks it from its ring.
  ~ZREntry();
  ZREntry(const ZREntry&) = delete;
  ZREntry& operator=(const ZREntry&) = delete;

  // The next entry, or null after the last one.
  ZREntry* GetNextEntry() const;
  // Replaces the comment by a copy of `text` (null: no comment). Returns 0,
  // or ZR_ERR_NO_MEMORY, which also goes into the list's status.
  int SetComment(const char* text);

  char* comment = nullptr;  // owned
  ZREntry* next;
  ZREntry* prev;
  ZREntryList* list;       // not owned
  int32_t compressedSize = -1;
  int32_t offset = -1;      // of the member's local header in the archive
  uint32_t crc = 0;         // register form: the complement of the CRC-32
  int16_t mark = 1;         // nonzero: selected for processing
  // The compression code the archive's reader asked the toolkit for (for
  // ZIP see ZRZipArchive::CompressionCode); -1 when not read from an archive.
  int32_t compressionCode = -1;
  ZRStorage* storage;
  ZRCompressor* compressor;
  ZRDecompressor* decompressor;

 private:
  void InsertBefore(ZREntry* other);
};

class ZREntryList {
 public:
  // A null monitor means the process-wide default monitor. The toolkit is
  // copied (its prototypes cloned).
  explicit ZREntryList(ZRMonitor* monitor = nullptr, const ZRToolkit& toolkit = ZRToolkit());
  // Deletes every entry, then the sentinel.
  ~ZREntryList();
  ZREntryList(const ZREntryList&) = delete;
  ZREntryList& operator=(const ZREntryList&) = delete;

  // The first entry, or null for an empty list.
  ZREntry* GetFirstEntry() const;

  ZREntry* head;  // owned; null when it could not be allocated
  ZRMonitor* monitor;
  ZRToolkit toolkit;
  ZRStatus status;
};

#endif  // VSFX_ARCHIVE_ZIP_ENTRY_H_

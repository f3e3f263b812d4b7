/*
 * Extracts an entry list from the archive's storage. Extract holds a ZRReadGuard on the storage
 * for the whole loop, reports each step to the list's monitor and passes every marked entry to
 * ExtractEntry, which checks the name, then either makes a folder or runs FindMemberData followed
 * by DecodeMember. A failure of one entry stays in that entry's storage status, and
 * CollectEntryErrors lifts the first one into the archive status at the end; only a missing
 * decompressor stops the loop early. In job mode, progress depends on jobSize being set before the
 * loop and on jobBytesDone growing by each finished entry's compressed size.
 */
#include "archive/zip/archive.h"

#include "archive/storage/folders.h"
#include "archive/storage/storage.h"
#include "archive/zip/entry.h"
#include "archive/zip/monitor.h"
#include "archive/zip/safe_name.h"

// Only bit 0 of ownStorage is examined; every other option bit starts clear.
ZRArchive::ZRArchive(ZRStorage* storageArg, int16_t ownStorage)
    : storage(storageArg),
      comment("", ZR_CASE_SENSITIVE),
      options((ownStorage & 1) != 0 ? ZR_OWN_STORAGE : 0) {}

ZRArchive::~ZRArchive() {
  if (storage != nullptr && (options & ZR_OWN_STORAGE) != 0) delete storage;
}

int ZRArchive::WriteArchiveData() {
  // The read side consumes and discards these same two bytes, so a format that stores real data
  // here overrides both hooks.
  storage->WriteBE16(0);
  return storage->status.code;
}

int ZRArchive::ReadArchiveData() {
  int16_t ignored;
  storage->ReadBE16(ignored);
  return storage->status.code;
}

int ZRArchive::Extract(ZREntryList& list) {
  // After a failed ReadDirectory the list may hold the entries read before
  // the damage; nothing of such an archive is extracted.
  if (status.code < 0) return status.code;
  if (storage == nullptr) {
    return SetError(&status, ZR_ERR_CREATE_STORAGE, "Archive has no storage");
  }
  ZRReadGuard guard(storage);
  ZRMonitor* monitor = list.monitor;
  monitor->ArchiveOperation(ZR_OP_OPEN, this, nullptr);
  // The open failure goes into the archive status unless one is already there, and a CLOSE report
  // still pairs with the OPEN.
  if (storage->status.code < 0) {
    if (status.code >= 0) status.CopyFrom(storage->status);
    monitor->ArchiveOperation(ZR_OP_CLOSE, this, nullptr);
    return status.code;
  }
  // jobSize may come back as -1 when a marked entry's size is unknown; Progress then has a divisor
  // of zero or less and reports percent -1.
  monitor->jobBytesDone = 0;
  if (monitor->mode == ZR_MONITOR_JOB) monitor->jobSize = SumCompressedSizes(list);
  int count = 0;
  for (ZREntry* entry = list.GetFirstEntry(); entry != nullptr; entry = entry->GetNextEntry()) {
    // Stripping applies to every entry, marked or not, because it happens before the mark test.
    if ((options & ZR_STRIP_ON_EXTRACT) != 0) entry->storage->name.StripPath();
    if (entry->mark == 0) continue;
    ++count;
    monitor->ArchiveOperation(ZR_OP_EXTRACT, this, entry);
    // This return skips both the CLOSE report and CollectEntryErrors; status already holds
    // ZR_ERR_NO_ENGINE.
    if (!ExtractEntry(entry)) return status.code;
    // An unknown (negative) compressed size adds nothing, and the sum is clamped so it cannot
    // wrap: INT32_MAX - 10 plus 100 stays INT32_MAX.
    int64_t done = static_cast<int64_t>(monitor->jobBytesDone) +
                   (entry->compressedSize > 0 ? entry->compressedSize : 0);
    monitor->jobBytesDone = done > INT32_MAX ? INT32_MAX : static_cast<int32_t>(done);
    monitor->ArchiveOperation(ZR_OP_EXTRACT_DONE, this, entry);
    entry->storage->monitor = nullptr;
  }
  monitor->ArchiveOperation(ZR_OP_CLOSE, this, nullptr);
  CollectEntryErrors(list);
  // When any entry failed, CollectEntryErrors has made status negative, so the count is returned
  // only when every entry succeeded.
  return status.code < 0 ? status.code : count;
}

bool ZRArchive::ExtractEntry(ZREntry* entry) {
  ZRStorage* member = entry->storage;
  // An entry that has already failed counts as processed but is left alone; true keeps the loop
  // going.
  if (member->status.code < 0) return true;
  const char* name = member->name.Get();
  // A folder member stripped of its path has nothing left to make.
  if (name[0] == '\0' && (options & ZR_STRIP_ON_EXTRACT) != 0) return true;
  // The safety check comes before the folder test, so "../x/" is refused rather than created.
  if (!ZRIsSafeMemberName(name)) {
    SetError(&member->status, ZR_ERR_BAD_ARCHIVE,
             "Member name leaves the extraction folder; not extracted");
    return true;
  }
  if (ZRIsFolderName(name)) {
    MakeFolderMember(member);
    return true;
  }
  if (!FindMemberData(entry)) return true;
  if (entry->decompressor == nullptr) {
    SetError(&status, ZR_ERR_NO_ENGINE, "Attempt to decompress without a decompressor");
    return false;
  }
  DecodeMember(entry);
  return true;
}

void ZRArchive::MakeFolderMember(ZRStorage* member) {
  const char* name = member->name.Get();
  int error = ZRMakeFolders(name, nullptr, nullptr);
  if (error != 0) {
    SetError(&member->status, ZR_ERR_OPEN,
             "Folder creation failure.  Creating %s returned errno = %d", name, error);
  }
}

bool ZRArchive::FindMemberData(ZREntry* entry) {
  ZRStorage* member = entry->storage;
  // The -1 that means "unknown" is negative too, so an entry with an unknown compressed size is
  // refused here.
  if (entry->offset < 0 || entry->compressedSize < 0 || member->size < 0) {
    SetError(&member->status, ZR_ERR_BAD_ARCHIVE,
             "Offset or size out of range (offset %d, sizes %d and %d)",
             static_cast<int>(entry->offset), static_cast<int>(entry->compressedSize),
             static_cast<int>(member->size));
    return false;
  }
  // A failed Seek skips the hook, and either failure is copied into the member's status.
  storage->Seek(entry->offset);
  if (storage->status.code >= 0) BeforeExtractEntry(entry);
  if (storage->status.code < 0) member->status.CopyFrom(storage->status);
  if (member->status.code < 0) return false;
  // Because the hook leaves storage past the local header, Tell gives the data start. The 64-bit
  // sum keeps the check correct: a start of 2,000,000,000 plus 500,000,000 bytes exceeds INT32_MAX
  // without wrapping.
  int32_t dataStart = storage->Tell();
  if (static_cast<int64_t>(dataStart) + entry->compressedSize > storage->size) {
    SetError(&member->status, ZR_ERR_BAD_ARCHIVE,
             "Member data (%d bytes at %d) pass the end of the archive",
             static_cast<int>(entry->compressedSize), static_cast<int>(dataStart));
    return false;
  }
  return true;
}

void ZRArchive::DecodeMember(ZREntry* entry) {
  ZRStorage* member = entry->storage;
  const int32_t declaredSize = member->size;
  ZRMonitor* monitor = entry->list->monitor;
  // With these values Progress measures bytes from the data start and compares them with the
  // compressed size.
  monitor->objectStart = storage->Tell();
  monitor->objectSize = entry->compressedSize;
  // Attaching the monitor makes reads of the archive storage report progress; it is detached again
  // at the end.
  storage->monitor = monitor;
  member->Create(declaredSize);
  int32_t result =
      entry->decompressor->Decompress(*storage, *member, entry->compressedSize, declaredSize);
  member->Close();
  AfterExtractEntry(entry);
  // An error already in the member's status takes precedence, so only the first failure is kept.
  if (member->status.code >= 0 && result < 0) {
    SetError(&member->status, result, "%s", entry->decompressor->status.ErrorText());
  }
  if (member->status.code >= 0) {
    uint32_t crc = member->TakeCrc();
    if (crc != entry->crc) {
      SetError(&member->status, ZR_ERR_CRC, "CRC32 was supposed to be %08lx, was %08lx",
               static_cast<unsigned long>(entry->crc), static_cast<unsigned long>(crc));
    }
  }
  // Heartbeat is called while the monitor is still attached.
  storage->Heartbeat();
  storage->monitor = nullptr;
}

int32_t ZRArchive::SumCompressedSizes(ZREntryList& list) {
  int64_t sum = 0;
  for (ZREntry* entry = list.GetFirstEntry(); entry != nullptr; entry = entry->GetNextEntry()) {
    if (entry->mark == 0) continue;
    // A single unknown size makes the whole sum unknown, even if every other size is known.
    if (entry->compressedSize == -1) return -1;
    if (entry->compressedSize > 0) sum += entry->compressedSize;
  }
  return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

void ZRArchive::CollectEntryErrors(ZREntryList& list) {
  // An existing archive failure is kept; entry errors never overwrite it.
  if (status.code < 0) return;
  for (ZREntry* entry = list.GetFirstEntry(); entry != nullptr; entry = entry->GetNextEntry()) {
    ZRStorage* member = entry->storage;
    // This takes the first failure in list order, whether or not the entry was marked.
    if (member->status.code < 0) {
      SetError(&status, member->status.code, "%s: %s", member->name.Get(),
               member->status.ErrorText());
      return;
    }
  }
}

/*
 * Writes a ZIP archive from the marked entries of a list in three passes: one that refuses names,
 * comments and counts too long for the 16-bit fields, one that writes each member between the
 * archive's BeforeWriteEntry and AfterWriteEntry hooks, and one that writes the directory records
 * and the end record. WriteMember writes a member as a folder with no data, through its
 * compressor, or stored by CopyStored. Each of those paths sets the entry's crc and its storage's
 * size, which the hooks then write. `archive.entryCount` is reset before the members are written
 * and counted up by WriteDirectoryEntry.
 */
#include "archive/zip/zip_writer.h"

#include <cstring>

#include "archive/storage/storage.h"
#include "archive/zip/monitor.h"
#include "archive/zip/safe_name.h"

namespace {

constexpr size_t kMaxField = 0xFFFF;

// This uses the written name, which WrittenName closes with '/' for directory-attribute entries as
// well.
bool IsFolderEntry(const ZRZipArchive& archive, const ZREntry* entry) {
  return ZRIsFolderName(archive.WrittenName(entry).Get());
}

// Stores the member's bytes unchanged; sets its CRC and size.
int CopyStored(ZRStorage& member, ZRStorage& output, ZREntry* entry) {
  ZRReadGuard guard(&member);
  if (member.status.code < 0) return member.status.code;
  // The running CRC starts at all ones and is kept uncomplemented; the records get its complement
  // when they are written.
  uint32_t crc = 0xFFFFFFFFu;
  int64_t total = 0;
  unsigned char chunk[4096];
  for (;;) {
    int32_t n = member.ReadBytes(chunk, static_cast<int32_t>(sizeof chunk));
    if (n <= 0) break;
    total += n;
    // The total is 64-bit so the check runs before a size above INT32_MAX could wrap the signed
    // 32-bit size fields.
    if (total > INT32_MAX) {
      return SetError(&member.status, ZR_ERR_READ, "%s is too large for a ZIP member",
                      member.name.Get());
    }
    crc = ZRUpdateCrc(crc, chunk, n);
    // A short write only ends the loop; WriteMember checks the output's status after
    // AfterWriteEntry.
    if (output.WriteBytes(chunk, n) != n) break;
  }
  entry->crc = crc;
  member.size = static_cast<int32_t>(total);
  return member.status.code;
}

int WriteMember(ZRZipArchive& archive, ZREntry* entry) {
  ZRStorage& output = *archive.storage;
  ZRStorage& member = *entry->storage;
  archive.BeforeWriteEntry(entry);
  int result = 0;
  if (IsFolderEntry(archive, entry)) {
    // This is the running CRC of zero bytes, so the complement written is 0.
    entry->crc = 0xFFFFFFFFu;
    member.size = 0;
  } else if (entry->compressor != nullptr) {
    result = entry->compressor->Compress(member, output);
    entry->crc = entry->compressor->inputCrc;
    member.size = entry->compressor->bytesIn;
    // A compressor failure goes into the member's status only when that status holds no error of
    // its own.
    if (result < 0 && member.status.code >= 0) {
      SetError(&member.status, result, "%s", entry->compressor->status.ErrorText());
    }
  } else {
    result = CopyStored(member, output, entry);
  }
  // This returns before AfterWriteEntry, so the room left for the local header stays unwritten.
  if (member.status.code < 0) return member.status.code;
  archive.AfterWriteEntry(entry);
  // The output's error is copied into the member's status, so the caller's message names this
  // member.
  if (output.status.code < 0) return member.status.CopyFrom(output.status).code;
  return 0;
}

}  // namespace

int ZRWriteZipArchive(ZRZipArchive& archive, ZREntryList& list) {
  if (archive.status.code < 0) return archive.status.code;
  if (archive.storage == nullptr) {
    return SetError(&archive.status, ZR_ERR_CREATE_STORAGE, "Archive has no storage");
  }
  ZRWriteGuard guard(archive.storage);
  if (archive.storage->status.code < 0) {
    return archive.status.CopyFrom(archive.storage->status).code;
  }
  const char* storageName = archive.storage->name.Get();
  int32_t marked = 0;
  for (ZREntry* entry = list.GetFirstEntry(); entry != nullptr; entry = entry->GetNextEntry()) {
    if (entry->mark == 0) continue;
    ++marked;
    ZRName name = archive.WrittenName(entry);
    size_t nameLength = std::strlen(name.Get());
    size_t commentLength = entry->comment != nullptr ? std::strlen(entry->comment) : 0;
    // 0xFFFF is the largest value a 16-bit length field holds.
    if (nameLength == 0 || nameLength > kMaxField || commentLength > kMaxField) {
      return SetError(&archive.status, ZR_ERR_WRITE,
                      "%s: name or comment unfit for a member of ZIP file %s",
                      entry->storage->name.Get(), storageName);
    }
  }
  // The member count goes into the end record's two 16-bit count fields.
  if (marked > static_cast<int32_t>(kMaxField) || std::strlen(archive.comment.Get()) > kMaxField) {
    return SetError(&archive.status, ZR_ERR_WRITE,
                    "Too many members or too long a comment for ZIP file %s", storageName);
  }

  ZRMonitor* monitor = list.monitor;
  archive.entryCount = 0;
  for (ZREntry* entry = list.GetFirstEntry(); entry != nullptr; entry = entry->GetNextEntry()) {
    if (entry->mark == 0) continue;
    monitor->ArchiveOperation(ZR_OP_INSERT, &archive, entry);
    int result = WriteMember(archive, entry);
    monitor->ArchiveOperation(ZR_OP_INSERT_DONE, &archive, entry);
    // A failure stops the write at this member, so no directory is written.
    if (result < 0) {
      return SetError(&archive.status, result, "%s: %s", entry->storage->name.Get(),
                      entry->storage->status.ErrorText());
    }
  }
  monitor->ArchiveOperation(ZR_OP_WRITE_DIRECTORY, &archive, nullptr);
  archive.BeforeWriteDirectory();
  for (ZREntry* entry = list.GetFirstEntry(); entry != nullptr; entry = entry->GetNextEntry()) {
    if (entry->mark != 0) archive.WriteDirectoryEntry(entry);
  }
  archive.AfterWriteDirectory();
  archive.storage->FlushOutput();
  monitor->ArchiveOperation(ZR_OP_WRITE_DIRECTORY_DONE, &archive, nullptr);
  if (archive.storage->status.code < 0) {
    return archive.status.CopyFrom(archive.storage->status).code;
  }
  // This is the number of directory records written, one per marked entry.
  return archive.entryCount;
}

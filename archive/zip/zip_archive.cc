#include "archive/zip/zip_archive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/engines/copy_engine.h"
#include "archive/engines/inflate_engine.h"
#include "archive/engines/xz_engine.h"
#include "archive/storage/file_storage.h"
#include "archive/storage/storage.h"
#include "archive/zip/entry.h"
#include "archive/zip/monitor.h"
#include "archive/zip/safe_name.h"

namespace {

// 22 bytes of end record plus the longest comment, with some slack.
constexpr int32_t kEndSearchLimit = 66000;
constexpr int32_t kEndRecordSize = 22;
constexpr int32_t kDirectoryRecordSize = 46;
constexpr int32_t kLocalHeaderSize = 30;

// Added to the codes of methods 9 to 11, which plain 100 + method would put
// on deflate's codes with option bits (109 to 111): the sum lies above the
// code of every method (100 + 0xFFFF at most), where no engine answers.
constexpr int32_t kOutOfDeflatesWay = 0x10000;

bool IsDeflateCode(int32_t code) {
  return code >= ZR_CODE_DEFLATED && code <= ZR_CODE_DEFLATED + 3;
}

bool HasSignature(const unsigned char* p, unsigned char third, unsigned char fourth) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == third && p[3] == fourth;
}

// MS-DOS attribute bits and the storage flags they stand for.
struct AttributeBit {
  uint16_t dos;
  int flag;
};
constexpr AttributeBit kAttributeBits[] = {
    {0x01, ZR_ATTR_READ_ONLY}, {0x04, ZR_ATTR_SYSTEM},    {0x02, ZR_ATTR_HIDDEN},
    {0x20, ZR_ATTR_ARCHIVE},   {0x10, ZR_ATTR_DIRECTORY},
};

// Method and flags written for an entry: those of the bytes the writer put
// down, so those of its compressor; without one the writer copies the
// source's bytes unchanged, which is storing them. (The entry's decompressor
// says how an archive the entry was read from held them, not how they are
// held now.)
void MethodAndFlags(const ZREntry* entry, uint16_t* method, uint16_t* flags) {
  const ZREngine* engine = entry->compressor;
  *flags = 0;
  if (engine == nullptr || engine->typeCode == ZR_ENGINE_COPY) {
    *method = 0;
  } else if (engine->typeCode == ZR_ENGINE_DEFLATE) {
    *method = 8;
    *flags = static_cast<uint16_t>(engine->OptionFlags());
  } else if (engine->typeCode == ZR_ENGINE_XZ) {
    *method = 95;
  } else {
    *method = 0xFFFF;
  }
}

// The ZIP version an entry needs to be read: 6.3 for xz (method 95), 2.0
// (deflate, folders) otherwise. Written as "version made by" too, whose low
// byte is the version of the format the writer follows for that entry.
int16_t VersionNeeded(const ZREntry* entry) {
  uint16_t method, flags;
  MethodAndFlags(entry, &method, &flags);
  return method == 95 ? 63 : 20;
}

void DosStamp(const ZRDateTime& t, uint16_t* time, uint16_t* date) {
  if (t.IsDosRepresentable()) {
    *time = t.DosTime();
    *date = t.DosDate();
  } else {
    *time = 0;
    *date = (1 << 5) | 1;  // 1980-01-01, the earliest the format holds
  }
}

// The run of fields that local header and directory record share, from the
// flags to the extra field's length (written empty).
void WriteSharedFields(ZRStorage* storage, const ZREntry* entry, int32_t nameLength) {
  uint16_t method, flags, time, date;
  MethodAndFlags(entry, &method, &flags);
  DosStamp(entry->storage->timeDate, &time, &date);
  storage->WriteLE16(static_cast<int16_t>(flags));
  storage->WriteLE16(static_cast<int16_t>(method));
  storage->WriteLE16(static_cast<int16_t>(time));
  storage->WriteLE16(static_cast<int16_t>(date));
  storage->WriteLE32(static_cast<int32_t>(~entry->crc));
  storage->WriteLE32(entry->compressedSize);
  storage->WriteLE32(entry->storage->size);
  storage->WriteLE16(static_cast<int16_t>(nameLength));
  storage->WriteLE16(0);
}

bool IsFolderEntry(const ZREntry* entry) {
  return entry->storage->attributes.Get(ZR_ATTR_DIRECTORY) ||
         ZRIsFolderName(entry->storage->name.Get());
}

}  // namespace

ZRZipArchive::ZRZipArchive(ZRStorage* storageArg) : ZRArchive(storageArg, 0) {}

ZRZipArchive::ZRZipArchive(const char* fileName)
    : ZRArchive(new (std::nothrow)
                    ZRFileStorage(fileName, ZR_STORAGE_BUFFER_SIZE, ZR_CASE_INSENSITIVE),
                1) {
  if (storage == nullptr) {
    SetError(&status, ZR_ERR_CREATE_STORAGE, "Failure creating storage object in ZIP file %s",
             fileName != nullptr ? fileName : "");
  }
}

int ZRZipArchive::Fail(const char* format) {
  return SetError(&status, ZR_ERR_BAD_ARCHIVE, format, storage->name.Get());
}

int32_t ZRZipArchive::CompressionCode(uint16_t flags, uint16_t method) {
  // Formed in 32 bits: a method near 0xFFFF must not wrap round to a code
  // that names an engine (0 copy, -1 a prototype's own kind).
  if ((flags & 1) != 0) return ZR_CODE_ENCRYPTED;
  if (method == 8) return ZR_CODE_DEFLATED + ((flags >> 1) & 3);
  int32_t code = ZR_CODE_STORED + method;
  return IsDeflateCode(code) ? code + kOutOfDeflatesWay : code;
}

int32_t ZRZipArchive::MethodOfCode(int32_t code) {
  if (IsDeflateCode(code)) return 8;
  if (IsDeflateCode(code - kOutOfDeflatesWay)) return code - kOutOfDeflatesWay - ZR_CODE_STORED;
  if (code < ZR_CODE_STORED || code > ZR_CODE_STORED + 0xFFFF) return -1;
  return code - ZR_CODE_STORED;
}

void ZRZipArchive::Skip(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (storage->ReadByte() < 0) return;
  }
}

int ZRZipArchive::LocateEndRecord() {
  endRecordOffset = -1;
  const int32_t fileSize = storage->size;
  int32_t limit = fileSize < kEndSearchLimit ? fileSize : kEndSearchLimit;
  int32_t position = fileSize;
  // Each window is read in front of the previous one; the first 3 bytes of
  // the previous window stay behind it, so that a signature that straddles
  // the boundary is seen. Only bytes actually read are ever compared.
  unsigned char window[256 + 3];
  int32_t carried = 0;
  int32_t fallback = -1;
  while (limit > 0) {
    int32_t length = limit < 256 ? limit : 256;
    position -= length;
    std::memmove(window + length, window, static_cast<size_t>(carried));
    storage->Seek(position);
    int32_t got = storage->ReadBytes(window, length);
    if (storage->status.code < 0) return status.CopyFrom(storage->status).code;
    int32_t valid = got == length ? length + carried : got;
    for (int32_t i = valid - 4; i >= 0; --i) {
      if (!HasSignature(window + i, 5, 6)) continue;
      int32_t at = position + i;
      if (at > fileSize - kEndRecordSize) continue;
      unsigned char lengthBytes[2];
      if (i + 21 < valid) {
        lengthBytes[0] = window[i + 20];
        lengthBytes[1] = window[i + 21];
      } else {
        storage->Seek(at + 20);
        if (storage->ReadBytes(lengthBytes, 2) != 2) continue;
      }
      int64_t end = static_cast<int64_t>(at) + kEndRecordSize + lengthBytes[0] +
                    (static_cast<int32_t>(lengthBytes[1]) << 8);
      if (end == fileSize) {
        endRecordOffset = at;
        return 0;
      }
      if (fallback < 0 && end < fileSize) fallback = at;
    }
    carried = got < 3 ? got : 3;
    limit -= length;
  }
  if (fallback >= 0) {
    endRecordOffset = fallback;
    return 0;
  }
  return Fail("Can't locate end of central directory in ZIP file %s");
}

int ZRZipArchive::ReadEndRecord() {
  storage->Seek(endRecordOffset + 4);
  int16_t word;
  storage->ReadLE16(word);
  diskNumber = static_cast<uint16_t>(word);
  storage->ReadLE16(word);
  directoryDisk = static_cast<uint16_t>(word);
  storage->ReadLE16(word);
  diskEntries = static_cast<uint16_t>(word);
  storage->ReadLE16(word);
  totalEntries = static_cast<uint16_t>(word);
  storage->ReadLE32(directorySize);
  storage->ReadLE32(directoryOffset);
  storage->ReadLE16(word);
  storage->ReadString(comment, static_cast<uint16_t>(word));
  if (storage->status.code < 0) return status.CopyFrom(storage->status).code;
  if (diskNumber != 0 || directoryDisk != 0 || diskEntries != totalEntries) {
    return Fail("ZIP file %s spans several disks, which is not supported");
  }
  // Negative values (ZIP64 markers among them) and a directory that does
  // not end before the end record are refused.
  if (directoryOffset < 0 || directorySize < 0 ||
      static_cast<int64_t>(directoryOffset) + directorySize > endRecordOffset ||
      static_cast<int64_t>(totalEntries) * kDirectoryRecordSize > directorySize) {
    return Fail("Central directory of ZIP file %s lies outside the file");
  }
  return 0;
}

int ZRZipArchive::ReadDirectory(ZREntryList& list) {
  list.monitor->ArchiveOperation(ZR_OP_READ_DIRECTORY, this, nullptr);
  if (storage == nullptr) {
    if (status.code >= 0) SetError(&status, ZR_ERR_CREATE_STORAGE, "Archive has no storage");
    return status.code;
  }
  ZRReadGuard guard(storage);
  if (storage->status.code < 0) return status.CopyFrom(storage->status).code;
  if (LocateEndRecord() < 0) return status.code;
  if (ReadEndRecord() < 0) return status.code;
  storage->Seek(directoryOffset);
  ZREntry* before = list.head != nullptr ? list.head->prev : nullptr;
  // The walk is bounded by the end record: its count of records and the
  // directory's size, both checked against the file.
  for (uint32_t i = 0; i < totalEntries; ++i) {
    unsigned char signature[4];
    if (storage->ReadBytes(signature, 4) != 4) {
      if (storage->status.code < 0) return status.CopyFrom(storage->status).code;
      return Fail("Central directory of ZIP file %s ends early");
    }
    if (!HasSignature(signature, 1, 2)) {
      return Fail("Bad record in central directory of ZIP file %s");
    }
    if (ReadDirectoryRecord(list) < 0) return status.code;
  }
  ZREntry* first = before == nullptr     ? nullptr
                   : before == list.head ? list.GetFirstEntry()
                                         : before->GetNextEntry();
  if (CheckOverlap(first) < 0) return status.code;
  list.monitor->ArchiveOperation(ZR_OP_READ_DIRECTORY_DONE, this, nullptr);
  return status.code;
}

int ZRZipArchive::CheckOverlap(ZREntry* first) {
  int32_t count = 0;
  for (ZREntry* e = first; e != nullptr; e = e->GetNextEntry()) ++count;
  if (count < 2) return 0;
  struct Span {
    int64_t start, end;
  };
  Span* spans = new (std::nothrow) Span[static_cast<size_t>(count)];
  if (spans == nullptr) {
    return SetError(&status, ZR_ERR_NO_MEMORY, "Failed to allocate memory when reading ZIP file %s",
                    storage->name.Get());
  }
  int32_t n = 0;
  for (ZREntry* e = first; e != nullptr; e = e->GetNextEntry(), ++n) {
    spans[n].start = e->offset;
    // The name's length as read: a local header holds the same name.
    spans[n].end = static_cast<int64_t>(e->offset) + kLocalHeaderSize +
                   static_cast<int64_t>(std::strlen(e->storage->name.Get())) + e->compressedSize;
  }
  std::sort(spans, spans + n, [](const Span& a, const Span& b) { return a.start < b.start; });
  bool overlap = false;
  for (int32_t i = 1; i < n && !overlap; ++i) overlap = spans[i].start < spans[i - 1].end;
  delete[] spans;
  return overlap ? Fail("Members share their data in ZIP file %s") : 0;
}

int ZRZipArchive::ReadDirectoryRecord(ZREntryList& list) {
  Skip(4);
  int16_t flags, method;
  storage->ReadLE16(flags);
  storage->ReadLE16(method);
  int32_t code = CompressionCode(static_cast<uint16_t>(flags), static_cast<uint16_t>(method));
  ZRDecompressor* decompressor = list.toolkit.CreateDecompressor(code);
  ZRCompressor* compressor = list.toolkit.CreateCompressor(code);
  ZRStorage* member = list.toolkit.CreateStorage("", ZR_STORAGE_FILE);
  if (member == nullptr) {
    delete compressor;
    delete decompressor;
    return SetError(&status, ZR_ERR_CREATE_STORAGE,
                    "Failure creating storage object in ZIP file %s", storage->name.Get());
  }
  ZREntry* entry = list.head == nullptr ? nullptr
                                        : new (std::nothrow)
                                              ZREntry(list, member, compressor, decompressor);
  if (entry == nullptr) {
    delete member;
    delete compressor;
    delete decompressor;
    return SetError(&status, ZR_ERR_NO_MEMORY, "Failed to allocate an entry in ZIP file %s",
                    storage->name.Get());
  }
  entry->compressionCode = code;

  int16_t time, date;
  storage->ReadLE16(time);
  storage->ReadLE16(date);
  member->timeDate.FromDos(static_cast<uint16_t>(date), static_cast<uint16_t>(time));

  int32_t crc;
  storage->ReadLE32(crc);
  entry->crc = ~static_cast<uint32_t>(crc);
  storage->ReadLE32(entry->compressedSize);
  storage->ReadLE32(member->size);

  int16_t nameLength, extraLength, commentLength, diskStart, internal;
  int32_t external;
  storage->ReadLE16(nameLength);
  storage->ReadLE16(extraLength);
  storage->ReadLE16(commentLength);
  storage->ReadLE16(diskStart);
  storage->ReadLE16(internal);
  storage->ReadLE32(external);
  uint16_t packed = 0;
  for (const AttributeBit& bit : kAttributeBits) {
    if ((external & bit.dos) != 0) packed |= static_cast<uint16_t>(1u << bit.flag);
  }
  member->attributes.SetPacked(packed);
  storage->ReadLE32(entry->offset);

  storage->ReadString(member->name, static_cast<uint16_t>(nameLength));
  Skip(static_cast<uint16_t>(extraLength));
  ZRName memberComment("", ZR_CASE_SENSITIVE);
  storage->ReadString(memberComment, static_cast<uint16_t>(commentLength));
  entry->SetComment(memberComment.Get());

  if (storage->status.code < 0) {
    delete entry;
    return status.CopyFrom(storage->status).code;
  }
  if (static_cast<int64_t>(storage->Tell()) >
      static_cast<int64_t>(directoryOffset) + directorySize) {
    delete entry;
    return Fail("Central directory record runs past the directory of ZIP file %s");
  }
  // The member's header and data lie in front of the directory.
  if (entry->offset < 0 || entry->compressedSize < 0 || member->size < 0 ||
      static_cast<int64_t>(entry->offset) + kLocalHeaderSize + entry->compressedSize >
          directoryOffset) {
    delete entry;
    return Fail("Member with a bad offset or size in central directory of ZIP file %s");
  }
  return 0;
}

void ZRZipArchive::BeforeExtractEntry(ZREntry* entry) {
  unsigned char signature[4];
  if (storage->ReadBytes(signature, 4) != 4 || !HasSignature(signature, 3, 4)) {
    if (storage->status.code >= 0) {
      SetError(&entry->storage->status, ZR_ERR_BAD_ARCHIVE, "No local header at offset %d",
               static_cast<int>(entry->offset));
    }
    return;
  }
  Skip(22);
  SkipNameAndExtra();
}

void ZRZipArchive::BeforeCopyEntry(ZREntry*) {
  Skip(26);
  SkipNameAndExtra();
}

void ZRZipArchive::SkipNameAndExtra() {
  int16_t nameLength, extraLength;
  storage->ReadLE16(nameLength);
  storage->ReadLE16(extraLength);
  // Seeking, not reading: a hostile archive may point many members at one
  // header with 128 KiB of name and extra.
  int32_t skip =
      static_cast<int32_t>(static_cast<uint16_t>(nameLength)) + static_cast<uint16_t>(extraLength);
  if (storage->status.code >= 0) storage->Seek(storage->Tell() + skip);
}

ZRName ZRZipArchive::WrittenName(const ZREntry* entry) const {
  ZRName name(entry->storage->name);
  if ((options & ZR_STRIP_ON_WRITE) != 0) name.StripPath();
  const char* text = name.Get();
  size_t length = std::strlen(text);
  if (length > 2 && text[1] == ':') {
    text += 2;
    length -= 2;
  }
  while (length > 1 && (text[0] == '\\' || text[0] == '/')) {
    ++text;
    --length;
  }
  bool folder = IsFolderEntry(entry);
  bool closed = length != 0 && (text[length - 1] == '/' || text[length - 1] == '\\');
  char* copy = new (std::nothrow) char[length + 2];
  if (copy == nullptr) return ZRName(nullptr, ZR_CASE_SENSITIVE);
  for (size_t i = 0; i < length; ++i) copy[i] = text[i] == '\\' ? '/' : text[i];
  copy[length] = '/';
  copy[length + (folder && !closed ? 1 : 0)] = '\0';
  ZRName result(copy, ZR_CASE_SENSITIVE);
  delete[] copy;
  return result;
}

void ZRZipArchive::BeforeWriteEntry(ZREntry* entry) {
  ZRName name = WrittenName(entry);
  entry->offset = storage->Tell();
  storage->Seek(entry->offset + kLocalHeaderSize + static_cast<int32_t>(std::strlen(name.Get())));
}

void ZRZipArchive::AfterWriteEntry(ZREntry* entry) {
  ZRName name = WrittenName(entry);
  int32_t nameLength = static_cast<int32_t>(std::strlen(name.Get()));
  int32_t end = storage->Tell();
  entry->compressedSize = end - nameLength - entry->offset - kLocalHeaderSize;
  storage->Seek(entry->offset);
  storage->WriteBytes("PK\3\4", 4);
  storage->WriteLE16(VersionNeeded(entry));
  WriteSharedFields(storage, entry, nameLength);
  storage->WriteBytes(name.Get(), nameLength);
  storage->Seek(end);
}

void ZRZipArchive::BeforeWriteDirectory() { directoryStart = storage->Tell(); }

void ZRZipArchive::WriteDirectoryEntry(ZREntry* entry) {
  ZRName name = WrittenName(entry);
  int32_t nameLength = static_cast<int32_t>(std::strlen(name.Get()));
  const char* memberComment = entry->comment != nullptr ? entry->comment : "";
  int32_t commentLength = static_cast<int32_t>(std::strlen(memberComment));
  uint32_t external = 0;
  for (const AttributeBit& bit : kAttributeBits) {
    if (entry->storage->attributes.Get(bit.flag)) external |= bit.dos;
  }
  if (IsFolderEntry(entry)) external |= 0x10;
  storage->WriteBytes("PK\1\2", 4);
  storage->WriteLE16(VersionNeeded(entry));
  storage->WriteLE16(VersionNeeded(entry));
  WriteSharedFields(storage, entry, nameLength);
  storage->WriteLE16(static_cast<int16_t>(commentLength));
  // Disk number start: 0, the first and only disk. (Readers that check it
  // refuse 1.)
  storage->WriteLE16(0);
  storage->WriteLE16(0);
  storage->WriteLE32(static_cast<int32_t>(external));
  storage->WriteLE32(entry->offset);
  storage->WriteBytes(name.Get(), nameLength);
  storage->WriteBytes(memberComment, commentLength);
  ++entryCount;
}

void ZRZipArchive::AfterWriteDirectory() {
  int32_t size = storage->Tell() - directoryStart;
  const char* text = comment.Get();
  int32_t commentLength = static_cast<int32_t>(std::strlen(text));
  storage->WriteBytes("PK\5\6", 4);
  storage->WriteLE16(0);
  storage->WriteLE16(0);
  storage->WriteLE16(static_cast<int16_t>(entryCount));
  storage->WriteLE16(static_cast<int16_t>(entryCount));
  storage->WriteLE32(size);
  storage->WriteLE32(directoryStart);
  storage->WriteLE16(static_cast<int16_t>(commentLength));
  storage->WriteBytes(text, commentLength);
}

ZRToolkit ZRZipArchive::DefaultToolkit() {
  return DefaultToolkit(ZRFileStorage("", ZR_STORAGE_BUFFER_SIZE, ZR_CASE_INSENSITIVE));
}

ZRToolkit ZRZipArchive::DefaultToolkit(const ZRStorage& members) {
  ZRCopyEngine copy;
  ZRInflateEngine inflate;
  ZRXzEngine xz;
  ZRToolkit toolkit = Combine(inflate, copy);
  toolkit.Add(xz).Add(members);
  return toolkit;
}

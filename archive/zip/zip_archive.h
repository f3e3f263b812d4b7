// ZRZipArchive: the archive format ZIP. It finds the end record, reads the
// central directory into an entry list, skips each member's local header
// while the base class extracts, and writes the three records around
// members and directory when an archive is written (zip_writer.h).
//
// All integers are little-endian. Lengths of 16 bits are unsigned (0 to
// 65535); sizes and offsets of 32 bits are taken as signed, and a negative
// one, or one that points past its place in the file, makes the archive
// unreadable (this library addresses files below 2 GiB).
//
// End of central directory record (the last record of the file):
//
//   offset size field
//        0    4 signature 'P','K',5,6
//        4    2 number of this disk                  must be 0
//        6    2 disk where the directory starts      must be 0
//        8    2 directory records on this disk       must equal the total
//       10    2 total directory records              bounds the directory walk
//       12    4 size of the directory in bytes       bounds the directory walk
//       16    4 offset of the directory              directory + size <= this record
//       20    2 comment length n
//       22    n archive comment                      ends the file
//
// Central directory record, one per member:
//
//   offset size field
//        0    4 signature 'P','K',1,2
//        4    2 version made by                      written 20 (MS-DOS, 2.0),
//                                                    63 (6.3) for method 95
//        6    2 version needed to extract            written as version made by
//        8    2 general purpose flags                bit 0 encrypted; bits 1-2
//                                                    deflate option
//       10    2 compression method                   0 stored, 8 deflate, 95 xz
//       12    2 MS-DOS time
//       14    2 MS-DOS date
//       16    4 CRC-32 of the member's contents      the entry keeps its complement
//       20    4 compressed size
//       24    4 uncompressed size
//       28    2 name length n
//       30    2 extra field length e
//       32    2 comment length c
//       34    2 disk number start                    written 0
//       36    2 internal attributes                  written 0
//       38    4 external attributes                  low byte: MS-DOS attributes
//       42    4 offset of the local header
//       46    n member name                          '/' separates folders
//     46+n    e extra field                          skipped
//   46+n+e    c member comment
//
// Local file header, in front of each member's data:
//
//   offset size field
//        0    4 signature 'P','K',3,4
//        4    2 version needed to extract
//        6    2 general purpose flags
//        8    2 compression method
//       10    2 MS-DOS time
//       12    2 MS-DOS date
//       14    4 CRC-32
//       18    4 compressed size
//       22    4 uncompressed size
//       26    2 name length n
//       28    2 extra field length e
//       30    n member name
//     30+n    e extra field
//   30+n+e      the member's compressed data
//
// Reading takes everything from the central directory; of a local header
// only the signature and the two lengths (which may differ from the
// directory's) are used.
#ifndef VSFX_ARCHIVE_ZIP_ZIP_ARCHIVE_H_
#define VSFX_ARCHIVE_ZIP_ZIP_ARCHIVE_H_

#include <cstdint>

#include "archive/engines/toolkit.h"
#include "archive/zip/archive.h"

class ZRZipArchive : public ZRArchive {
 public:
  // Over a storage that stays the caller's.
  explicit ZRZipArchive(ZRStorage* storage);
  // Over a file storage for `fileName` that the archive owns; the file is
  // not opened here. Without memory for it every operation fails with
  // ZR_ERR_CREATE_STORAGE.
  explicit ZRZipArchive(const char* fileName);

  // Writing (driven by ZRWriteZipArchive): BeforeWriteEntry sets the
  // entry's offset to the current position and leaves room for the local
  // header; AfterWriteEntry takes the compressed size from the position,
  // writes the header into that room and returns to the end.
  void BeforeWriteEntry(ZREntry* entry) override;
  void AfterWriteEntry(ZREntry* entry) override;
  // Checks the local header's signature (a mismatch fails the entry) and
  // skips the header.
  void BeforeExtractEntry(ZREntry* entry) override;
  void BeforeWriteDirectory() override;
  // Writes one central directory record and counts it in `entryCount`.
  void WriteDirectoryEntry(ZREntry* entry) override;
  // Writes the end record with `entryCount` and `comment`.
  void AfterWriteDirectory() override;
  // Skips a local header, leaving the storage at the member's data.
  void BeforeCopyEntry(ZREntry* entry) override;
  int WriteArchiveData() override { return 0; }
  int ReadArchiveData() override { return 0; }

  // Appends one entry per central directory record to `list`; each entry
  // gets a storage (kind ZR_STORAGE_FILE) and the engines for its
  // compression code from the list's toolkit, a member no decompressor
  // serves getting none. Returns 0, or a negative code that stays in
  // `status`. A record that fails is not added; the entries before it stay.
  // Members whose headers and data overlap (the same bytes extracted again
  // and again) make the archive unreadable.
  int ReadDirectory(ZREntryList& list) override;

  // Decompressors: an inflate engine (which also answers stored members),
  // a copy engine, then an xz engine (method 95); one file storage
  // prototype; no compressors.
  static ZRToolkit DefaultToolkit();
  // The same engines with `members` as the one storage prototype: the
  // reader clones it (asking for the file kind) for each member, so that
  // prototype decides where members are extracted to.
  static ZRToolkit DefaultToolkit(const ZRStorage& members);

  // Finds the end record's signature in the last 66000 bytes, searching
  // from the end: a record whose comment ends exactly at the end of the
  // file wins, else the last one that fits in the file. Returns 0 or
  // ZR_ERR_BAD_ARCHIVE.
  int LocateEndRecord();
  // Reads and checks the end record at `endRecordOffset`. Returns 0 or a
  // negative code.
  int ReadEndRecord();

  // The compression code a member's flags and method ask the toolkit for:
  // 99 encrypted, 108..111 deflate by its option bits, else 100 + method,
  // except that methods 9 to 11 get codes above every other method's: only
  // deflate may answer to 108..111, and each method has a code of its own.
  static int32_t CompressionCode(uint16_t flags, uint16_t method);
  // The ZIP method of a code that CompressionCode formed, or -1 for the
  // encrypted code and codes it never forms.
  static int32_t MethodOfCode(int32_t code);
  // The name a written record gives the entry: its storage's name, without
  // folders under ZR_STRIP_ON_WRITE, without a drive and leading
  // separators, with '/' for '\' and, for a folder, a closing '/'.
  ZRName WrittenName(const ZREntry* entry) const;

  int32_t endRecordOffset = -1;
  uint16_t diskNumber = 0;
  uint16_t directoryDisk = 0;
  uint16_t diskEntries = 0;
  uint16_t totalEntries = 0;
  int32_t directorySize = 0;
  int32_t directoryStart = 0;  // writing: where the written directory starts

 private:
  int ReadDirectoryRecord(ZREntryList& list);
  // Fails when the spans of local header and data of `first` and the
  // entries after it overlap.
  int CheckOverlap(ZREntry* first);
  // Reads and drops `count` bytes of the storage.
  void Skip(int32_t count);
  // Reads a local header's name and extra lengths and moves past both.
  void SkipNameAndExtra();
  int Fail(const char* format);
};

#endif  // VSFX_ARCHIVE_ZIP_ZIP_ARCHIVE_H_

// Writing a whole ZIP archive from an entry list, through the archive's
// writing hooks.
#ifndef VSFX_ARCHIVE_ZIP_ZIP_WRITER_H_
#define VSFX_ARCHIVE_ZIP_ZIP_WRITER_H_

#include "archive/zip/entry.h"
#include "archive/zip/zip_archive.h"

// Writes every marked entry of `list` into `archive`'s storage (created
// unless it is open; written from its current position), then the central
// directory and the end record with `archive.comment`.
//
// Each entry's storage is the member's source: it is opened and read to its
// end, and its name (see ZRZipArchive::WrittenName), time and attributes go
// into the records. An entry with a compressor is written with it; one
// without is stored as it is (method 0, whatever decompressor the entry
// carries from an archive it was read from). A folder entry (directory attribute, or a name
// ending with a separator) is written without data. Each entry's offset,
// compressedSize, crc and its storage's size are set from what was written.
//
// Returns the number of members written, or a negative code that is then
// also in `archive.status`: the failing storage's code with the text
// "member name: storage's error text", or ZR_ERR_WRITE when a name, the
// comments or the member count exceed what the format holds. The archive
// is then incomplete.
int ZRWriteZipArchive(ZRZipArchive& archive, ZREntryList& list);

#endif  // VSFX_ARCHIVE_ZIP_ZIP_WRITER_H_

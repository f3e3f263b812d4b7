// Finds a resource's data in a Windows executable image held in memory, the
// way the loader does: through the resource directory, never by searching
// for bytes. Both image forms are read: PE32 (i686) and PE32+ (x86_64).
//
// The path from the file's start to the data:
//
//   offset 0x3C     4  e_lfanew: file offset of the "PE\0\0" signature
//   e_lfanew        4  "PE\0\0"
//   +4             20  COFF header: +2 section count, +8 symbol table offset,
//                      +12 symbol count (18 bytes each, then a string table
//                      of the size in its first 4 bytes), +16 optional
//                      header size
//   +24             n  optional header: magic 0x10B (PE32) or 0x20B (PE32+);
//                      number of data directories at +92 / +108, directories
//                      (8 bytes: RVA, size) at +96 / +112; index 2 = resources,
//                      index 4 = the certificate table (its "RVA" is a file
//                      offset: a WIN_CERTIFICATE, +0 length, +4 revision
//                      0x0200, +6 type 2 = PKCS#7 signed data)
//   +24+n       40*k   section table: +8 virtual size, +12 virtual address,
//                      +16 raw size, +20 file offset of the raw data
//
// The resource tree (all offsets relative to the resource directory's start,
// which is where the resource data directory's RVA lies):
//
//   directory   16 bytes, +12 count of named entries, +14 count of id
//               entries; then the entries, 8 bytes each, named ones first
//   entry       +0 name: high bit set = offset of a counted UTF-16 string,
//               else a numeric id; +4 high bit set = offset of the next
//               directory level, else offset of a data entry
//   data entry  +0 RVA of the data, +4 size, +8 code page, +12 reserved
//
//   level 1 type (1024)  ->  level 2 name ("MYRESOURCE")  ->  level 3 language
//
// An RVA becomes a file offset through the section that holds it.
#ifndef VSFX_BUILDER_PE_RESOURCE_H_
#define VSFX_BUILDER_PE_RESOURCE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

struct ResourceLocation {
  uint32_t fileOffset = 0;  // of the resource's first data byte
  uint32_t size = 0;
  bool pe32plus = false;    // x86_64 image
  // Where the program image ends in the file: past the raw data of every
  // section and the COFF symbol table, if any. Bytes after it (a package's
  // payload, a signature) are not the loader's.
  uint64_t imageEnd = 0;
  // The certificate table the security directory names (0, 0: none).
  uint32_t certificateOffset = 0, certificateSize = 0;
  // File offset of the optional header's CheckSum field.
  uint32_t checksumOffset = 0;
  // Set by the builder for a stub whose resources it rewrote: the package's
  // checksum is then computed over the whole file as it is written.
  bool stampChecksum = false;
};

// Looks up the resource of numeric type `type` and name `name` (compared
// without regard to case, as the loader compares names). Of several
// languages, US English (1033) is taken, else the first. Returns true and
// the location, whose bytes lie wholly inside `image`; or false with a
// one-line reason in *error ("not a Windows program", "has no resource ...").
bool LocateResource(const std::vector<unsigned char>& image, uint16_t type, const char* name,
                    ResourceLocation* location, std::string* error);

}  // namespace builder

#endif  // VSFX_BUILDER_PE_RESOURCE_H_

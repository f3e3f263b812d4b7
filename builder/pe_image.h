// The headers of a Windows program image held in memory, the replacement of
// its resource section, its checksum and the check of its structure.
//
// Fields read and written here (offsets from the optional header's start,
// which lies 24 bytes past the "PE\0\0" signature; package/image_reader.h
// draws the path to it and reads the headers):
//
//   +8    4  SizeOfInitializedData: the raw sizes of the data sections
//   +32   4  SectionAlignment        +36   4  FileAlignment
//   +56   4  SizeOfImage: the last section's end in memory, rounded up to
//            SectionAlignment
//   +60   4  SizeOfHeaders           +64   4  CheckSum (both forms)
//   +92 / +108 (PE32 / PE32+)  count of data directories, which follow
//   section header: +0 name (8), +8 virtual size, +12 virtual address,
//            +16 raw size (a multiple of FileAlignment), +20 raw offset,
//            +36 characteristics (0x40: initialised data)
//
// The checksum: the file read as little-endian 16-bit words (an odd last
// byte padded with 0), the CheckSum field counted as 0, added with the
// carries folded back in (a ones' complement sum), then the file's length
// added: what Windows' CheckSumMappedFile computes. It covers the whole
// file, a package's payload included.
#ifndef VSFX_BUILDER_PE_IMAGE_H_
#define VSFX_BUILDER_PE_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "builder/resource_tree.h"
#include "package/image_reader.h"

namespace builder {

// A section as the shared image reader reads it (`header`: the file offset
// of its section header).
using PeSection = package::ImageSection;

struct PeHeaders {
  bool pe32plus = false;
  size_t optional = 0;  // file offset of the optional header
  uint32_t sectionAlignment = 0, fileAlignment = 0, sizeOfImage = 0, sizeOfHeaders = 0;
  uint32_t checksum = 0;
  size_t directories = 0;  // file offset of the data directories
  uint32_t directoryCount = 0;
  uint32_t symbolTable = 0;  // COFF symbol table's file offset, 0 when stripped
  uint32_t resourceRva = 0, resourceSize = 0;  // data directory 2, 0 and 0 when absent
  std::vector<PeSection> sections;

  size_t checksumOffset() const { return optional + 64; }
  // The section holding `rva`, or null.
  const PeSection* SectionAt(uint32_t rva) const;
};

// Reads the MZ and PE headers and the section table through the package's
// one reader (package/image_reader.h). False with a reason ("is not a
// Windows program (...)").
bool ReadPeHeaders(const std::vector<unsigned char>& image, PeHeaders* headers,
                   std::string* error);

// Reads the resource tree of `image`. False with a reason.
bool ReadResources(const std::vector<unsigned char>& image, ResourceTree* tree,
                   std::string* error);

// Replaces the resource section of a bare program image (nothing after its
// last section, no symbol table) with `tree`. The resource section must be
// the last, in the file and in memory. Fixes the section header,
// SizeOfImage, SizeOfInitializedData and the resource data directory; the
// checksum is left for the whole file (PeChecksum). False with a reason.
bool ReplaceResources(std::vector<unsigned char>* image, const ResourceTree& tree,
                      std::string* error);

// The checksum of a file given from its start in consecutive pieces.
class PeChecksum {
 public:
  explicit PeChecksum(uint64_t fieldOffset) : field_(fieldOffset) {}
  void Add(const unsigned char* data, size_t length);
  uint32_t Finish() const;

 private:
  uint64_t field_;
  uint64_t position_ = 0;
  uint64_t sum_ = 0;
  unsigned low_ = 0;  // the low byte of a word cut between two pieces
};

// The structure a loader relies on, as the builder writes it: sections in
// ascending and aligned order without overlap, their raw data inside the
// file and ending where the payload begins (`payloadOffset`), SizeOfImage
// right, the resource directory inside a section and its tree readable.
// `image` holds at least the file's first payloadOffset bytes. False with
// a reason.
bool CheckPeStructure(const std::vector<unsigned char>& image, int64_t payloadOffset,
                      std::string* error);

}  // namespace builder

#endif  // VSFX_BUILDER_PE_IMAGE_H_

/*
 * Reads a Windows program image's headers through the package's shared image reader, rewrites its
 * resource section, computes its checksum piece by piece and checks the layout a loader relies on.
 * ReadPeHeaders copies the reader's results into PeHeaders, and every other function here starts
 * from that. FindResourceSection and Placed turn the resource data directory into the section
 * whose bytes ResourceTree reads or replaces. CheckPeStructure ends by reading the resource tree,
 * so it fails wherever ReadResources would.
 */
#include "builder/pe_image.h"

#include <algorithm>

#include "package/image_reader.h"
#include "package/package_format.h"

namespace builder {

namespace {

using package::GetLE32;
using package::PutLE32;

// Rounds up to a multiple of `alignment` and leaves the value as it is for 0: 0x1234 with 0x200
// gives 0x1400.
uint64_t AlignUp(uint64_t value, uint32_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

const uint32_t kInitialisedData = 0x40;
// The most a rebuilt resource section may hold: an icon file is at most
// 16 MiB (identity_options.cc), the stub's own resources far less.
const uint64_t kMaxResourceSection = 64 << 20;

// The resource section; false with a reason when there is none or its
// directory does not start it (the serialiser writes the directory first).
bool FindResourceSection(const PeHeaders& headers, const PeSection** section,
                         std::string* error) {
  *section = headers.resourceRva != 0 ? headers.SectionAt(headers.resourceRva) : nullptr;
  if (*section == nullptr) {
    *error = "has no resource section";
    return false;
  }
  // Placed hands the tree the section from its first byte, and ReplaceResources writes the new
  // tree there. The directory must therefore begin the section.
  if (headers.resourceRva != (*section)->virtualAddress) {
    *error = "has its resource directory inside the section " + std::string((*section)->name) +
             ", not at its start";
    return false;
  }
  return true;
}

// Where the file's bytes of the section lie: min(virtual size, raw size)
// from its raw offset, as the loader maps them.
ResourceSection Placed(const PeSection& section) {
  // A raw size of 0x600 with a virtual size of 0x4F0 gives 0x4F0, which leaves out the file
  // alignment padding. A virtual size of 0 falls back to the raw size.
  ResourceSection where;
  where.rva = section.virtualAddress;
  where.fileOffset = section.rawOffset;
  where.size = std::min(section.rawSize, section.virtualSize != 0 ? section.virtualSize
                                                                   : section.rawSize);
  return where;
}

}  // namespace

const PeSection* PeHeaders::SectionAt(uint32_t rva) const {
  for (const PeSection& s : sections) {
    // A section spans the larger of its two sizes, so an RVA in its zero-filled tail or in its raw
    // padding still finds it. The first section in table order that holds the RVA wins.
    uint32_t span = std::max(s.virtualSize, s.rawSize);
    if (rva >= s.virtualAddress && rva - s.virtualAddress < span) return &s;
  }
  return nullptr;
}

bool ReadPeHeaders(const std::vector<unsigned char>& image, PeHeaders* headers,
                   std::string* error) {
  package::ImageHeaders read;
  package::ImageProblem problem =
      package::ReadImageHeaders(package::ImageBytes::File(image.data(), image.size()), &read);
  if (problem != package::kImageSound) {
    *error = package::DescribeImageProblem(problem);
    return false;
  }
  headers->pe32plus = read.pe32plus;
  headers->optional = static_cast<size_t>(read.optional);
  headers->sectionAlignment = read.sectionAlignment;
  headers->fileAlignment = read.fileAlignment;
  headers->sizeOfImage = read.sizeOfImage;
  headers->sizeOfHeaders = read.sizeOfHeaders;
  headers->checksum = read.checksum;
  headers->directories = static_cast<size_t>(read.directories);
  headers->directoryCount = read.directoryCount;
  headers->symbolTable = read.symbolTable;
  package::DataDirectory(read, package::kResourceDirectoryIndex, &headers->resourceRva,
                         &headers->resourceSize);
  // Cleared first so that a reused PeHeaders keeps no sections from an earlier image.
  headers->sections.clear();
  for (uint32_t i = 0; i < read.sectionCount; ++i) {
    headers->sections.push_back(package::SectionOf(read, i));
  }
  return true;
}

bool ReadResources(const std::vector<unsigned char>& image, ResourceTree* tree,
                   std::string* error) {
  PeHeaders headers;
  const PeSection* section = nullptr;
  if (!ReadPeHeaders(image, &headers, error) ||
      !FindResourceSection(headers, &section, error)) {
    return false;
  }
  return tree->Read(image, Placed(*section), error);
}

bool ReplaceResources(std::vector<unsigned char>* imagePointer, const ResourceTree& tree,
                      std::string* error) {
  std::vector<unsigned char>& image = *imagePointer;
  PeHeaders headers;
  const PeSection* found = nullptr;
  if (!ReadPeHeaders(image, &headers, error) ||
      !FindResourceSection(headers, &found, error)) {
    return false;
  }
  const PeSection section = *found;
  // Every section must lie at or before the resource section, in memory and, when it has raw data,
  // in the file. The file is cut at that section's raw offset.
  for (const PeSection& s : headers.sections) {
    if (s.virtualAddress > section.virtualAddress ||
        (s.rawSize != 0 && s.rawOffset > section.rawOffset)) {
      *error = "has the section " + std::string(s.name) +
               " after its resources; link it with the resource section last";
      return false;
    }
  }
  // Everything from the section's raw offset on is discarded and rewritten, so its raw data must
  // end the file.
  if (uint64_t{section.rawOffset} + section.rawSize != image.size() || headers.symbolTable != 0) {
    *error = "has data after its resource section (a symbol table, a payload or a signature)";
    return false;
  }
  // Resources read as views of one section may share their bytes; laid
  // out one by one they must still fit a sane section.
  if (tree.DataBytes() > kMaxResourceSection) {
    *error = "would have a resource section of more than " +
             std::to_string(kMaxResourceSection) + " bytes (its resources hold " +
             std::to_string(tree.DataBytes()) + ")";
    return false;
  }
  std::vector<unsigned char> bytes = tree.Write(section.virtualAddress);
  // 0x1234 tree bytes at RVA 0x5000, with alignments 0x200 and 0x1000, give a raw size of 0x1400
  // and a SizeOfImage of 0x7000.
  uint64_t rawSize = AlignUp(bytes.size(), headers.fileAlignment);
  uint64_t imageSize = AlignUp(uint64_t{section.virtualAddress} + bytes.size(),
                               headers.sectionAlignment);
  // Both values go into 32-bit fields, and the raw size is held to 1 GiB.
  if (rawSize > (uint64_t{1} << 30) || imageSize > 0xFFFFFFFFu) {
    *error = "would have a resource section of " + std::to_string(rawSize) + " bytes";
    return false;
  }
  // Truncates at the section, appends the tree, then zero-fills up to the aligned raw size.
  image.resize(section.rawOffset);
  image.insert(image.end(), bytes.begin(), bytes.end());
  image.resize(section.rawOffset + rawSize, 0);

  // The virtual size is the tree's exact length; the raw size is the aligned one.
  PutLE32(&image[section.header + 8], static_cast<uint32_t>(bytes.size()));
  PutLE32(&image[section.header + 16], static_cast<uint32_t>(rawSize));
  PutLE32(&image[headers.optional + 56], static_cast<uint32_t>(imageSize));
  // Initialised data changes by the difference in raw size: an old 0x800 and a new 0xA00 add
  // 0x200.
  if (section.characteristics & kInitialisedData) {
    uint32_t initialised = GetLE32(&image[headers.optional + 8]);
    PutLE32(&image[headers.optional + 8],
            static_cast<uint32_t>(initialised - section.rawSize + rawSize));
  }
  // Each directory entry is an RVA and a size of 4 bytes each. Only the size changes, because the
  // RVA stays the section's start.
  size_t directory = headers.directories + 8 * package::kResourceDirectoryIndex;
  PutLE32(&image[directory + 4], static_cast<uint32_t>(bytes.size()));
  return true;
}

void PeChecksum::Add(const unsigned char* data, size_t length) {
  for (size_t i = 0; i < length; ++i, ++position_) {
    // The four CheckSum bytes count as 0. Before the field the unsigned difference wraps to a huge
    // value, so only those four positions are masked.
    unsigned byte = position_ - field_ < 4 ? 0 : data[i];
    // An even position holds a word's low byte, even across two calls; the next odd position
    // completes the little-endian word and adds it.
    if ((position_ & 1) == 0) {
      low_ = byte;
    } else {
      sum_ += low_ | byte << 8;
    }
  }
}

uint32_t PeChecksum::Finish() const {
  // An odd length leaves a low byte with a 0 high byte. Carries fold back in, then the length is
  // added: the bytes 01 02 03 give 0x0201 + 0x0003 + 3 = 0x0207.
  uint64_t sum = sum_ + ((position_ & 1) != 0 ? low_ : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + position_);
}

bool CheckPeStructure(const std::vector<unsigned char>& image, int64_t payloadOffset,
                      std::string* error) {
  PeHeaders headers;
  if (!ReadPeHeaders(image, &headers, error)) return false;
  const uint32_t fa = headers.fileAlignment, sa = headers.sectionAlignment;
  if (fa < 512 || (fa & (fa - 1)) != 0 || sa < fa || (sa & (sa - 1)) != 0) {
    *error = "has file and section alignments " + std::to_string(fa) + " and " +
             std::to_string(sa) + "; a program has powers of two, 512 or more";
    return false;
  }
  // Each section is checked against the running end of the one before. In memory that end starts
  // at the headers rounded to SectionAlignment; in the file it starts at SizeOfHeaders.
  uint64_t memoryEnd = AlignUp(headers.sizeOfHeaders, sa), fileEnd = headers.sizeOfHeaders;
  for (const PeSection& s : headers.sections) {
    std::string which = "its section " + std::string(s.name);
    if (s.virtualAddress % sa != 0 || s.virtualAddress < memoryEnd) {
      *error = "has " + which + " at " + std::to_string(s.virtualAddress) +
               ", overlapping the one before or not aligned";
      return false;
    }
    memoryEnd = AlignUp(uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize), sa);
    // A section without raw data takes up memory only, so it skips the file checks.
    if (s.rawSize == 0) continue;
    if (s.rawOffset % fa != 0 || s.rawSize % fa != 0 || s.rawOffset < fileEnd) {
      *error = "has " + which + "'s data at " + std::to_string(s.rawOffset) +
               ", overlapping the one before or not aligned";
      return false;
    }
    fileEnd = uint64_t{s.rawOffset} + s.rawSize;
  }
  if (headers.sizeOfImage != memoryEnd) {
    *error = "gives SizeOfImage " + std::to_string(headers.sizeOfImage) + ", not " +
             std::to_string(memoryEnd);
    return false;
  }
  // Without a symbol table, the last raw data must end where the payload starts. With a symbol
  // table, this check is not made.
  if (headers.symbolTable == 0 && static_cast<int64_t>(fileEnd) != payloadOffset) {
    *error = "has its program image end at " + std::to_string(fileEnd) +
             ", but its payload starts at " + std::to_string(payloadOffset);
    return false;
  }
  ResourceTree tree;
  return ReadResources(image, &tree, error);
}

}  // namespace builder

#include "builder/pe_image.h"

#include <algorithm>

#include "package/package_format.h"

namespace builder {

namespace {

using package::GetLE16;
using package::GetLE32;
using package::PutLE32;

bool Has(const std::vector<unsigned char>& image, uint64_t offset, uint64_t length) {
  return offset <= image.size() && length <= image.size() - offset;
}

uint64_t AlignUp(uint64_t value, uint32_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

const uint32_t kResourceDirectory = 2;
const uint32_t kInitialisedData = 0x40;

// The resource section and its bytes; false with a reason when there is
// none or its directory does not start it.
bool ResourceSection(const std::vector<unsigned char>& image, const PeHeaders& headers,
                     const PeSection** section, std::string* error) {
  uint32_t rva = 0, size = 0;
  headers.Directory(image, kResourceDirectory, &rva, &size);
  *section = rva != 0 ? headers.SectionAt(rva) : nullptr;
  if (*section == nullptr) {
    *error = "has no resource section";
    return false;
  }
  if (rva != (*section)->virtualAddress) {
    *error = "has its resource directory inside the section " + (*section)->name +
             ", not at its start";
    return false;
  }
  if (!Has(image, (*section)->rawOffset, (*section)->rawSize)) {
    *error = "has its resource section cut short";
    return false;
  }
  return true;
}

std::vector<unsigned char> SectionBytes(const std::vector<unsigned char>& image,
                                        const PeSection& section) {
  uint32_t length = std::min(section.rawSize, section.virtualSize != 0 ? section.virtualSize
                                                                         : section.rawSize);
  return std::vector<unsigned char>(image.begin() + section.rawOffset,
                                    image.begin() + section.rawOffset + length);
}

}  // namespace

void PeHeaders::Directory(const std::vector<unsigned char>& image, uint32_t index, uint32_t* rva,
                          uint32_t* size) const {
  *rva = *size = 0;
  if (index >= directoryCount || !Has(image, directories + 8 * index, 8)) return;
  *rva = GetLE32(&image[directories + 8 * index]);
  *size = GetLE32(&image[directories + 8 * index + 4]);
}

const PeSection* PeHeaders::SectionAt(uint32_t rva) const {
  for (const PeSection& s : sections) {
    uint32_t span = std::max(s.virtualSize, s.rawSize);
    if (rva >= s.virtualAddress && rva - s.virtualAddress < span) return &s;
  }
  return nullptr;
}

bool ReadPeHeaders(const std::vector<unsigned char>& image, PeHeaders* headers,
                   std::string* error) {
  if (!Has(image, 0, 64) || GetLE16(&image[0]) != 0x5A4D) {
    *error = "is not a Windows program (no MZ header)";
    return false;
  }
  uint32_t pe = GetLE32(&image[0x3C]);
  if (!Has(image, pe, 24) || GetLE32(&image[pe]) != 0x00004550) {
    *error = "is not a Windows program (no PE header)";
    return false;
  }
  uint32_t sectionCount = GetLE16(&image[pe + 6]);
  uint32_t optionalSize = GetLE16(&image[pe + 20]);
  size_t optional = pe + 24;
  if (optionalSize < 96 || !Has(image, optional, optionalSize)) {
    *error = "is not a Windows program (optional header cut short)";
    return false;
  }
  uint16_t magic = GetLE16(&image[optional]);
  if (magic != 0x10B && magic != 0x20B) {
    *error = "is not a Windows program (unknown optional header)";
    return false;
  }
  headers->pe32plus = magic == 0x20B;
  headers->optional = optional;
  headers->sectionAlignment = GetLE32(&image[optional + 32]);
  headers->fileAlignment = GetLE32(&image[optional + 36]);
  headers->sizeOfImage = GetLE32(&image[optional + 56]);
  headers->sizeOfHeaders = GetLE32(&image[optional + 60]);
  headers->checksum = GetLE32(&image[optional + 64]);
  uint32_t countAt = headers->pe32plus ? 108 : 92;
  headers->directories = optional + (headers->pe32plus ? 112 : 96);
  headers->directoryCount = 0;
  if (optionalSize >= countAt + 4) {
    uint32_t room = (optional + optionalSize - headers->directories) / 8;
    headers->directoryCount = std::min(GetLE32(&image[optional + countAt]), room);
  }
  headers->symbolTable = GetLE32(&image[pe + 12]);
  size_t table = optional + optionalSize;
  if (sectionCount == 0 || !Has(image, table, 40ull * sectionCount)) {
    *error = "is not a Windows program (section table cut short)";
    return false;
  }
  headers->sections.clear();
  for (uint32_t i = 0; i < sectionCount; ++i) {
    size_t s = table + 40 * i;
    PeSection section;
    const char* name = reinterpret_cast<const char*>(&image[s]);
    section.name = std::string(name, std::find(name, name + 8, '\0'));
    section.virtualSize = GetLE32(&image[s + 8]);
    section.virtualAddress = GetLE32(&image[s + 12]);
    section.rawSize = GetLE32(&image[s + 16]);
    section.rawOffset = GetLE32(&image[s + 20]);
    section.characteristics = GetLE32(&image[s + 36]);
    section.headerOffset = s;
    headers->sections.push_back(section);
  }
  return true;
}

bool ReadResources(const std::vector<unsigned char>& image, ResourceTree* tree,
                   std::string* error) {
  PeHeaders headers;
  const PeSection* section = nullptr;
  if (!ReadPeHeaders(image, &headers, error) ||
      !ResourceSection(image, headers, &section, error)) {
    return false;
  }
  return tree->Read(SectionBytes(image, *section), section->virtualAddress, error);
}

bool ReplaceResources(std::vector<unsigned char>* imagePointer, const ResourceTree& tree,
                      std::string* error) {
  std::vector<unsigned char>& image = *imagePointer;
  PeHeaders headers;
  const PeSection* found = nullptr;
  if (!ReadPeHeaders(image, &headers, error) ||
      !ResourceSection(image, headers, &found, error)) {
    return false;
  }
  const PeSection section = *found;
  for (const PeSection& s : headers.sections) {
    if (s.virtualAddress > section.virtualAddress ||
        (s.rawSize != 0 && s.rawOffset > section.rawOffset)) {
      *error = "has the section " + s.name +
               " after its resources; link it with the resource section last";
      return false;
    }
  }
  if (uint64_t{section.rawOffset} + section.rawSize != image.size() || headers.symbolTable != 0) {
    *error = "has data after its resource section (a symbol table, a payload or a signature)";
    return false;
  }
  std::vector<unsigned char> bytes = tree.Write(section.virtualAddress);
  uint64_t rawSize = AlignUp(bytes.size(), headers.fileAlignment);
  uint64_t imageSize = AlignUp(uint64_t{section.virtualAddress} + bytes.size(),
                               headers.sectionAlignment);
  if (rawSize > (uint64_t{1} << 30) || imageSize > 0xFFFFFFFFu) {
    *error = "would have a resource section of " + std::to_string(rawSize) + " bytes";
    return false;
  }
  image.resize(section.rawOffset);
  image.insert(image.end(), bytes.begin(), bytes.end());
  image.resize(section.rawOffset + rawSize, 0);

  PutLE32(&image[section.headerOffset + 8], static_cast<uint32_t>(bytes.size()));
  PutLE32(&image[section.headerOffset + 16], static_cast<uint32_t>(rawSize));
  PutLE32(&image[headers.optional + 56], static_cast<uint32_t>(imageSize));
  if (section.characteristics & kInitialisedData) {
    uint32_t initialised = GetLE32(&image[headers.optional + 8]);
    PutLE32(&image[headers.optional + 8],
            static_cast<uint32_t>(initialised - section.rawSize + rawSize));
  }
  size_t directory = headers.directories + 8 * kResourceDirectory;
  PutLE32(&image[directory + 4], static_cast<uint32_t>(bytes.size()));
  return true;
}

void PeChecksum::Add(const unsigned char* data, size_t length) {
  for (size_t i = 0; i < length; ++i, ++position_) {
    unsigned byte = position_ - field_ < 4 ? 0 : data[i];
    if ((position_ & 1) == 0) {
      low_ = byte;
    } else {
      sum_ += low_ | byte << 8;
    }
  }
}

uint32_t PeChecksum::Finish() const {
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
  uint64_t memoryEnd = AlignUp(headers.sizeOfHeaders, sa), fileEnd = headers.sizeOfHeaders;
  for (const PeSection& s : headers.sections) {
    std::string which = "its section " + s.name;
    if (s.virtualAddress % sa != 0 || s.virtualAddress < memoryEnd) {
      *error = "has " + which + " at " + std::to_string(s.virtualAddress) +
               ", overlapping the one before or not aligned";
      return false;
    }
    memoryEnd = AlignUp(uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize), sa);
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
  if (headers.symbolTable == 0 && static_cast<int64_t>(fileEnd) != payloadOffset) {
    *error = "has its program image end at " + std::to_string(fileEnd) +
             ", but its payload starts at " + std::to_string(payloadOffset);
    return false;
  }
  ResourceTree tree;
  return ReadResources(image, &tree, error);
}

}  // namespace builder

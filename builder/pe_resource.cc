#include "builder/pe_resource.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "package/package_format.h"

namespace builder {

namespace {

using package::GetLE16;
using package::GetLE32;

struct Section {
  uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

class Image {
 public:
  explicit Image(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}

  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  uint16_t U16(uint64_t offset) const { return GetLE16(&bytes_[offset]); }
  uint32_t U32(uint64_t offset) const { return GetLE32(&bytes_[offset]); }

 private:
  const std::vector<unsigned char>& bytes_;
};

// The file offset of `length` bytes at `rva`, all inside one section's raw
// data; false when they are not all backed by the file.
bool RvaToOffset(const std::vector<Section>& sections, uint32_t rva, uint32_t length,
                 uint32_t* offset) {
  for (const Section& s : sections) {
    uint64_t start = s.virtualAddress;
    if (rva < start) continue;
    uint64_t delta = rva - start;
    uint64_t span = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
    if (delta >= span) continue;
    if (delta + length > s.rawSize) return false;
    *offset = static_cast<uint32_t>(s.rawOffset + delta);
    return true;
  }
  return false;
}

// The resource tree lives inside [base, base + size) of the file.
class ResourceTree {
 public:
  ResourceTree(const Image& image, uint32_t base, uint32_t size)
      : image_(image), base_(base), size_(size) {}

  bool Valid(uint32_t relative, uint32_t length) const {
    return static_cast<uint64_t>(relative) + length <= size_ &&
           image_.Has(static_cast<uint64_t>(base_) + relative, length);
  }

  // Finds the entry of the directory at `dir` whose id is `id` (or, with a
  // name, whose name matches). Returns the entry's second word, or -1.
  int64_t Lookup(uint32_t dir, int32_t id, const char* name) const {
    if (!Valid(dir, 16)) return -1;
    uint32_t named = image_.U16(base_ + dir + 12);
    uint32_t ids = image_.U16(base_ + dir + 14);
    for (uint32_t i = 0; i < named + ids; ++i) {
      uint32_t entry = dir + 16 + 8 * i;
      if (!Valid(entry, 8)) return -1;
      uint32_t nameWord = image_.U32(base_ + entry);
      uint32_t target = image_.U32(base_ + entry + 4);
      bool isNamed = (nameWord & 0x80000000u) != 0;
      if (name != nullptr && isNamed && NameEquals(nameWord & 0x7FFFFFFFu, name)) return target;
      if (name == nullptr && !isNamed && static_cast<int32_t>(nameWord) == id) return target;
    }
    return -1;
  }

  // The language level: US English, else the first entry.
  int64_t PickLanguage(uint32_t dir) const {
    int64_t us = Lookup(dir, 1033, nullptr);
    if (us >= 0) return us;
    if (!Valid(dir, 16) || !Valid(dir + 16, 8)) return -1;
    if (image_.U16(base_ + dir + 12) + image_.U16(base_ + dir + 14) == 0) return -1;
    return image_.U32(base_ + dir + 16 + 4);
  }

 private:
  bool NameEquals(uint32_t at, const char* name) const {
    if (!Valid(at, 2)) return false;
    uint32_t length = image_.U16(base_ + at);
    if (length != std::strlen(name) || !Valid(at + 2, 2 * length)) return false;
    for (uint32_t i = 0; i < length; ++i) {
      uint32_t c = image_.U16(base_ + at + 2 + 2 * i);
      if (c > 0x7F || std::toupper(static_cast<int>(c)) !=
                          std::toupper(static_cast<unsigned char>(name[i]))) {
        return false;
      }
    }
    return true;
  }

  const Image& image_;
  uint32_t base_, size_;
};

// The headers a resource lookup needs: the sections, the resource data
// directory and where the program image ends.
struct PeLayout {
  bool pe32plus = false;
  std::vector<Section> sections;
  uint32_t resourceRva = 0, resourceSize = 0;
  uint32_t certificateOffset = 0, certificateSize = 0;
  uint32_t checksumOffset = 0;
  uint64_t imageEnd = 0;
};

// Reads the MZ and PE headers, the optional header's resource directory and
// the section table. False with a reason when the file is no Windows program
// or has no resource directory.
bool ReadPeLayout(const Image& image, PeLayout* layout, std::string* error) {
  if (!image.Has(0, 64) || image.U16(0) != 0x5A4D) {  // "MZ"
    *error = "is not a Windows program (no MZ header)";
    return false;
  }
  uint32_t pe = image.U32(0x3C);
  if (!image.Has(pe, 24) || image.U32(pe) != 0x00004550) {  // "PE\0\0"
    *error = "is not a Windows program (no PE header)";
    return false;
  }
  uint32_t sectionCount = image.U16(pe + 6);
  uint32_t optionalSize = image.U16(pe + 20);
  uint64_t optional = static_cast<uint64_t>(pe) + 24;
  if (!image.Has(optional, 2) || !image.Has(optional, optionalSize)) {
    *error = "is not a Windows program (optional header cut short)";
    return false;
  }
  uint16_t magic = image.U16(optional);
  layout->checksumOffset = static_cast<uint32_t>(optional + 64);
  layout->pe32plus = magic == 0x20B;
  if (magic != 0x10B && !layout->pe32plus) {
    *error = "is not a Windows program (unknown optional header)";
    return false;
  }
  uint32_t countAt = layout->pe32plus ? 108 : 92;
  uint32_t directoriesAt = layout->pe32plus ? 112 : 96;
  if (optionalSize < directoriesAt || image.U32(optional + countAt) < 3 ||
      optionalSize < directoriesAt + 3 * 8) {
    *error = "has no resource directory";
    return false;
  }
  layout->resourceRva = image.U32(optional + directoriesAt + 16);
  layout->resourceSize = image.U32(optional + directoriesAt + 20);
  if (image.U32(optional + countAt) > 4 && optionalSize >= directoriesAt + 5 * 8) {
    layout->certificateOffset = image.U32(optional + directoriesAt + 32);
    layout->certificateSize = image.U32(optional + directoriesAt + 36);
  }

  uint64_t table = optional + optionalSize;
  if (sectionCount == 0 || !image.Has(table, 40ull * sectionCount)) {
    *error = "is not a Windows program (section table cut short)";
    return false;
  }
  layout->imageEnd = table + 40ull * sectionCount;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    uint64_t s = table + 40ull * i;
    Section section = {image.U32(s + 12), image.U32(s + 8), image.U32(s + 16), image.U32(s + 20)};
    layout->sections.push_back(section);
    if (section.rawSize != 0) {
      layout->imageEnd =
          std::max<uint64_t>(layout->imageEnd, uint64_t{section.rawOffset} + section.rawSize);
    }
  }
  // A COFF symbol table and its string table belong to the image too.
  uint64_t symbols = image.U32(pe + 12);
  if (symbols != 0) {
    uint64_t strings = symbols + 18ull * image.U32(pe + 16);
    layout->imageEnd = std::max(layout->imageEnd,
                                image.Has(strings, 4) ? strings + image.U32(strings) : strings);
  }
  return true;
}

// Walks type, name and language down to the data entry. Each level's hit
// must point at a directory of the next level, then at a data entry; a
// pointer of the wrong kind is a damaged tree. Returns the data entry's
// offset in the tree, or -1.
int64_t WalkToDataEntry(const ResourceTree& tree, uint16_t type, const char* name) {
  int64_t byType = tree.Lookup(0, type, nullptr);
  if (byType < 0 || (byType & 0x80000000u) == 0) return -1;
  int64_t byName = tree.Lookup(static_cast<uint32_t>(byType & 0x7FFFFFFF), 0, name);
  if (byName < 0 || (byName & 0x80000000u) == 0) return -1;
  int64_t byLanguage = tree.PickLanguage(static_cast<uint32_t>(byName & 0x7FFFFFFF));
  if (byLanguage < 0 || (byLanguage & 0x80000000u) != 0) return -1;
  return byLanguage;
}

}  // namespace

bool LocateResource(const std::vector<unsigned char>& bytes, uint16_t type, const char* name,
                    ResourceLocation* location, std::string* error) {
  Image image(bytes);
  PeLayout layout;
  if (!ReadPeLayout(image, &layout, error)) return false;
  uint32_t base = 0;
  if (layout.resourceRva == 0 || layout.resourceSize < 16 ||
      !RvaToOffset(layout.sections, layout.resourceRva, layout.resourceSize, &base)) {
    *error = "has no resource directory";
    return false;
  }
  ResourceTree tree(image, base, layout.resourceSize);
  std::string what = std::string("has no resource \"") + name + "\" of type " +
                     std::to_string(type);
  int64_t found = WalkToDataEntry(tree, type, name);
  if (found < 0) {
    *error = what;
    return false;
  }
  uint32_t dataEntry = static_cast<uint32_t>(found);
  if (!tree.Valid(dataEntry, 16)) {
    *error = what + " (damaged resource directory)";
    return false;
  }
  uint32_t dataRva = image.U32(base + dataEntry);
  uint32_t dataSize = image.U32(base + dataEntry + 4);
  uint32_t dataOffset = 0;
  if (!RvaToOffset(layout.sections, dataRva, dataSize, &dataOffset) ||
      !image.Has(dataOffset, dataSize)) {
    *error = what + " (its data lie outside the file)";
    return false;
  }
  location->fileOffset = dataOffset;
  location->size = dataSize;
  location->pe32plus = layout.pe32plus;
  location->imageEnd = layout.imageEnd;
  location->certificateOffset = layout.certificateOffset;
  location->certificateSize = layout.certificateSize;
  location->checksumOffset = layout.checksumOffset;
  return true;
}

}  // namespace builder

// A small PE32 program image built field by field, for the damage tables of
// the image readers: the headers and one section ".rsrc" holding a resource
// tree whose root lists the given types, each leading to the one type
// directory of the given named resources. Offsets of the fields the tables
// damage are kept, and the image can be laid out as the loader maps it.
//
//   file 0x000  MZ header, e_lfanew = 0x40
//        0x040  "PE\0\0", COFF header (1 section, optional header 0xE0)
//        0x058  optional header (PE32): SectionAlignment 0x1000,
//               FileAlignment 0x200, SizeOfImage, SizeOfHeaders 0x200,
//               16 data directories, 2 = the tree (RVA 0x1000, its size)
//        0x138  section header ".rsrc": virtual size = the tree's size,
//               RVA 0x1000, raw size rounded to 0x200, raw offset 0x200
//        0x200  the tree: root, type directory, name directories, data
//               entries, name strings, data (8-byte aligned)
#ifndef VSFX_TESTS_SUPPORT_PE_FIXTURE_H_
#define VSFX_TESTS_SUPPORT_PE_FIXTURE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pe_fixture {

const uint32_t kSectionRva = 0x1000;
const uint32_t kSectionOffset = 0x200;

struct NamedResource {
  std::u16string name;
  std::vector<uint16_t> languages;
  std::vector<unsigned char> data;
};

struct Image {
  std::vector<unsigned char> file;
  size_t pe = 0x40, optional = 0x58, section = 0x138;
  size_t resourceDirectory = 0x58 + 96 + 16;  // data directory 2: RVA, size
  uint32_t treeSize = 0;
  // Offsets inside the tree (add kSectionOffset for the file).
  uint32_t root = 0, typeDirectory = 0;
  std::vector<uint32_t> nameEntries, nameDirectories, nameStrings, dataEntries;

  void Put16(size_t at, uint16_t v) {
    file[at] = static_cast<unsigned char>(v);
    file[at + 1] = static_cast<unsigned char>(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(v >> (8 * i));
  }
  uint32_t Get32(size_t at) const {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t{file[at + 3]} << 24;
  }
  // Tree offset -> file offset.
  static size_t InFile(uint32_t treeOffset) { return kSectionOffset + treeOffset; }

  // The image as the loader maps it: SizeOfImage bytes (at least a page),
  // the headers at 0 and the section's file-backed bytes at its RVA; a
  // section that does not fit is left out (the loader would refuse it).
  std::vector<unsigned char> Mapped() const {
    uint32_t sizeOfImage = Get32(optional + 56);
    std::vector<unsigned char> image(sizeOfImage < 4096 ? 4096 : sizeOfImage, 0);
    std::memcpy(image.data(), file.data(), file.size() < kSectionOffset ? file.size()
                                                                         : kSectionOffset);
    uint64_t virtualSize = Get32(section + 8), rva = Get32(section + 12);
    uint64_t rawSize = Get32(section + 16), rawOffset = Get32(section + 20);
    uint64_t backed = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
    if (rva + backed <= image.size() && rawOffset + backed <= file.size()) {
      std::memcpy(image.data() + rva, file.data() + rawOffset, backed);
    }
    return image;
  }
};

inline uint32_t Align(uint32_t n, uint32_t to) { return (n + to - 1) / to * to; }

// The image of `resources` under each type of `types` (in that order).
inline Image Build(const std::vector<NamedResource>& resources,
                   const std::vector<uint16_t>& types = {1024}) {
  Image m;
  // The tree's layout first.
  uint32_t at = 16 + 8 * static_cast<uint32_t>(types.size());
  m.typeDirectory = at;
  at += 16 + 8 * static_cast<uint32_t>(resources.size());
  for (const NamedResource& r : resources) {
    m.nameDirectories.push_back(at);
    at += 16 + 8 * static_cast<uint32_t>(r.languages.size());
  }
  for (const NamedResource& r : resources) {
    m.dataEntries.push_back(at);
    at += 16 * static_cast<uint32_t>(r.languages.size());
  }
  for (const NamedResource& r : resources) {
    m.nameStrings.push_back(at);
    at += 2 + 2 * static_cast<uint32_t>(r.name.size());
  }
  std::vector<uint32_t> data;
  for (const NamedResource& r : resources) {
    at = Align(at, 8);
    data.push_back(at);
    at += static_cast<uint32_t>(r.data.size());
  }
  m.treeSize = at;
  const uint32_t rawSize = Align(m.treeSize, 0x200);
  m.file.assign(kSectionOffset + rawSize, 0);

  // Headers.
  m.file[0] = 'M';
  m.file[1] = 'Z';
  m.Put32(0x3C, static_cast<uint32_t>(m.pe));
  std::memcpy(&m.file[m.pe], "PE\0\0", 4);
  m.Put16(m.pe + 4, 0x14C);
  m.Put16(m.pe + 6, 1);
  m.Put16(m.pe + 20, 0xE0);
  m.Put16(m.pe + 22, 0x0102);
  m.Put16(m.optional, 0x10B);
  m.Put32(m.optional + 32, 0x1000);
  m.Put32(m.optional + 36, 0x200);
  m.Put32(m.optional + 56, kSectionRva + Align(m.treeSize, 0x1000));
  m.Put32(m.optional + 60, kSectionOffset);
  m.Put32(m.optional + 92, 16);
  m.Put32(m.resourceDirectory, kSectionRva);
  m.Put32(m.resourceDirectory + 4, m.treeSize);
  std::memcpy(&m.file[m.section], ".rsrc", 5);
  m.Put32(m.section + 8, m.treeSize);
  m.Put32(m.section + 12, kSectionRva);
  m.Put32(m.section + 16, rawSize);
  m.Put32(m.section + 20, kSectionOffset);
  m.Put32(m.section + 36, 0x40000040);

  // The tree.
  const size_t base = kSectionOffset;
  m.Put16(base + m.root + 14, static_cast<uint16_t>(types.size()));
  for (size_t i = 0; i < types.size(); ++i) {
    m.Put32(base + 16 + 8 * i, types[i]);
    m.Put32(base + 16 + 8 * i + 4, 0x80000000u | m.typeDirectory);
  }
  m.Put16(base + m.typeDirectory + 12, static_cast<uint16_t>(resources.size()));
  for (size_t i = 0; i < resources.size(); ++i) {
    const NamedResource& r = resources[i];
    uint32_t entry = m.typeDirectory + 16 + 8 * static_cast<uint32_t>(i);
    m.nameEntries.push_back(entry);
    m.Put32(base + entry, 0x80000000u | m.nameStrings[i]);
    m.Put32(base + entry + 4, 0x80000000u | m.nameDirectories[i]);
    m.Put16(base + m.nameStrings[i], static_cast<uint16_t>(r.name.size()));
    for (size_t k = 0; k < r.name.size(); ++k) {
      m.Put16(base + m.nameStrings[i] + 2 + 2 * k, static_cast<uint16_t>(r.name[k]));
    }
    m.Put16(base + m.nameDirectories[i] + 14, static_cast<uint16_t>(r.languages.size()));
    for (size_t k = 0; k < r.languages.size(); ++k) {
      uint32_t dataEntry = m.dataEntries[i] + 16 * static_cast<uint32_t>(k);
      m.Put32(base + m.nameDirectories[i] + 16 + 8 * k, r.languages[k]);
      m.Put32(base + m.nameDirectories[i] + 16 + 8 * k + 4, dataEntry);
      m.Put32(base + dataEntry, kSectionRva + data[i]);
      m.Put32(base + dataEntry + 4, static_cast<uint32_t>(r.data.size()));
    }
    if (!r.data.empty()) std::memcpy(&m.file[base + data[i]], r.data.data(), r.data.size());
  }
  return m;
}

// The two package resources, each in one language, as a bare stub holds
// them (descriptor bytes of 422, options of 32; contents a pattern).
inline std::vector<NamedResource> PackageResources() {
  std::vector<unsigned char> descriptor(422), options(32);
  for (size_t i = 0; i < descriptor.size(); ++i) descriptor[i] = static_cast<unsigned char>(i);
  for (size_t i = 0; i < options.size(); ++i) options[i] = static_cast<unsigned char>(0xA0 + i);
  return {{u"MYRESOURCE", {1033}, descriptor}, {u"VSFXOPTIONS", {1033}, options}};
}

}  // namespace pe_fixture

#endif  // VSFX_TESTS_SUPPORT_PE_FIXTURE_H_

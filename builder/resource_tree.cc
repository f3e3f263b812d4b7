/*
 * Reads a program image's resource section into a flat list of Resource records, lets callers
 * find, replace, add and remove entries, and lays out a fresh section from that list.
 * SectionReader walks the three-level directory recursively through the package's reader. It fills
 * one shared path record as it descends and pushes a copy at each data entry, capping entries and
 * resources across the whole walk. ResourceTree::Write groups the list into ordered maps, and
 * SectionWriter sizes every region before writing any bytes, so each directory, data entry and
 * string gets a fixed offset in advance. Helpers at the end convert between UTF-8 and UTF-16.
 */
#include "builder/resource_tree.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "builder/names.h"
#include "package/image_reader.h"
#include "package/package_format.h"
#include "package/utf8.h"

namespace builder {

namespace {

using package::PutLE16;
using package::PutLE32;

// More resources and directory entries than any program carries: a tree
// whose directories point back at each other cannot make the reader list
// them without end.
const size_t kMaxResources = 4096;
const size_t kMaxEntries = 65536;

// Walks the tree through the package's directory reader, which bounds
// every structure by the directory's size; the data are checked here to lie
// inside the resource section and kept as views into `section`.
class SectionReader {
 public:
  // Only the section bytes are shared ownership; headers, tree and where are held by reference, so
  // the reader must not outlive them.
  SectionReader(const package::ImageHeaders& headers, const package::ResourceDirectory& tree,
                const ResourceSection& where,
                std::shared_ptr<const std::vector<unsigned char>> section)
      : headers_(headers), tree_(tree), where_(where), section_(std::move(section)) {}

  // Reads the directory at `offset`, at `level` (0 type, 1 name, 2
  // language), adding what lies below to `path`.
  bool Directory(uint32_t offset, int level, Resource* path, std::vector<Resource>* out,
                 std::string* error) const {
    uint32_t named = 0, ids = 0;
    if (!tree_.Counts(offset, &named, &ids)) {
      return Fail("a directory or its entries lie outside the tree", error);
    }
    // Named entries come first, then ids. Every entry counts against kMaxEntries for the whole
    // walk, not per directory, so a cycle between directories stops at the cap.
    for (uint32_t i = 0; i < named + ids; ++i) {
      if (++entriesSeen_ > kMaxEntries) return Fail("it has too many directory entries", error);
      package::ResourceEntry entry = tree_.Entry(offset, i);
      ResourceId id;
      // Languages must be numbers, so a named entry at level 2 is refused. An empty name is
      // refused too, since an empty text would make the ResourceId read as a number.
      if (entry.named()) {
        if (level == 2 || !Name(entry.nameOffset(), &id.text)) {
          return Fail("a resource name is damaged", error);
        }
      } else {
        // ResourceId::number holds only 16 bits, so larger ids are refused rather than cut short.
        if (entry.name > 0xFFFF) return Fail("a resource id is out of range", error);
        id.number = static_cast<uint16_t>(entry.name);
      }
      // The one path record is overwritten level by level. Each leaf copy carries the type and
      // name set on the way down, plus its own language.
      if (level == 0) path->type = id;
      if (level == 1) path->name = id;
      if (level == 2) path->language = id.number;
      // Levels 0 and 1 must point to directories and level 2 to data entries; a data entry met at
      // level 1, for example, fails here.
      if (entry.toDirectory() != (level < 2)) {
        return Fail("the tree is not three levels deep", error);
      }
      if (entry.toDirectory()) {
        if (!Directory(entry.targetOffset(), level + 1, path, out, error)) return false;
      } else if (!Data(entry.target, path, out, error)) {
        return false;
      }
    }
    return true;
  }

 private:
  static bool Fail(const char* why, std::string* error) {
    *error = std::string("its resource section is damaged: ") + why;
    return false;
  }

  bool Name(uint32_t offset, std::u16string* text) const {
    uint32_t length = 0;
    // A name of length zero is refused here as well as by the caller's check.
    if (!tree_.Name(offset, &length) || length == 0) return false;
    for (uint32_t i = 0; i < length; ++i) {
      text->push_back(static_cast<char16_t>(tree_.NameUnit(offset, i)));
    }
    return true;
  }

  bool Data(uint32_t offset, Resource* path, std::vector<Resource>* out,
            std::string* error) const {
    // Checked before the push, so the list never exceeds kMaxResources.
    if (out->size() >= kMaxResources) return Fail("it lists too many resources", error);
    package::ResourceDataEntry data;
    if (!tree_.DataEntry(offset, &data)) return Fail("a data entry lies outside the tree", error);
    uint32_t at = 0;
    if (!package::LocateRva(headers_, data.rva, data.size, &at)) {
      return Fail("a resource's data lie outside the image", error);
    }
    // Inside the resource section itself (by address: another section may
    // alias its bytes), which a rebuild lays out anew.
    const uint32_t delta = data.rva - where_.rva;
    if (data.rva < where_.rva || delta > where_.size || data.size > where_.size - delta) {
      return Fail("a resource's data lie outside the section", error);
    }
    path->codePage = data.codePage;
    path->rva = data.rva;
    // A view into the shared section copy, not a copy of its own.
    path->data = ResourceData(section_, delta, data.size);
    out->push_back(*path);
    return true;
  }

  const package::ImageHeaders& headers_;
  const package::ResourceDirectory& tree_;
  const ResourceSection& where_;
  std::shared_ptr<const std::vector<unsigned char>> section_;
  // Mutable because Directory is const but must count entries across recursive calls.
  mutable size_t entriesSeen_ = 0;
};

// The order of entries in a directory: names (by code units), then ids.
bool IdLess(const ResourceId& a, const ResourceId& b) {
  // A named id sorts before any number, matching the named-first order of directory entries.
  if (a.named() != b.named()) return a.named();
  return a.named() ? a.text < b.text : a.number < b.number;
}

struct IdOrder {
  bool operator()(const ResourceId& a, const ResourceId& b) const { return IdLess(a, b); }
};

// The tree grouped: type -> name -> language -> resource index.
using Languages = std::map<uint16_t, size_t>;
using Names = std::map<ResourceId, Languages, IdOrder>;
using Types = std::map<ResourceId, Names, IdOrder>;

// Only the two counts are written; the other header fields stay 0 from the zero-filled buffer.
void PutDirectoryHead(std::vector<unsigned char>* out, size_t at, size_t named, size_t ids) {
  PutLE16(&(*out)[at + 12], static_cast<uint16_t>(named));
  PutLE16(&(*out)[at + 14], static_cast<uint16_t>(ids));
}

template <typename Map>
size_t CountNamed(const Map& map) {
  size_t n = 0;
  for (const auto& kv : map) n += kv.first.named() ? 1 : 0;
  return n;
}

// Lays the section out in two passes: sizes first, then the bytes.
class SectionWriter {
 public:
  SectionWriter(const std::vector<Resource>& resources, const Types& types)
      : resources_(resources), types_(types) {}

  // Example: one type, one name, one language gives directories = 24 + 24 + 24 = 72 bytes. The
  // data entry then sits at 72, strings at 88, and data from Align8(88 + stringBytes).
  std::vector<unsigned char> Write(uint32_t rva) {
    // Directory space: the root, one per type, one per name.
    size_t directories = 16 + 8 * types_.size();
    size_t leaves = 0;
    for (const auto& type : types_) {
      directories += 16 + 8 * type.second.size();
      for (const auto& name : type.second) {
        directories += 16 + 8 * name.second.size();
        leaves += name.second.size();
      }
    }
    size_t dataEntries = directories;
    size_t strings = dataEntries + 16 * leaves;
    size_t stringBytes = 0;
    for (const auto& type : types_) {
      if (type.first.named()) stringBytes += 2 + 2 * type.first.text.size();
      for (const auto& name : type.second) {
        if (name.first.named()) stringBytes += 2 + 2 * name.first.text.size();
      }
    }
    // out_ covers directories, data entries and strings; resource bytes are appended after it by
    // WriteLanguages.
    size_t data = Align8(strings + stringBytes);
    out_.assign(data, 0);
    nextDirectory_ = 0;
    nextDataEntry_ = dataEntries;
    nextString_ = strings;
    rva_ = rva;
    WriteRoot();
    return std::move(out_);
  }

 private:
  static size_t Align8(size_t n) { return (n + 7) & ~size_t{7}; }

  // Copies a counted string into the string region sized in Write and returns its offset with the
  // high bit set.
  uint32_t NameWord(const ResourceId& id) {
    if (!id.named()) return id.number;
    size_t at = nextString_;
    PutLE16(&out_[at], static_cast<uint16_t>(id.text.size()));
    for (size_t i = 0; i < id.text.size(); ++i) {
      PutLE16(&out_[at + 2 + 2 * i], static_cast<uint16_t>(id.text[i]));
    }
    nextString_ += 2 + 2 * id.text.size();
    return 0x80000000u | static_cast<uint32_t>(at);
  }

  // Hands out directory space in call order, depth first. The total matches the directory size
  // summed in Write.
  size_t NewDirectory(size_t entries) {
    size_t at = nextDirectory_;
    nextDirectory_ += 16 + 8 * entries;
    return at;
  }

  void WriteRoot() {
    size_t root = NewDirectory(types_.size());
    // The IdOrder maps put named ids first, so entry order agrees with the named and id counts
    // written here.
    PutDirectoryHead(&out_, root, CountNamed(types_), types_.size() - CountNamed(types_));
    size_t i = 0;
    for (const auto& type : types_) {
      size_t entry = root + 16 + 8 * i++;
      PutLE32(&out_[entry], NameWord(type.first));
      size_t dir = NewDirectory(type.second.size());
      // The high bit marks the target as a directory rather than a data entry.
      PutLE32(&out_[entry + 4], 0x80000000u | static_cast<uint32_t>(dir));
      WriteNames(dir, type.second);
    }
  }

  void WriteNames(size_t dir, const Names& names) {
    PutDirectoryHead(&out_, dir, CountNamed(names), names.size() - CountNamed(names));
    size_t i = 0;
    for (const auto& name : names) {
      size_t entry = dir + 16 + 8 * i++;
      PutLE32(&out_[entry], NameWord(name.first));
      size_t sub = NewDirectory(name.second.size());
      PutLE32(&out_[entry + 4], 0x80000000u | static_cast<uint32_t>(sub));
      WriteLanguages(sub, name.second);
    }
  }

  void WriteLanguages(size_t dir, const Languages& languages) {
    // Every language is a number, so the named count is 0.
    PutDirectoryHead(&out_, dir, 0, languages.size());
    size_t i = 0;
    for (const auto& language : languages) {
      size_t entry = dir + 16 + 8 * i++;
      PutLE32(&out_[entry], language.first);
      size_t dataEntry = nextDataEntry_;
      nextDataEntry_ += 16;
      // No high bit: the target is a data entry.
      PutLE32(&out_[entry + 4], static_cast<uint32_t>(dataEntry));
      const Resource& r = resources_[language.second];
      // Each resource starts on 8 bytes. Its RVA is the section RVA plus its offset in the buffer.
      size_t at = Align8(out_.size());
      out_.resize(at, 0);
      out_.insert(out_.end(), r.data.begin(), r.data.end());
      PutLE32(&out_[dataEntry], rva_ + static_cast<uint32_t>(at));
      PutLE32(&out_[dataEntry + 4], static_cast<uint32_t>(r.data.size()));
      // The reserved field at +12 stays 0.
      PutLE32(&out_[dataEntry + 8], r.codePage);
    }
  }

  const std::vector<Resource>& resources_;
  const Types& types_;
  std::vector<unsigned char> out_;
  size_t nextDirectory_ = 0, nextDataEntry_ = 0, nextString_ = 0;
  uint32_t rva_ = 0;
};

}  // namespace

// Takes the bytes into a new shared buffer and views all of it.
ResourceData::ResourceData(std::vector<unsigned char> bytes)
    : source_(std::make_shared<const std::vector<unsigned char>>(std::move(bytes))),
      offset_(0),
      size_(source_->size()) {}

bool operator==(const ResourceData& a, const ResourceData& b) {
  // The size-0 test avoids calling memcmp on the null pointer an empty view returns.
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool ResourceTree::Read(const std::vector<unsigned char>& image, const ResourceSection& section,
                        std::string* error) {
  // A failure during the walk leaves the resources pushed before it in the list.
  resources_.clear();
  package::ImageHeaders headers;
  package::ResourceDirectory tree;
  package::ImageProblem problem =
      package::ReadImageHeaders(package::ImageBytes::File(image.data(), image.size()), &headers);
  if (problem == package::kImageSound) problem = tree.Open(headers);
  if (problem != package::kImageSound) {
    *error = package::DescribeImageProblem(problem);
    return false;
  }
  // The bound is written as a subtraction so that fileOffset + size cannot overflow.
  if (section.fileOffset > image.size() || section.size > image.size() - section.fileOffset) {
    *error = "has its resource section cut short";
    return false;
  }
  // The one copy of the section's bytes that every resource read views.
  auto bytes = std::make_shared<const std::vector<unsigned char>>(
      image.begin() + static_cast<std::ptrdiff_t>(section.fileOffset),
      image.begin() + static_cast<std::ptrdiff_t>(section.fileOffset + section.size));
  SectionReader reader(headers, tree, section, bytes);
  Resource path;
  return reader.Directory(0, 0, &path, &resources_, error);
}

uint64_t ResourceTree::DataBytes() const {
  uint64_t total = 0;
  for (const Resource& r : resources_) total += r.data.size();
  return total;
}

std::vector<unsigned char> ResourceTree::Write(uint32_t sectionRva) const {
  Types types;
  for (size_t i = 0; i < resources_.size(); ++i) {
    const Resource& r = resources_[i];
    // If two resources share type, name and language, the later index overwrites the earlier and
    // only that one is written.
    types[r.type][r.name][r.language] = i;
  }
  SectionWriter writer(resources_, types);
  return writer.Write(sectionRva);
}

// A linear search. The pointer it returns is invalidated by Put adding an entry (push_back may
// reallocate) and by Remove.
Resource* ResourceTree::Find(const ResourceId& type, const ResourceId& name, uint16_t language) {
  for (Resource& r : resources_) {
    if (r.type == type && r.name == name && r.language == language) return &r;
  }
  return nullptr;
}

const Resource* ResourceTree::Find(const ResourceId& type, const ResourceId& name,
                                   uint16_t language) const {
  // Reuses the non-const search; the result is returned as const.
  return const_cast<ResourceTree*>(this)->Find(type, name, language);
}

const Resource* ResourceTree::FindAnyLanguage(const ResourceId& type,
                                              const ResourceId& name) const {
  // US English is tried first; otherwise the first match in list order is returned.
  const Resource* us = Find(type, name, kLanguageUsEnglish);
  if (us != nullptr) return us;
  for (const Resource& r : resources_) {
    if (r.type == type && r.name == name) return &r;
  }
  return nullptr;
}

void ResourceTree::Put(const ResourceId& type, const ResourceId& name, uint16_t language,
                       std::vector<unsigned char> data) {
  Resource* r = Find(type, name, language);
  // A new resource keeps the default code page 0. A replaced one keeps its type, name, language
  // and code page.
  if (r == nullptr) {
    resources_.push_back(Resource());
    r = &resources_.back();
    r->type = type;
    r->name = name;
    r->language = language;
  }
  // rva 0 marks data set since reading.
  r->rva = 0;
  r->data = std::move(data);
}

void ResourceTree::Remove(const ResourceId& type, const ResourceId& name) {
  // Erase-remove drops every language of the pair in one pass and keeps the order of the rest.
  resources_.erase(std::remove_if(resources_.begin(), resources_.end(),
                                  [&](const Resource& r) { return r.type == type && r.name == name; }),
                   resources_.end());
}

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (char32_t cp : CodePoints(utf8)) {
    uint16_t units[2];
    // One or two units per code point; two for code points above the Basic Multilingual Plane.
    int n = package::EncodeUtf16(cp, units);
    out.append(units, units + n);
  }
  return out;
}

void AppendUtf16(const std::u16string& text, bool terminate, std::vector<unsigned char>* out) {
  for (char16_t c : text) {
    // Low byte first: UTF-16LE.
    out->push_back(static_cast<unsigned char>(c & 0xFF));
    out->push_back(static_cast<unsigned char>(c >> 8));
  }
  if (terminate) {
    out->push_back(0);
    out->push_back(0);
  }
}

std::string Utf8(const std::u16string& text) {
  static_assert(sizeof(char16_t) == sizeof(uint16_t), "UTF-16 units are 16 bits");
  // Views the char16_t units as uint16_t for the package decoder; the static_assert guards the
  // equal width this relies on.
  const uint16_t* units = reinterpret_cast<const uint16_t*>(text.data());
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char bytes[4];
    // NextUtf16CodePoint advances i by one or two units, so the loop ends at the text's end.
    int n = package::EncodeUtf8(package::NextUtf16CodePoint(units, text.size(), &i), bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  }
  return out;
}

}  // namespace builder

// A program's resources as a model: read from its resource section, changed
// (entries replaced, added, removed) and written out as a new section.
//
// The section the serialiser writes (offsets from the section's start; the
// reader takes any layout whose pointers stay inside the section):
//
//   root directory         16 bytes: +0 characteristics, +4 time stamp,
//                          +8 major, +10 minor version (all written 0),
//                          +12 count of named entries, +14 count of id
//                          entries; then 8-byte entries, named ones first
//                          (sorted by their UTF-16 code units), then ids
//                          ascending, as the loader's binary search needs
//   entry                  +0 name: high bit set = offset of a counted
//                          UTF-16 string, else the id; +4 high bit set =
//                          offset of the next level's directory, else of a
//                          data entry
//   type directories, then name directories, each like the root
//   data entries           16 bytes: +0 RVA of the data, +4 size, +8 code
//                          page, +12 reserved 0
//   name strings           +0 length in UTF-16 units, then the units
//   data                   each resource's bytes, starting on 8 bytes
//
//   level 1 type  ->  level 2 name  ->  level 3 language  ->  data entry
#ifndef VSFX_BUILDER_RESOURCE_TREE_H_
#define VSFX_BUILDER_RESOURCE_TREE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace builder {

// Standard resource types.
enum ResourceType : uint16_t {
  kRtIcon = 3,
  kRtDialog = 5,
  kRtString = 6,
  kRtGroupIcon = 14,
  kRtVersion = 16,
  kRtManifest = 24,
};

const uint16_t kLanguageUsEnglish = 1033;

// A type or a name: a number, or (when `text` is not empty) a string.
struct ResourceId {
  uint16_t number = 0;
  std::u16string text;
  static ResourceId Number(uint16_t n) {
    ResourceId id;
    id.number = n;
    return id;
  }
  bool named() const { return !text.empty(); }
  bool operator==(const ResourceId& o) const { return number == o.number && text == o.text; }
};

// A resource's bytes: a view into the one copy of the section they were
// read from, shared by every resource read with it (resources whose data
// overlap cost nothing more), or bytes of their own once set.
class ResourceData {
 public:
  ResourceData() = default;
  // Owns `bytes` (implicit: a resource is set from the bytes a writer made).
  ResourceData(std::vector<unsigned char> bytes);  // NOLINT(runtime/explicit)
  ResourceData(std::shared_ptr<const std::vector<unsigned char>> source, size_t offset,
               size_t size)
      : source_(std::move(source)), offset_(offset), size_(size) {}

  const unsigned char* data() const { return source_ ? source_->data() + offset_ : nullptr; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const unsigned char* begin() const { return data(); }
  const unsigned char* end() const { return data() + size_; }
  const unsigned char& operator[](size_t i) const { return data()[i]; }
  friend bool operator==(const ResourceData& a, const ResourceData& b);

 private:
  std::shared_ptr<const std::vector<unsigned char>> source_;
  size_t offset_ = 0, size_ = 0;
};

struct Resource {
  ResourceId type;
  ResourceId name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  uint32_t rva = 0;  // where the data were read from (0: set since)
  ResourceData data;
};

// A program image's resource section: where it lies in the file and in
// memory, and the bytes the file gives it (min(virtual size, raw size)).
struct ResourceSection {
  uint32_t rva = 0;
  uint64_t fileOffset = 0;
  uint64_t size = 0;
};

class ResourceTree {
 public:
  // Reads the tree of the program image `image` (a file's bytes) through
  // the package's resource directory reader (package/image_reader.h).
  // Every resource's data must lie inside `section`; they stay views into
  // one copy of it. False with a one-line reason.
  bool Read(const std::vector<unsigned char>& image, const ResourceSection& section,
            std::string* error);
  // The bytes of every resource added up (what Write lays out, before
  // alignment and directories).
  uint64_t DataBytes() const;

  // The section's bytes for a load at `sectionRva` (layout above).
  std::vector<unsigned char> Write(uint32_t sectionRva) const;

  // The resource of this type, name and language, or null.
  Resource* Find(const ResourceId& type, const ResourceId& name, uint16_t language);
  const Resource* Find(const ResourceId& type, const ResourceId& name, uint16_t language) const;
  // Of this type and name: US English, else the first language; or null.
  const Resource* FindAnyLanguage(const ResourceId& type, const ResourceId& name) const;
  // Replaces the data of the resource of this type, name and language, or
  // adds it (code page 0).
  void Put(const ResourceId& type, const ResourceId& name, uint16_t language,
           std::vector<unsigned char> data);
  // Removes every language of this type and name.
  void Remove(const ResourceId& type, const ResourceId& name);

  const std::vector<Resource>& resources() const { return resources_; }

 private:
  std::vector<Resource> resources_;
};

// The UTF-16 form of a UTF-8 text (assumed valid).
std::u16string Utf16(const std::string& utf8);
// Appends the UTF-16LE units of `text`, and a terminating 0 unit when
// `terminate`.
void AppendUtf16(const std::u16string& text, bool terminate, std::vector<unsigned char>* out);
// The UTF-8 form of UTF-16 units (unpaired surrogates become U+FFFD).
std::string Utf8(const std::u16string& text);

}  // namespace builder

#endif  // VSFX_BUILDER_RESOURCE_TREE_H_

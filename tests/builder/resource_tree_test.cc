// The builder's reading of a whole resource tree (ReadResources: what
// `list` shows and `verify` checks), against a PE image built field by
// field (tests/support/pe_fixture.h) and damaged one way per row: each of
// its refusals, with its reason. The shared reader's own refusals (headers,
// directory, lookup) have their rows in tests/package/image_reader_test.cc.
#include "builder/resource_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "builder/pe_image.h"
#include "support/pe_fixture.h"

namespace {

using pe_fixture::Image;
using pe_fixture::NamedResource;

// `types` types (ids 1, 2, ...) all naming one type directory of `names`
// names, each in `languages` languages: types * names * languages
// resources, or types * names directory entries, from a small tree.
Image Multiplied(uint16_t types, uint16_t names, uint16_t languages) {
  // Type ids run from 1 to types and language ids from 1 to languages. With zero languages every
  // name directory is empty, so the tree has directory entries but no resource.
  std::vector<uint16_t> typeIds, languageIds;
  for (uint16_t i = 1; i <= types; ++i) typeIds.push_back(i);
  for (uint16_t i = 1; i <= languages; ++i) languageIds.push_back(i);
  std::vector<NamedResource> resources;
  for (uint16_t i = 0; i < names; ++i) {
    std::u16string name = u"N";
    // The digits of i are appended lowest first, so i = 12 gives u"N21" and i = 0 gives plain
    // u"N". Reversed digits still differ for each i, so every name is distinct.
    for (uint16_t k = i; k != 0; k /= 10) name += static_cast<char16_t>(u'0' + k % 10);
    // Every name carries the same language list and the same three data bytes.
    resources.push_back({name, languageIds, {1, 2, 3}});
  }
  return pe_fixture::Build(resources, typeIds);
}

// A second section, ".data2" at RVA 0x10000, backed by the first's bytes.
void AddSection(Image* m) {
  // Section headers are 40 bytes each, so the new header follows the first. Copying the first
  // keeps its sizes and raw data pointer, which is why the first section's bytes back the new one.
  const size_t header = m->section + 40;
  std::memcpy(&m->file[header], &m->file[m->section], 40);
  std::memcpy(&m->file[header], ".data2\0", 8);
  // Offset 12 of a section header is its VirtualAddress. NumberOfSections at pe + 6 then becomes
  // 2, and SizeOfImage at optional + 56 grows to 0x11000 so that the image reaches past the new
  // section's start.
  m->Put32(header + 12, 0x10000);
  m->Put16(m->pe + 6, 2);
  m->Put32(m->optional + 56, 0x11000);
}

TEST(ResourceTreeRead, ReadsTheFixtureWithEachResourcesBytes) {
  const std::vector<NamedResource> resources = pe_fixture::PackageResources();
  Image image = pe_fixture::Build(resources);
  builder::ResourceTree tree;
  std::string error;
  ASSERT_TRUE(builder::ReadResources(image.file, &tree, &error)) << error;
  ASSERT_EQ(2u, tree.resources().size());
  for (size_t i = 0; i < 2; ++i) {
    const builder::Resource& r = tree.resources()[i];
    EXPECT_EQ(resources[i].name, r.name.text);
    EXPECT_EQ(builder::ResourceData(resources[i].data), r.data);
    // The reader's rva must equal the first field of the fixture's data entry, its OffsetToData,
    // read back from the file.
    EXPECT_EQ(image.Get32(Image::InFile(image.dataEntries[i])), r.rva);
  }
}

TEST(ResourceTreeRead, EveryRefusalHasItsReason) {
  struct Damage {
    const char* what;
    std::function<void(Image&)> apply;
    const char* reason;
  };
  // The last two rows replace the fixture. 64 * 2 * 64 = 8,192 resources. 256 type entries plus
  // 256 * 256 name entries = 65,792 entries, and with no language there is no resource.
  const Damage damages[] = {
      {"directory in no section", [](Image& m) { m.Put32(m.resourceDirectory, 0x00F00000); },
       "has no resource section"},
      {"directory inside its section, not at its start",
       [](Image& m) {
         // The directory now starts 8 bytes into its section and its size shrinks by 8, so it
         // still ends where the tree ends; only its start is wrong.
         m.Put32(m.resourceDirectory, pe_fixture::kSectionRva + 8);
         m.Put32(m.resourceDirectory + 4, m.treeSize - 8);
       },
       "not at its start"},
      {"directory outside the image", [](Image& m) { m.Put32(m.optional + 56, 0x1010); },
       "resource directory outside the image"},
      {"a directory's entries past the tree",
       [](Image& m) { m.Put16(Image::InFile(m.typeDirectory) + 12, 0xFFFF); },
       "a directory or its entries lie outside the tree"},
      {"a named language",
       [](Image& m) {
         // Setting the high bit in the language entry's name field makes it a string offset, here
         // to a real name string, where a language must be an id.
         m.Put32(Image::InFile(m.nameDirectories[0]) + 16, 0x80000000u | m.nameStrings[0]);
       },
       "a resource name is damaged"},
      {"a name past the tree",
       [](Image& m) { m.Put32(Image::InFile(m.nameEntries[0]), 0x80000000u | 0x7FFFFFF0u); },
       "a resource name is damaged"},
      {"an empty name", [](Image& m) { m.Put16(Image::InFile(m.nameStrings[0]), 0); },
       "a resource name is damaged"},
      {"a type id above 16 bits", [](Image& m) { m.Put32(Image::InFile(16), 0x12345); },
       "a resource id is out of range"},
      {"a name entry pointing at a data entry",
       [](Image& m) { m.Put32(Image::InFile(m.nameEntries[0]) + 4, m.dataEntries[0]); },
       "not three levels deep"},
      {"a language entry pointing at a directory",
       [](Image& m) {
         // The high bit in OffsetToData marks a subdirectory; pointing it at the name directory
         // itself adds a fourth level.
         m.Put32(Image::InFile(m.nameDirectories[0]) + 20, 0x80000000u | m.nameDirectories[0]);
       },
       "not three levels deep"},
      {"a data entry past the tree",
       [](Image& m) { m.Put32(Image::InFile(m.nameDirectories[0]) + 20, m.treeSize - 8); },
       "a data entry lies outside the tree"},
      {"data outside the image",
       [](Image& m) { m.Put32(Image::InFile(m.dataEntries[0]), 0xFFFFFFF0u); },
       "a resource's data lie outside the image"},
      {"data in another section",
       [](Image& m) {
         AddSection(&m);
         // The data entry now points at the start of .data2: an RVA inside the image but not
         // inside the resource section.
         m.Put32(Image::InFile(m.dataEntries[0]), 0x10000);
       },
       "a resource's data lie outside the section"},
      {"8,192 resources", [](Image& m) { m = Multiplied(64, 2, 64); },
       "it lists too many resources"},
      {"65,792 entries and no resource", [](Image& m) { m = Multiplied(256, 256, 0); },
       "it has too many directory entries"},
  };
  // Each row starts from a fresh fixture so that no damage carries into the next. Only a part of
  // the reason is matched.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Image image = pe_fixture::Build(pe_fixture::PackageResources());
    d.apply(image);
    builder::ResourceTree tree;
    std::string error;
    EXPECT_FALSE(builder::ReadResources(image.file, &tree, &error));
    EXPECT_NE(std::string::npos, error.find(d.reason)) << error;
  }
}

}  // namespace

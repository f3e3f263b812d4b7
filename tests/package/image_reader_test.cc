// The one reader of program headers and resource directories and the one
// lookup of a package resource, against a PE image built field by field
// (tests/support/pe_fixture.h) and damaged one way per row. Each image is
// read twice, as a file and laid out as the loader maps it (the stub's
// view), and both must give the row's verdict: the stub and `verify` then
// cannot disagree. Nothing may be read outside either buffer (ASan watches
// in the asan preset; the mapped buffer is exactly SizeOfImage bytes).
#include "package/image_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "package/package_format.h"
#include "support/pe_fixture.h"

namespace {

using pe_fixture::Image;
using pe_fixture::NamedResource;

// Holds the first problem met and, only when that problem is kImageSound, the resource found.
struct Verdict {
  package::ImageProblem problem;
  package::PackageResource found;
};

// The headers are read first and the lookup runs only on sound headers, so a header problem comes
// back with found left as default.
Verdict LookUp(const package::ImageBytes& bytes, const char* name) {
  Verdict v;
  package::ImageHeaders headers;
  v.problem = package::ReadImageHeaders(bytes, &headers);
  if (v.problem == package::kImageSound) {
    v.problem = package::FindPackageResource(headers, name, &v.found);
  }
  return v;
}

// The verdict on `image` as a file and as mapped, which must agree.
package::ImageProblem Judge(const Image& image, const char* name) {
  Verdict file = LookUp(package::ImageBytes::File(image.file.data(), image.file.size()), name);
  // The mapped form is given no length, unlike File, which takes the file's size.
  std::vector<unsigned char> mapped = image.Mapped();
  Verdict memory = LookUp(package::ImageBytes::Mapped(mapped.data()), name);
  EXPECT_EQ(file.problem, memory.problem) << "file and mapped image disagree";
  // Bytes are compared only when both forms are sound. The file form yields an rva and the mapped
  // form an offset into its buffer.
  if (file.problem == package::kImageSound && memory.problem == package::kImageSound) {
    EXPECT_EQ(file.found.size, memory.found.size);
    EXPECT_EQ(0, std::memcmp(file.found.bytes, memory.found.bytes, file.found.size));
    EXPECT_EQ(file.found.rva, memory.found.offset);  // mapped: the RVA is the offset
  }
  return file.problem;
}

TEST(ImageReader, FindsEachPackageResourceInTheFileAndTheMappedImage) {
  const std::vector<NamedResource> resources = pe_fixture::PackageResources();
  Image image = pe_fixture::Build(resources);
  const char* names[] = {package::kResourceName, package::kOptionsResourceName};
  // The test relies on PackageResources listing the resources in the order of names.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(package::kImageSound, Judge(image, names[i]));
    package::PackageResource found;
    package::ImageHeaders headers;
    // The file-form lookup is repeated here so that the found bytes can be compared with the
    // fixture's data, which Judge does not see.
    ASSERT_EQ(package::kImageSound,
              package::ReadImageHeaders(
                  package::ImageBytes::File(image.file.data(), image.file.size()), &headers));
    ASSERT_EQ(package::kImageSound, package::FindPackageResource(headers, names[i], &found));
    ASSERT_EQ(resources[i].data.size(), found.size);
    EXPECT_EQ(0, std::memcmp(resources[i].data.data(), found.bytes, found.size));
  }
}

// One row per refusal of the headers reader and of the lookup.
struct Damage {
  const char* what;
  std::function<void(Image&)> apply;
  package::ImageProblem verdict;
  const std::vector<NamedResource>* resources;  // null: the package's two
  std::vector<uint16_t> types;                  // empty: {1024}
};

void PutDataRva(Image& m, size_t resource, uint32_t rva) {
  // The first field of a data entry is the RVA of its data. As for every tree offset in these
  // rows, the entry's offset passes through InFile before the write.
  m.Put32(Image::InFile(m.dataEntries[resource]), rva);
}

TEST(ImageReader, EveryDamageIsRefusedAlikeInTheFileAndTheMappedImage) {
  using namespace package;  // NOLINT: the verdicts read as a table
  // These are the resource lists for the tree rows, each differing from the package's two in one
  // way; the data bytes only fill the entries.
  std::vector<unsigned char> descriptor(422, 1), options(32, 2);
  const std::vector<NamedResource> twoLanguages = {{u"MYRESOURCE", {0, 1033}, descriptor},
                                                   {u"VSFXOPTIONS", {1033}, options}};
  const std::vector<NamedResource> noLanguage = {{u"MYRESOURCE", {}, descriptor}};
  const std::vector<NamedResource> unsorted = {{u"VSFXOPTIONS", {1033}, options},
                                               {u"MYRESOURCE", {1033}, descriptor}};
  const std::vector<NamedResource> twice = {{u"MYRESOURCE", {1033}, descriptor},
                                            {u"MYRESOURCE", {1033}, options}};
  // u'm' is 0x6D and u'V' is 0x56, so the lower-case name still sorts after VSFXOPTIONS. The order
  // holds, and the lookup, comparing units exactly, finds nothing.
  const std::vector<NamedResource> lowerCase = {{u"VSFXOPTIONS", {1033}, options},
                                                {u"myresource", {1033}, descriptor}};
  const std::vector<NamedResource> other = {{u"OTHER", {1033}, descriptor}};
  // The loader's halving still finds it: all before it below, all after above.
  const std::vector<NamedResource> othersUnsorted = {{u"BB", {1033}, options},
                                                     {u"AA", {1033}, options},
                                                     {u"MYRESOURCE", {1033}, descriptor},
                                                     {u"ZZ", {1033}, options},
                                                     {u"XX", {1033}, options}};
  // ZZ sorts above MYRESOURCE yet stands before it. Unlike othersUnsorted, this puts a name on the
  // wrong side of MYRESOURCE, and that is refused as broken order rather than as missing.
  const std::vector<NamedResource> aboveBefore = {{u"ZZ", {1033}, options},
                                                  {u"MYRESOURCE", {1033}, descriptor}};
  // none leaves the fixture as built, for rows whose damage lies in the resources or types passed
  // to Build.
  auto none = [](Image&) {};
  // Header offsets used below: pe + 6 is NumberOfSections, pe + 20 SizeOfOptionalHeader, optional
  // + 56 SizeOfImage and optional + 92 NumberOfRvaAndSizes. Tree offset 16 is the root's first
  // entry (id, then OffsetToData at + 4), and a data entry's + 4 is its Size. The padding row
  // points just past the tree, where the file still holds bytes but the section's virtual size has
  // ended.
  const Damage damages[] = {
      // The headers.
      {"no MZ", [](Image& m) { m.file[1] = 'X'; }, kNoMzHeader, nullptr, {}},
      {"e_lfanew far past the end", [](Image& m) { m.Put32(0x3C, 0xFFFFFFF0u); }, kNoPeHeader,
       nullptr, {}},
      {"broken PE signature", [](Image& m) { m.file[m.pe + 1] = 'X'; }, kNoPeHeader, nullptr, {}},
      {"optional header too small for its directories",
       [](Image& m) { m.Put16(m.pe + 20, 0x40); }, kOptionalHeaderShort, nullptr, {}},
      {"unknown optional header", [](Image& m) { m.Put16(m.optional, 0x999); },
       kUnknownOptionalHeader, nullptr, {}},
      {"no sections", [](Image& m) { m.Put16(m.pe + 6, 0); }, kSectionTableShort, nullptr, {}},
      {"section table past the headers", [](Image& m) { m.Put16(m.pe + 6, 0xFFFF); },
       kSectionTableShort, nullptr, {}},
      {"SizeOfImage smaller than the headers", [](Image& m) { m.Put32(m.optional + 56, 0x100); },
       kSectionTableShort, nullptr, {}},
      // The resource directory.
      {"two data directories", [](Image& m) { m.Put32(m.optional + 92, 2); },
       kNoResourceDirectory, nullptr, {}},
      {"resource directory RVA 0", [](Image& m) { m.Put32(m.resourceDirectory, 0); },
       kNoResourceDirectory, nullptr, {}},
      {"resource directory in no section",
       [](Image& m) { m.Put32(m.resourceDirectory, 0x00F00000); }, kResourceDirectoryOutside,
       nullptr, {}},
      {"resource directory longer than its section",
       [](Image& m) { m.Put32(m.resourceDirectory + 4, m.treeSize + 0x1000); },
       kResourceDirectoryOutside, nullptr, {}},
      {"section past SizeOfImage", [](Image& m) { m.Put32(m.optional + 56, 0x1010); },
       kResourceDirectoryOutside, nullptr, {}},
      // The tree.
      {"no resource of type 1024", none, kResourceMissing, nullptr, {24}},
      {"another name only", none, kResourceMissing, &other, {}},
      {"a lower-case name", none, kResourceMissing, &lowerCase, {}},
      {"types out of order", none, kResourceOrderBroken, nullptr, {1024, 24}},
      {"names out of order", none, kResourceOrderBroken, &unsorted, {}},
      {"a name above it before it", none, kResourceOrderBroken, &aboveBefore, {}},
      {"others out of order around it", none, kImageSound, &othersUnsorted, {}},
      {"one name twice", none, kResourceOrderBroken, &twice, {}},
      {"two languages", none, kResourceLanguages, &twoLanguages, {}},
      {"no language", none, kResourceLanguages, &noLanguage, {}},
      {"type entry points at a data entry",
       [](Image& m) { m.Put32(Image::InFile(16) + 4, m.dataEntries[0]); }, kResourceTreeDamaged,
       nullptr, {}},
      {"type directory past the tree",
       [](Image& m) { m.Put32(Image::InFile(16) + 4, 0x80000000u | m.treeSize); },
       kResourceTreeDamaged, nullptr, {}},
      {"name string past the tree",
       [](Image& m) { m.Put32(Image::InFile(m.nameEntries[0]), 0x80000000u | 0x7FFFFFF0u); },
       kResourceTreeDamaged, nullptr, {}},
      {"name string running past the tree",
       [](Image& m) { m.Put16(Image::InFile(m.nameStrings[1]), 0xFFFF); }, kResourceTreeDamaged,
       nullptr, {}},
      {"name entry points at a data entry",
       [](Image& m) { m.Put32(Image::InFile(m.nameEntries[0]) + 4, m.dataEntries[0]); },
       kResourceTreeDamaged, nullptr, {}},
      {"language entry points at a directory",
       [](Image& m) {
         // The high bit makes the language entry's target a subdirectory, here its own name
         // directory, a fourth level that both forms must refuse.
         m.Put32(Image::InFile(m.nameDirectories[0]) + 20, 0x80000000u | m.nameDirectories[0]);
       },
       kResourceTreeDamaged, nullptr, {}},
      {"data entry past the tree",
       [](Image& m) { m.Put32(Image::InFile(m.nameDirectories[0]) + 20, m.treeSize - 8); },
       kResourceTreeDamaged, nullptr, {}},
      // The data.
      {"data at 0x00F00000", [](Image& m) { PutDataRva(m, 0, 0x00F00000); },
       kResourceDataOutside, nullptr, {}},
      {"data at 0x7FFFFFF0", [](Image& m) { PutDataRva(m, 0, 0x7FFFFFF0); },
       kResourceDataOutside, nullptr, {}},
      {"data at 0xFFFFFFF0", [](Image& m) { PutDataRva(m, 0, 0xFFFFFFF0); },
       kResourceDataOutside, nullptr, {}},
      {"data in the headers", [](Image& m) { PutDataRva(m, 0, 0x40); }, kResourceDataOutside,
       nullptr, {}},
      {"data longer than the section",
       [](Image& m) { m.Put32(Image::InFile(m.dataEntries[0]) + 4, 0x10000); },
       kResourceDataOutside, nullptr, {}},
      {"data in the file's padding past the virtual size",
       [](Image& m) { PutDataRva(m, 0, pe_fixture::kSectionRva + m.treeSize); },
       kResourceDataOutside, nullptr, {}},
  };
  // Each row builds its own fixture from its resources and types, defaulting to the package's two
  // under type 1024, then applies its one damage.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Image image = pe_fixture::Build(d.resources != nullptr ? *d.resources
                                                            : pe_fixture::PackageResources(),
                                    d.types.empty() ? std::vector<uint16_t>{1024} : d.types);
    d.apply(image);
    // gtest evaluates the streamed message only when the expectation fails, so the second Judge
    // runs only then and gives the problem in words.
    EXPECT_EQ(d.verdict, Judge(image, package::kResourceName))
        << package::DescribeImageProblem(Judge(image, package::kResourceName));
  }
}

}  // namespace

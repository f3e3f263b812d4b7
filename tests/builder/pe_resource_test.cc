// The builder's lookup of the package resources against the stand-in stubs
// (both image forms) and against damaged copies of them: every damage is
// refused with a reason, none reads outside the image (ASan checks that in
// the asan preset). Each refusal of the shared reader has its row in
// tests/package/image_reader_test.cc.
#include "builder/pe_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/package_format.h"

namespace {

using builder::LocateResource;
using builder::ResourceLocation;

std::vector<unsigned char> ReadStandIn(const char* name) {
  std::ifstream in(std::string(STANDIN_DIR) + "/" + name, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
}

bool Find(const std::vector<unsigned char>& image, ResourceLocation* where, std::string* error) {
  return LocateResource(image, package::kResourceName, where, error);
}

// The offset of `text` as UTF-16LE in the image (the resource name string).
size_t FindUtf16(const std::vector<unsigned char>& image, const char* text) {
  std::vector<unsigned char> wide;
  for (const char* p = text; *p != '\0'; ++p) {
    wide.push_back(static_cast<unsigned char>(*p));
    wide.push_back(0);
  }
  auto it = std::search(image.begin(), image.end(), wide.begin(), wide.end());
  return it == image.end() ? std::string::npos : static_cast<size_t>(it - image.begin());
}

TEST(PeResource, FindsTheDescriptorInBothImageForms) {
  for (const char* name : {"standin32.exe", "standin64.exe"}) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> image = ReadStandIn(name);
    ASSERT_FALSE(image.empty());
    ResourceLocation where;
    std::string error;
    ASSERT_TRUE(Find(image, &where, &error)) << error;
    EXPECT_EQ(std::string(name) == "standin64.exe", where.pe32plus);
    // 404-byte record and the 18-byte filler, as the resource script says.
    EXPECT_EQ(package::kDescriptorSize + package::kDescriptorFillerSize, where.size);
    EXPECT_EQ(404u, package::GetLE32(&image[where.fileOffset]));
    EXPECT_EQ(6u, package::GetLE32(&image[where.fileOffset + 4]));
    EXPECT_EQ(0, std::memcmp(&image[where.fileOffset + 404], package::kDescriptorFiller,
                             package::kDescriptorFillerSize));
  }
}

TEST(PeResource, ImageEndIsWhereTheLastSectionEnds) {
  for (const char* name : {"standin32.exe", "standin64.exe"}) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> image = ReadStandIn(name);
    ResourceLocation where;
    std::string error;
    ASSERT_TRUE(Find(image, &where, &error)) << error;
    EXPECT_EQ(image.size(), where.imageEnd);
    // A payload or a signature appended does not move it.
    image.resize(image.size() + 5000, 0x5A);
    ASSERT_TRUE(Find(image, &where, &error)) << error;
    EXPECT_EQ(image.size() - 5000, where.imageEnd);
  }
}

// The loader asks for the name in capitals and compares units exactly: a
// lower-case name is never the package's resource (here it also breaks the
// names' order, which is damage).
TEST(PeResource, NamesMatchOnlyExactly) {
  std::vector<unsigned char> image = ReadStandIn("standin32.exe");
  size_t at = FindUtf16(image, "MYRESOURCE");
  ASSERT_NE(std::string::npos, at);
  image[at] = 'm';
  ResourceLocation where;
  std::string error;
  EXPECT_NE(builder::Located::kFound,
            builder::LookUpResource(image, package::kResourceName, &where, &error));
  EXPECT_NE(std::string::npos, error.find("MYRESOURCE")) << error;
}

TEST(PeResource, RefusesWhatIsNoStub) {
  const std::vector<unsigned char> good = ReadStandIn("standin32.exe");
  ASSERT_GT(good.size(), 0x200u);
  const uint32_t pe = package::GetLE32(&good[0x3C]);
  const uint32_t optional = pe + 24;
  const size_t name = FindUtf16(good, "MYRESOURCE");
  ResourceLocation found;
  std::string error;
  ASSERT_TRUE(Find(good, &found, &error));
  struct Damage {
    const char* what;
    void (*apply)(std::vector<unsigned char>& image, uint32_t pe, uint32_t optional,
                  size_t name, const ResourceLocation& found);
    const char* reason;
  };
  const Damage damages[] = {
      {"empty file", [](auto& i, auto, auto, auto, auto&) { i.clear(); }, "not a Windows program"},
      {"text file",
       [](auto& i, auto, auto, auto, auto&) { i.assign(100, 'x'); },
       "not a Windows program"},
      {"e_lfanew past the end",
       [](auto& i, auto, auto, auto, auto&) { package::PutLE32(&i[0x3C], 0xFFFFFFF0u); },
       "no PE header"},
      {"broken PE signature", [](auto& i, auto pe, auto, auto, auto&) { i[pe + 1] = 'X'; },
       "no PE header"},
      {"unknown optional header",
       [](auto& i, auto, auto opt, auto, auto&) { package::PutLE16(&i[opt], 0x999); },
       "unknown optional header"},
      {"no resource directory",
       [](auto& i, auto, auto opt, auto, auto&) { package::PutLE32(&i[opt + 96 + 16], 0); },
       "no resource directory"},
      {"too few data directories",
       [](auto& i, auto, auto opt, auto, auto&) { package::PutLE32(&i[opt + 92], 2); },
       "no resource directory"},
      {"no sections", [](auto& i, auto pe, auto, auto, auto&) { package::PutLE16(&i[pe + 6], 0); },
       "section table"},
      {"another resource name", [](auto& i, auto, auto, auto n, auto&) { i[n + 2] = 'X'; },
       "has no resource \"MYRESOURCE\""},
      {"data cut off",
       [](auto& i, auto, auto, auto, auto& f) { i.resize(f.fileOffset + 100); },
       "outside the image"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<unsigned char> image = good;
    d.apply(image, pe, optional, name, found);
    ResourceLocation where;
    error.clear();
    EXPECT_FALSE(Find(image, &where, &error));
    EXPECT_NE(std::string::npos, error.find(d.reason)) << error;
  }
}

TEST(PeResource, NoTruncationOrFlippedByteReadsOutsideTheImage) {
  const std::vector<unsigned char> good = ReadStandIn("standin64.exe");
  ResourceLocation where;
  std::string error;
  for (size_t length = 0; length < good.size(); length += 7) {
    std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(length));
    if (Find(cut, &where, &error)) {
      EXPECT_LE(static_cast<size_t>(where.fileOffset) + where.size, cut.size());
    }
  }
  // Flips in the headers and in the resource section, where the walker looks.
  std::vector<size_t> spots;
  for (size_t i = 0; i < 0x400 && i < good.size(); ++i) spots.push_back(i);
  ASSERT_TRUE(Find(good, &where, &error));
  size_t resourceStart = where.fileOffset > 0x200 ? where.fileOffset - 0x200 : 0;
  for (size_t i = resourceStart; i < where.fileOffset + 0x10 && i < good.size(); ++i) {
    spots.push_back(i);
  }
  for (size_t spot : spots) {
    for (unsigned char flip : {0x80, 0xFF, 0x01}) {
      std::vector<unsigned char> image = good;
      image[spot] ^= flip;
      ResourceLocation w;
      if (Find(image, &w, &error)) {
        EXPECT_LE(static_cast<size_t>(w.fileOffset) + w.size, image.size());
      }
    }
  }
}

}  // namespace

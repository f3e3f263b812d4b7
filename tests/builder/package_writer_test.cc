// Writing packages: one file's ZIP image (deflated when that makes it
// smaller, stored otherwise, always one member that the library reads back
// with the given name, time and contents), a package write that fails
// part-way, and extracting a record that fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/engines/engine.h"
#include "archive/zip/entry.h"
#include "archive/zip/zip_archive.h"
#include "builder/package_reader.h"
#include "builder/package_writer.h"
#include "builder/storages.h"
#include "package/package_format.h"
#include "platform/platform.h"
#include "support/test_dir.h"

namespace {

// Uses a fixed time for every file, so that read-back checks and repeated builds are comparable.
// The day is a leap day, and the even second survives formats that keep seconds in two-second
// steps.
builder::PlannedFile Planned(const TestDir& dir, const std::string& name) {
  builder::PlannedFile file;
  file.source.path = dir.Join(name);
  file.namePart = name;
  file.time.year = 2020;
  file.time.month = 2;
  file.time.day = 29;
  file.time.hour = 13;
  file.time.minute = 14;
  file.time.second = 16;
  return file;
}

// A seeded xorshift generator gives the same incompressible bytes on every run.
std::string Noise(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

TEST(ZipImage, DeflatesWhatShrinksAndStoresWhatDoesNot) {
  TestDir dir;
  const struct {
    const char* name;
    std::string contents;
    bool stored;
  } cases[] = {
      {"text.txt", std::string(50000, 'a') + "tail", false},
      {"noise.bin", Noise(70000), true},
      {"empty.txt", "", true},
  };
  // Covers text that deflates well, noise that cannot shrink, and an empty file, which is stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.WriteFile(c.name, c.contents);
    builder::ZipImage image;
    std::string error;
    ASSERT_TRUE(builder::MakeZipImage(Planned(dir, c.name), 9, &image, &error)) << error;
    EXPECT_EQ(c.stored, image.stored);
    EXPECT_EQ(static_cast<int32_t>(c.contents.size()), image.size);
    // A stored image meets this bound with equality.
    EXPECT_LE(image.compressedSize, image.size);

    builder::MemoryStorage storage("image");
    storage.data = image.bytes;
    // The image is read back by the ZIP library from memory, with extraction output going to
    // builder::SinkStorage().
    ZRZipArchive archive(&storage);
    ZREntryList list(nullptr, ZRZipArchive::DefaultToolkit(builder::SinkStorage()));
    ASSERT_EQ(0, archive.ReadDirectory(list)) << archive.status.ErrorText();
    ZREntry* e = list.GetFirstEntry();
    ASSERT_NE(nullptr, e);
    // The image must hold exactly one member.
    EXPECT_EQ(nullptr, e->GetNextEntry());
    EXPECT_STREQ(c.name, e->storage->name.Get());
    EXPECT_EQ(c.stored ? ZR_ENGINE_COPY : ZR_ENGINE_DEFLATE, e->decompressor->typeCode);
    EXPECT_EQ(2020, e->storage->timeDate.year);
    EXPECT_EQ(16, e->storage->timeDate.second);
    EXPECT_EQ(1, archive.Extract(list)) << archive.status.ErrorText();
  }
}

// Two builds from the same input must give identical bytes, so nothing varying between runs gets
// into the image.
TEST(ZipImage, SameInputSameBytes) {
  TestDir dir;
  dir.WriteFile("a.txt", std::string(10000, 'q'));
  builder::ZipImage first, second;
  std::string error;
  ASSERT_TRUE(builder::MakeZipImage(Planned(dir, "a.txt"), 6, &first, &error));
  ASSERT_TRUE(builder::MakeZipImage(Planned(dir, "a.txt"), 6, &second, &error));
  EXPECT_EQ(first.bytes, second.bytes);
}

TEST(ZipImage, AMissingSourceIsNamed) {
  TestDir dir;
  builder::ZipImage image;
  std::string error;
  EXPECT_FALSE(builder::MakeZipImage(Planned(dir, "gone.txt"), 9, &image, &error));
  EXPECT_NE(std::string::npos, error.find("gone.txt")) << error;
  // The message must include both the file name and the system's text for a missing file.
  EXPECT_NE(std::string::npos, error.find(std::strerror(ENOENT))) << error;
}

std::vector<unsigned char> StandIn(builder::ResourceLocation* resource) {
  std::ifstream in(std::string(STANDIN_DIR) + "/standin32.exe", std::ios::binary);
  std::vector<unsigned char> stub((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  std::string error;
  // Uses EXPECT rather than ASSERT because the helper returns a value; a failed lookup is reported
  // and the test goes on.
  EXPECT_TRUE(builder::LocateResource(stub, package::kResourceName,
                                    resource, &error));
  return stub;
}

// Images made ahead in memory, images compressed by the writer straight into
// the file, and both with one image waiting at a time.
const builder::WriteLimits kWays[] = {
    {INT64_MAX, INT64_MAX},
    {0, 0},
    {100000, 1},
};

TEST(PackageWriter, AFailureLeavesNothingBehind) {
  // Runs once for each entry of kWays, since the failure and cleanup rules must hold however the
  // images are produced.
  for (const builder::WriteLimits& way : kWays) {
    SCOPED_TRACE(way.directFrom);
    TestDir dir;
    builder::ResourceLocation resource;
    std::vector<unsigned char> stub = StandIn(&resource);
    std::string error;
    dir.WriteFile("one.txt", "one");
    dir.WriteFile("out.exe", "the old package");
    builder::PackagePlan plan;
    plan.files.push_back(Planned(dir, "one.txt"));
    plan.files.push_back(Planned(dir, "vanished.txt"));  // gone since the scan
    for (builder::PlannedFile& f : plan.files) f.name = "app\\" + f.namePart;
    builder::PackageOutcome outcome;
    size_t progressCalls = 0;
    EXPECT_FALSE(builder::WritePackage(stub, resource, plan, 9, dir.Join("out.exe"),
                                       [&](const builder::WriteProgress&) { ++progressCalls; }, &outcome,
                                       &error, way));
    EXPECT_NE(std::string::npos, error.find("vanished.txt")) << error;
    // Only the first file reports progress before the second one fails.
    EXPECT_EQ(1u, progressCalls);
    // The existing output stays untouched, and no .partial file is left behind.
    EXPECT_EQ("the old package", dir.ReadFile("out.exe"));
    EXPECT_FALSE(dir.Exists("out.exe.partial"));

    // Without the vanished file the same plan must succeed, and packageBytes must match the real
    // file length.
    plan.files.pop_back();
    ASSERT_TRUE(builder::WritePackage(stub, resource, plan, 9, dir.Join("out.exe"),
                                      [](const builder::WriteProgress&) {}, &outcome, &error, way))
        << error;
    EXPECT_EQ(static_cast<int64_t>(dir.ReadFile("out.exe").size()), outcome.packageBytes);
    EXPECT_FALSE(dir.Exists("out.exe.partial"));
  }
}

TEST(PackageWriter, TheSameBytesHoweverTheImagesAreMade) {
  TestDir dir;
  builder::ResourceLocation resource;
  std::vector<unsigned char> stub = StandIn(&resource);
  // Noise is stored after a deflated attempt longer than the stored image;
  // last in the package, that attempt's tail must be cut off the file.
  const struct {
    const char* name;
    std::string contents;
  } files[] = {
      {"a.txt", std::string(300000, 'a') + "end"},
      {"b.bin", Noise(150000)},
      {"c.txt", ""},
      {"d.txt", "short"},
      {"e.bin", Noise(200000)},
  };
  builder::PackagePlan plan;
  for (const auto& f : files) {
    dir.WriteFile(f.name, f.contents);
    plan.files.push_back(Planned(dir, f.name));
    // The real length is recorded as each file's source size.
    plan.files.back().source.size = static_cast<int64_t>(f.contents.size());
    plan.files.back().name = std::string("app\\") + f.name;
  }
  // With xz too: its encoder's memory counts in the read-ahead budget, and
  // noise is stored after a longer xz attempt.
  const builder::Compression compressions[] = {builder::Compression(9),
                                               builder::Compression(6, builder::Method::kXz)};
  std::string deflated;
  for (const builder::Compression& compression : compressions) {
    std::string first;
    for (const builder::WriteLimits& way : kWays) {
      SCOPED_TRACE(testing::Message() << "xz " << (compression.method == builder::Method::kXz)
                                      << ", direct from " << way.directFrom);
      builder::PackageOutcome outcome;
      std::string error;
      ASSERT_TRUE(builder::WritePackage(stub, resource, plan, compression, dir.Join("out.exe"),
                                        [](const builder::WriteProgress&) {}, &outcome, &error, way))
          << error;
      std::string bytes = dir.ReadFile("out.exe");
      EXPECT_EQ(static_cast<int64_t>(bytes.size()), outcome.packageBytes);
      // 300003 + 150000 + 0 + 5 + 200000 = 650008 input bytes.
      EXPECT_EQ(650008, outcome.inputBytes);
      if (first.empty()) first = bytes;
      EXPECT_EQ(first.size(), bytes.size());
      // EXPECT_TRUE on == avoids printing two large byte strings when they differ.
      EXPECT_TRUE(first == bytes);
    }
    // The deflate package is kept so the xz package can be compared with it, which shows the
    // method really changed.
    if (deflated.empty()) {
      deflated = first;
    } else {
      EXPECT_NE(deflated, first) << "xz made the deflate package";
    }
  }
}

// A failed extraction removes what it wrote, and only that: a file that
// stood at the target before (so that nothing was written) stays.
TEST(PackageReader, AFailedExtractionRemovesOnlyWhatItCreated) {
  TestDir dir;
  builder::ResourceLocation resource;
  std::vector<unsigned char> stub = StandIn(&resource);
  dir.WriteFile("one.txt", "one");
  builder::PackagePlan plan;
  plan.files.push_back(Planned(dir, "one.txt"));
  plan.files.back().name = "app\\one.txt";
  builder::PackageOutcome outcome;
  std::string error;
  ASSERT_TRUE(builder::WritePackage(stub, resource, plan, 9, dir.Join("out.exe"),
                                    [](const builder::WriteProgress&) {}, &outcome, &error))
      << error;

  builder::PackageReader reader(1252);
  ASSERT_TRUE(reader.Open(dir.Join("out.exe"), &error)) << error;
  builder::PayloadEntry entry;
  ASSERT_TRUE(reader.Next(&entry, &error)) << error;
  dir.WriteFile("there.txt", "not ours");
  // Extracting onto an existing file must fail and leave it as it was; the successful extraction
  // that follows shows the failure came from the target, not the entry.
  EXPECT_FALSE(reader.ExtractImage(entry, dir.Join("there.txt"), &error));
  EXPECT_EQ("not ours", dir.ReadFile("there.txt"));

  ASSERT_TRUE(reader.ExtractImage(entry, dir.Join("new.txt"), &error)) << error;
  EXPECT_EQ("one", dir.ReadFile("new.txt"));
}

}  // namespace

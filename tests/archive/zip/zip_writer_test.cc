// Writing archives: a round trip through the library's own reader, and
// acceptance by other ZIP readers (Info-ZIP unzip, 7-Zip, Python's zipfile),
// which the native build runs; a missing tool fails the test.
#include "archive/zip/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/engines/copy_engine.h"
#include "archive/engines/deflate_engine.h"
#include "archive/engines/inflate_engine.h"
#include "archive/storage/file_storage.h"
#include "archive/storage/memory_storage.h"
#include "platform/platform.h"
#include "support/run_tool.h"
#include "support/test_dir.h"

namespace {

// The seed is fixed, so each call gives the same bytes; 4096-byte blocks alternate between
// generator bytes and a 'k' to 'o' cycle, giving deflate parts that compress poorly and parts that
// compress well.
std::string Mixed(size_t size) {
  std::string s(size, '\0');
  unsigned x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = (i / 4096) % 2 == 0 ? static_cast<char>(x >> 24) : static_cast<char>('k' + i % 5);
  }
  return s;
}

struct Source {
  const char* name;
  std::string contents;
  int level;  // -1: stored without a compressor
  bool readOnly;
  const char* comment;
};

// Files under "src/" in the current folder, and a folder entry.
std::vector<Source> MakeSources(const TestDir& dir) {
  std::vector<Source> sources = {
      {"src/a.txt", "alpha\n", -1, false, nullptr},
      {"src/big.bin", Mixed(200000), 9, false, nullptr},
      {"src/empty.txt", "", 1, false, nullptr},
      {"src/sub/c.txt", std::string(5000, 'c'), 6, true, "member comment"},
      {"src/sub/stored.bin", Mixed(9000), -1, false, nullptr},
  };
  std::filesystem::create_directories(dir.Join("src/sub"));
  for (const Source& s : sources) {
    dir.WriteFile(s.name, s.contents);
    if (s.readOnly) platform::SetAttributes(s.name, platform::kAttrReadOnly);
  }
  return sources;
}

// Builds one entry per source, deflated at the source's level or stored without a compressor, plus
// a folder entry, and writes them to name. Returns what ZRWriteZipArchive returns, the count of
// members written: 6 for the five files and the folder.
int WriteArchive(const char* name, const std::vector<Source>& sources) {
  ZREntryList list;
  for (const Source& s : sources) {
    ZRCompressor* compressor = s.level >= 0 ? new ZRDeflateEngine(s.level) : nullptr;
    ZREntry* entry = new ZREntry(list, new ZRFileStorage(s.name), compressor, nullptr);
    entry->SetComment(s.comment);
  }
  // The folder entry gets the directory attribute; the reader gives its name back with a trailing
  // slash.
  ZREntry* folder = new ZREntry(list, new ZRFileStorage("src/sub"), nullptr, nullptr);
  folder->storage->attributes.Set(ZR_ATTR_DIRECTORY, true);
  ZRZipArchive archive(name);
  archive.comment.Assign("archive comment");
  int result = ZRWriteZipArchive(archive, list);
  // The status is checked as well as the return value, so a write that returns a count yet sets an
  // error still fails the test.
  EXPECT_EQ(0, archive.status.code) << archive.status.ErrorText();
  return result;
}

TEST(ZipWriter, RoundTripThroughTheReader) {
  TestDir dir(true);
  std::vector<Source> sources = MakeSources(dir);
  ASSERT_EQ(6, WriteArchive("out.zip", sources));

  ZRZipArchive archive("out.zip");
  ZREntryList list(nullptr, ZRZipArchive::DefaultToolkit());
  ASSERT_EQ(0, archive.ReadDirectory(list));
  EXPECT_STREQ("archive comment", archive.comment.Get());
  ZREntry* e = list.GetFirstEntry();
  for (const Source& s : sources) {
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ(s.name, e->storage->name.Get());
    EXPECT_EQ(static_cast<int32_t>(s.contents.size()), e->storage->size);
    // Any level reads back as deflate, and no compressor reads back as stored.
    EXPECT_EQ(s.level >= 0 ? ZR_ENGINE_DEFLATE : ZR_ENGINE_COPY, e->decompressor->typeCode);
    if (s.level == 9 || s.level == 1) {
      // Level 9 comes back as deflate option 1 and level 1 as option 2; level 6 is not checked.
      EXPECT_EQ(s.level == 9 ? 1 : 2, static_cast<ZRInflateEngine*>(e->decompressor)->deflateOption);
    }
    EXPECT_STREQ(s.comment != nullptr ? s.comment : "", e->comment);
    EXPECT_EQ(s.readOnly, e->storage->attributes.Get(ZR_ATTR_READ_ONLY));
    // Extract below "x/" instead of over the sources.
    e->storage->name.Assign(("x/" + std::string(s.name)).c_str());
    e = e->GetNextEntry();
  }
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("src/sub/", e->storage->name.Get());
  e->storage->name.Assign("x/src/sub/");
  EXPECT_EQ(nullptr, e->GetNextEntry());

  ASSERT_EQ(6, archive.Extract(list)) << archive.status.ErrorText();
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    std::string copy = "x/" + std::string(s.name);
    EXPECT_EQ(s.contents, dir.ReadFile(copy));
    platform::FileInfo original, extracted;
    ASSERT_EQ(0, platform::Stat(s.name, &original));
    ASSERT_EQ(0, platform::Stat(copy.c_str(), &extracted));
    // The extracted time must be at most 2 seconds earlier than the source's and never later,
    // matching the 2-second grain of MS-DOS times.
    EXPECT_LE(original.modified - extracted.modified, 2);
    EXPECT_GE(original.modified - extracted.modified, 0);
    unsigned attributes = 0;
    ASSERT_EQ(0, platform::GetAttributes(copy.c_str(), &attributes));
    EXPECT_EQ(s.readOnly, (attributes & platform::kAttrReadOnly) != 0);
  }
}

TEST(ZipWriter, HeadersMatchTheirData) {
  // One stored member in memory: the local header and central record agree
  // field by field, and the disk number start is 0.
  TestDir dir(true);
  dir.WriteFile("m.txt", "12345");
  MemoryStorage out;
  {
    ZREntryList list;
    new ZREntry(list, new ZRFileStorage("m.txt"), nullptr, nullptr);
    ZRZipArchive archive(&out);
    ASSERT_EQ(1, ZRWriteZipArchive(archive, list));
  }
  const std::string& z = out.data;
  // A 30-byte local header, the 5-byte name, 5 bytes of data, a 46-byte central record, the name
  // again and a 22-byte end record: 113 bytes, with the end record at 91.
  ASSERT_EQ(30u + 5 + 5 + 46 + 5 + 22, z.size());
  EXPECT_EQ(0, z.compare(0, 4, "PK\3\4"));
  // Bytes 8 to 25 of the local header (method, time, date, CRC, both sizes) must equal bytes 10 to
  // 27 of the central record at 40.
  EXPECT_EQ(z.substr(8, 18), z.substr(40 + 10, 18));  // method .. sizes
  EXPECT_EQ("m.txt", z.substr(30, 5));
  EXPECT_EQ("12345", z.substr(35, 5));
  EXPECT_EQ(0, z.compare(40, 4, "PK\1\2"));
  // The disk number start lies 34 bytes into the central record.
  EXPECT_EQ(std::string(2, '\0'), z.substr(40 + 34, 2));
  EXPECT_EQ(0, z.compare(91, 4, "PK\5\6"));
}

TEST(ZipWriter, WithoutACompressorTheBytesAreWrittenAndMarkedStored) {
  // An entry read from an archive keeps the decompressor of its old method;
  // without a compressor the writer copies the source's bytes unchanged, so
  // both headers must say stored, whatever engine the entry carries.
  TestDir dir(true);
  dir.WriteFile("m.txt", "plain bytes, not deflate data");
  struct Case {
    const char* what;
    ZRDecompressor* decompressor;
  };
  ZRInflateEngine* optioned = new ZRInflateEngine;
  // Option bits 3 on the decompressor must not reach the flags of a stored member.
  optioned->deflateOption = 3;
  const Case cases[] = {{"inflate", new ZRInflateEngine},
                        {"inflate with option bits", optioned},
                        {"copy", new ZRCopyEngine},
                        {"none", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStorage out;
    {
      ZREntryList list;
      new ZREntry(list, new ZRFileStorage("m.txt"), nullptr, c.decompressor);
      ZRZipArchive archive(&out);
      ASSERT_EQ(1, ZRWriteZipArchive(archive, list)) << archive.status.ErrorText();
    }
    const std::string& z = out.data;
    size_t central = z.find("PK\1\2");
    ASSERT_NE(std::string::npos, central);
    // Bytes 6 to 9 of the local header and 8 to 11 of the central record are the flags and the
    // method; all zero means stored with no options.
    EXPECT_EQ(std::string(4, '\0'), z.substr(6, 4)) << "local header: flags, method";
    EXPECT_EQ(std::string(4, '\0'), z.substr(central + 8, 4)) << "central record: flags, method";
    // The data follow the 30-byte header and the 5-byte name unchanged.
    EXPECT_EQ("plain bytes, not deflate data", z.substr(35, 29));

    ZRZipArchive reader(&out);
    ZREntryList read(nullptr, ZRZipArchive::DefaultToolkit());
    ASSERT_EQ(0, reader.ReadDirectory(read)) << reader.status.ErrorText();
    ASSERT_NE(nullptr, read.GetFirstEntry());
    ASSERT_NE(nullptr, read.GetFirstEntry()->decompressor);
    // Read back, the member gets the copy engine, as stored members do.
    EXPECT_EQ(ZR_ENGINE_COPY, read.GetFirstEntry()->decompressor->typeCode);
  }
}

TEST(ZipWriter, FailuresNameTheMember) {
  TestDir dir(true);
  ZREntryList list;
  // The source is missing, so opening it fails and the error text must start with the member's
  // name.
  new ZREntry(list, new ZRFileStorage("missing.txt"), new ZRDeflateEngine, nullptr);
  ZRZipArchive archive("out.zip");
  EXPECT_EQ(ZR_ERR_OPEN, ZRWriteZipArchive(archive, list));
  EXPECT_EQ(0, std::string(archive.status.ErrorText()).find("missing.txt: File open failure."));

  ZREntryList nameless;
  new ZREntry(nameless, new MemoryStorage, nullptr, nullptr);
  // A 70000-byte name cannot be recorded in the 16-bit name length, whose largest value is 65535,
  // so the write must fail.
  nameless.GetFirstEntry()->storage->name.Assign(std::string(70000, 'n').c_str());
  ZRZipArchive archive2("out2.zip");
  EXPECT_EQ(ZR_ERR_WRITE, ZRWriteZipArchive(archive2, nameless));
}

#ifndef _WIN32
TEST(ZipWriter, OtherReadersAcceptTheArchive) {
  TestDir dir(true);
  ASSERT_EQ(6, WriteArchive("out.zip", MakeSources(dir)));
  struct Tool {
    const char* command;
    const char* success;  // text the output must hold
  };
  const Tool tools[] = {
      {"unzip -t out.zip", "No errors detected in compressed data of out.zip."},
      {"7zz t out.zip", "Everything is Ok"},
      {"python3 -c \"import sys, zipfile; z = zipfile.ZipFile('out.zip'); "
       "bad = z.testzip(); print('python ok' if bad is None else bad); "
       "sys.exit(bad is not None)\"",
       "python ok"},
  };
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.command);
    std::string output;
    EXPECT_EQ(0, RunTool(tool.command, &output)) << output;
    // Each tool must exit with 0 and print its own success text.
    EXPECT_NE(std::string::npos, output.find(tool.success)) << output;
    // "arning" matches both "Warning" and "warning".
    EXPECT_EQ(std::string::npos, output.find("arning")) << output;
  }
}
#endif  // _WIN32

}  // namespace

// Archives written by other ZIP tools (Info-ZIP zip, 7-Zip, Python's
// zipfile, bsdtar), read and extracted by the library. The tools exist only
// on the native build machine; a missing tool fails the test.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip/entry.h"
#include "archive/zip/zip_archive.h"
#include "platform/platform.h"
#include "support/run_tool.h"
#include "support/test_dir.h"

namespace {

// One source file: its path under the test folder and its contents.
struct File {
  const char* name;
  std::string contents;
};

// The seed is fixed, so each call yields the same bytes. The 300000-byte file is made of 8192-byte
// blocks: every third block takes the top byte of a linear congruential generator, the rest cycle
// 'A' to 'I', so deflate meets both incompressible and repetitive data.
std::vector<File> Sources() {
  std::string big(300000, '\0');
  unsigned x = 99;
  for (size_t i = 0; i < big.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    big[i] = (i / 8192) % 3 == 0 ? static_cast<char>(x >> 24) : static_cast<char>('A' + i % 9);
  }
  return {{"src/a.txt", "alpha\n"},
          {"src/empty.txt", ""},
          {"src/ro.txt", "read only\n"},
          {"src/sub/big.bin", big}};
}

TEST(ZipTools, ArchivesOfOtherToolsExtractExactly) {
  struct Tool {
    const char* archive;
    const char* command;
    bool keepsReadOnly;  // stores the MS-DOS read-only bit
  };
  const Tool tools[] = {
      {"zip0.zip", "zip -q -r -0 zip0.zip src", true},
      {"zip1.zip", "zip -q -r -1 zip1.zip src", true},
      {"zip6.zip", "zip -q -r -6 zip6.zip src", true},
      {"zip9.zip", "zip -q -r -9 zip9.zip src", true},
      {"zipc.zip", "echo an archive comment | zip -q -r -z zipc.zip src", true},
      {"7z.zip", "7zz a -tzip -bd zip7.zip src >/dev/null && mv zip7.zip 7z.zip", true},
      {"py.zip",
       "python3 -c \"import zipfile, os; z = zipfile.ZipFile('py.zip', 'w', zipfile.ZIP_DEFLATED); "
       "[z.write(os.path.join(d, n)) for d, ds, fs in os.walk('src') for n in ds + fs]; "
       "z.write('src/a.txt', 'stored.txt', zipfile.ZIP_STORED); z.close()\"",
       false},
      {"bsd.zip", "bsdtar --format zip -cf bsd.zip src", false},
  };
  TestDir dir(true);
  // An empty folder that each tool must archive and that extraction must recreate.
  std::filesystem::create_directories(dir.Join("src/sub/emptydir"));
  for (const File& f : Sources()) dir.WriteFile(f.name, f.contents);
  // This relative path resolves in the test folder, which is also the current folder while the
  // tools run.
  ASSERT_EQ(0, platform::SetAttributes("src/ro.txt", platform::kAttrReadOnly));

  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.command);
    std::string output;
    ASSERT_EQ(0, RunTool(tool.command, &output)) << output;
    std::string out = std::string("out-") + tool.archive;
    std::filesystem::create_directory(dir.Join(out));
    // Extraction writes member paths relative to the current folder, so each archive is extracted
    // inside its own out- folder, which is why the archive is opened through "../".
    std::filesystem::current_path(dir.Join(out));
    ZRZipArchive archive(("../" + std::string(tool.archive)).c_str());
    ZREntryList list(nullptr, ZRZipArchive::DefaultToolkit());
    EXPECT_EQ(0, archive.ReadDirectory(list)) << archive.status.ErrorText();
    int count = 0;
    for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry()) ++count;
    // Extract returns the number of entries it extracted; every entry, folders included, must
    // count.
    EXPECT_EQ(count, archive.Extract(list)) << archive.status.ErrorText();
    // Back to the test folder so that the source paths and the out- paths below resolve.
    std::filesystem::current_path(dir.path());
    if (std::string(tool.archive) == "zipc.zip") {
      EXPECT_STREQ("an archive comment", archive.comment.Get());
    }
    for (const File& f : Sources()) {
      SCOPED_TRACE(f.name);
      std::string copy = out + "/" + f.name;
      EXPECT_EQ(f.contents, dir.ReadFile(copy));
      platform::FileInfo original, extracted;
      ASSERT_EQ(0, platform::Stat(f.name, &original));
      ASSERT_EQ(0, platform::Stat(dir.Join(copy).c_str(), &extracted));
      // MS-DOS times have a 2-second grain; tools round either way.
      EXPECT_LE(std::llabs(static_cast<long long>(original.modified - extracted.modified)), 2);
      unsigned attributes = 0;
      ASSERT_EQ(0, platform::GetAttributes(dir.Join(copy).c_str(), &attributes));
      bool readOnly = (attributes & platform::kAttrReadOnly) != 0;
      // Only ro.txt carries the read-only bit, and only tools that store it bring it back.
      EXPECT_EQ(tool.keepsReadOnly && std::string(f.name) == "src/ro.txt", readOnly);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.Join(out + "/src/sub/emptydir")));
  }
}

}  // namespace
#endif  // _WIN32

// Toolkits: prototypes cloned on every copy, searched in order.
#include "archive/engines/toolkit.h"

#include <gtest/gtest.h>

#include <memory>

#include "archive/engines/copy_engine.h"
#include "archive/engines/deflate_engine.h"
#include "archive/engines/inflate_engine.h"
#include "archive/storage/file_storage.h"
#include "archive/zip/zip_archive.h"

namespace {

// The type code made for `code`, -2 for none.
int32_t Made(const ZRToolkit& toolkit, int32_t code) {
  std::unique_ptr<ZRDecompressor> engine(toolkit.CreateDecompressor(code));
  return engine ? engine->typeCode : -2;
}

TEST(Toolkit, EmptyToolkitMakesNothing) {
  // A default toolkit has null lists, and copying it keeps them null, so every Create call returns
  // null.
  ZRToolkit empty;
  ZRToolkit copy(empty);
  EXPECT_EQ(nullptr, copy.compressors);
  EXPECT_EQ(nullptr, copy.decompressors);
  EXPECT_EQ(nullptr, copy.storages);
  EXPECT_EQ(nullptr, copy.CreateCompressor(108));
  EXPECT_EQ(-2, Made(copy, 100));
  EXPECT_EQ(nullptr, copy.CreateStorage("", ZR_STORAGE_FILE));
}

TEST(Toolkit, DefaultToolkitAndItsCopyAnswerAlikeAndShareNothing) {
  ZRToolkit original = ZRZipArchive::DefaultToolkit();
  ZRToolkit copy(original);
  for (const ZRToolkit* toolkit : {&original, &copy}) {
    // Code 100 makes a copy engine, 108 an inflate engine and 195 an xz engine.
    EXPECT_EQ(ZR_ENGINE_COPY, Made(*toolkit, 100));
    EXPECT_EQ(ZR_ENGINE_DEFLATE, Made(*toolkit, 108));
    EXPECT_EQ(ZR_ENGINE_XZ, Made(*toolkit, 195));
    std::unique_ptr<ZRDecompressor> max(toolkit->CreateDecompressor(109));
    ASSERT_NE(nullptr, max);
    EXPECT_EQ(1, static_cast<ZRInflateEngine*>(max.get())->deflateOption);
    EXPECT_EQ(-2, Made(*toolkit, 99));
    EXPECT_EQ(-2, Made(*toolkit, 101));
    // The default toolkit holds decompressors and storages but no compressor.
    EXPECT_EQ(nullptr, toolkit->CreateCompressor(108));
    std::unique_ptr<ZRStorage> file(toolkit->CreateStorage("", ZR_STORAGE_FILE));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(ZR_STORAGE_BUFFER_SIZE, file->bufferSize);
    EXPECT_EQ(ZR_CASE_INSENSITIVE, file->name.CaseMode());
    // A file storage is made for ZR_STORAGE_FILE and nothing for type 2.
    EXPECT_EQ(nullptr, toolkit->CreateStorage("", 2));
  }
  // Inflate first, then copy, then xz; no object is shared.
  EXPECT_EQ(ZR_ENGINE_DEFLATE, original.decompressors[0]->typeCode);
  EXPECT_EQ(ZR_ENGINE_COPY, original.decompressors[1]->typeCode);
  EXPECT_EQ(ZR_ENGINE_XZ, original.decompressors[2]->typeCode);
  EXPECT_EQ(nullptr, original.decompressors[3]);
  // The copy holds its own clones, so the two toolkits share no pointers.
  EXPECT_NE(original.decompressors[0], copy.decompressors[0]);
  EXPECT_NE(original.storages[0], copy.storages[0]);
  ZRToolkit assigned;
  // Copy assignment also gives a toolkit that answers requests.
  assigned = copy;
  EXPECT_EQ(ZR_ENGINE_COPY, Made(assigned, 0));
}

TEST(Toolkit, CombineAndAddKeepTheOrderOfAddition) {
  ZRCopyEngine copy;
  ZRInflateEngine inflate;
  // The copy engine comes first and answers 0 itself; only inflate serves 108.
  ZRToolkit both = Combine(copy, inflate);
  // Code -1 is answered by the first prototype in the list, here the copy engine.
  EXPECT_EQ(ZR_ENGINE_COPY, Made(both, -1));
  EXPECT_EQ(ZR_ENGINE_DEFLATE, Made(both, 108));
  // Adding the same prototype twice keeps two entries.
  ZRToolkit twice = Combine(copy, copy);
  EXPECT_NE(nullptr, twice.decompressors[1]);
  EXPECT_EQ(nullptr, twice.decompressors[2]);

  ZRDeflateEngine deflate(9);
  ZRFileStorage file("");
  // Combine sorts each prototype into its own list: the deflate engine into compressors and the
  // file storage into storages.
  ZRToolkit mixed = Combine(deflate, file);
  // Add returns the toolkit, so calls chain, and new prototypes go after the existing ones.
  mixed.Add(copy).Add(inflate);
  std::unique_ptr<ZRCompressor> made(mixed.CreateCompressor(108));
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(9, made->level);
  EXPECT_EQ(ZR_ENGINE_COPY, Made(mixed, 0));
  EXPECT_EQ(ZR_ENGINE_DEFLATE, Made(mixed, 111));
  // The storage made takes its name from the argument; a type of -1 is still answered by the file
  // storage prototype.
  std::unique_ptr<ZRStorage> storage(mixed.CreateStorage("x", -1));
  ASSERT_NE(nullptr, storage);
  EXPECT_STREQ("x", storage->name.Get());
}

}  // namespace

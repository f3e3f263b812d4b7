// The xz compressor, read back by liblzma's own decoder (not by the
// library's engine) and, inside a ZIP image, by the library's reader.
#include "archive/engines/xz_compressor.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <memory>
#include <random>
#include <string>

#include "archive/storage/file_storage.h"
#include "archive/storage/memory_storage.h"
#include "archive/zip/entry.h"
#include "archive/zip/zip_archive.h"
#include "archive/zip/zip_fixture.h"
#include "archive/zip/zip_writer.h"
#include "support/test_dir.h"

namespace {

// Text with repeats and some noise.
std::string Text(size_t size, unsigned seed) {
  // The engine is seeded, so each seed always yields the same bytes.
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    // Roughly one pick in four appends a single random byte and the rest append the phrase, giving
    // input that compresses well but is not trivial.
    s += rng() % 4 == 0 ? std::string(1, static_cast<char>(rng())) : "the product's files ";
  }
  // The last phrase can overshoot, so the string is cut back to exactly `size` bytes.
  s.resize(size);
  return s;
}

// A PE image as far as the filter choice looks: "MZ", e_lfanew at 60
// pointing at "PE\0\0", then call instructions among text.
std::string PeFile(size_t size, uint32_t peAt = 0x80, uint16_t machine = 0x14C) {
  std::string s = Text(size, 7);
  // The call bytes go in first so that the header bytes written below overwrite any that land on
  // them. Runs start at 0x200 and recur every 23 bytes while a full 5-byte run fits.
  for (size_t i = 0x200; i + 5 < size; i += 23) s.replace(i, 5, "\xE8\x10\x20\x00\x00", 5);
  s[0] = 'M';
  s[1] = 'Z';
  // e_lfanew is stored little-endian: 0x80 becomes 80 00 00 00 at offsets 60 to 63.
  for (int i = 0; i < 4; ++i) s[60 + i] = static_cast<char>(peAt >> (8 * i));
  // The signature is written only when it fits. With peAt 70000 and size 70000, 70006 > 70000, so
  // the image keeps MZ but has no signature; 0x7FFFFFF0 is skipped the same way.
  if (peAt + 6 <= size) {
    s.replace(peAt, 6,
              std::string("PE\0\0", 4) + static_cast<char>(machine & 0xFF) +
                  static_cast<char>(machine >> 8));
  }
  return s;
}

// The same code behind an ELF header for `machine` (little-endian).
std::string ElfFile(size_t size, uint16_t machine) {
  // The PE image's calls and its signature at 0x80 are kept; only the first four bytes become the
  // ELF magic.
  std::string s = PeFile(size);
  s.replace(0, 4,
            "\x7F"
            "ELF");
  // Byte 5 is the ELF data encoding, where 1 means little-endian; bytes 18 and 19 hold e_machine
  // low byte first.
  s[5] = 1;
  s[18] = static_cast<char>(machine & 0xFF);
  s[19] = static_cast<char>(machine >> 8);
  return s;
}

// The defaults stand when no block header is read, as for an empty member, so `dictionary` then
// stays 0.
struct Decoded {
  std::string data;
  lzma_check check = LZMA_CHECK_NONE;
  bool x86 = false;
  uint32_t dictionary = 0;
};

// Decodes `xz` with liblzma under a memory limit of `memlimit` and reads
// its check kind and its one block's filters from the headers.
::testing::AssertionResult LiblzmaDecode(const std::string& xz, uint64_t memlimit, Decoded* out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(xz.data());
  lzma_stream_flags flags;
  // An xz stream needs at least its 12-byte header and its 12-byte footer, hence 24.
  if (xz.size() < 24 || lzma_stream_header_decode(&flags, p) != LZMA_OK) {
    return ::testing::AssertionFailure() << "no xz stream header";
  }
  out->check = flags.check;
  if (p[12] != 0) {  // else the index follows: no block (an empty member)
    // The extra slot holds the LZMA_VLI_UNKNOWN terminator that ends the decoded list.
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.version = 0;
    block.check = flags.check;
    block.filters = filters;
    // The first block byte encodes the header size as (byte + 1) * 4.
    block.header_size = lzma_block_header_size_decode(p[12]);
    if (lzma_block_header_decode(&block, nullptr, p + 12) != LZMA_OK) {
      return ::testing::AssertionFailure() << "bad block header";
    }
    for (int i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
      if (filters[i].id == LZMA_FILTER_X86) out->x86 = true;
      if (filters[i].id == LZMA_FILTER_LZMA2) {
        out->dictionary = static_cast<lzma_options_lzma*>(filters[i].options)->dict_size;
      }
      // With a null allocator, liblzma allocates each filter's options with malloc, so each one is
      // freed here once it has been read.
      free(filters[i].options);
    }
  }
  // The output buffer is the smaller of 256 MiB and 2000 times the input plus 64; a 1000-byte
  // stream gets 2,000,064 bytes. Output larger than that makes the decode below fail.
  out->data.assign(256u << 20 > xz.size() * 2000 ? xz.size() * 2000 + 64 : 256u << 20, '\0');
  size_t inPos = 0, outPos = 0;
  // The memory limit is passed by pointer and flags are 0, so decoding stops at the end of the
  // first stream; a dictionary above `memlimit` yields a non-OK code.
  lzma_ret rc = lzma_stream_buffer_decode(&memlimit, 0, nullptr, p, &inPos, xz.size(),
                                          reinterpret_cast<uint8_t*>(&out->data[0]), &outPos,
                                          out->data.size());
  if (rc != LZMA_OK) return ::testing::AssertionFailure() << "liblzma code " << rc;
  // Any bytes left past the first stream are reported as a failure rather than ignored.
  if (inPos != xz.size()) return ::testing::AssertionFailure() << "bytes after the stream";
  out->data.resize(outPos);
  return ::testing::AssertionSuccess();
}

TEST(XzCompressor, ClonesForItsOwnCodeWithItsLevel) {
  ZRXzCompressor prototype(3);
  // Both -1 and 195 produce an xz engine, and the prototype's level carries over to the copy.
  for (int32_t code : {-1, 195}) {
    std::unique_ptr<ZRCompressor> made(prototype.Clone(code));
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(ZR_ENGINE_XZ, made->typeCode);
    EXPECT_EQ(3, made->level);
  }
  for (int32_t code : {0, 95, 100, 108}) EXPECT_EQ(nullptr, prototype.Clone(code));
  // A level of 12 comes out as 6.
  EXPECT_EQ(6, ZRXzCompressor(12).level);
}

TEST(XzCompressor, PeFilesGetTheX86FilterAndEveryStreamDecodesWithLiblzma) {
  struct Case {
    const char* what;
    std::string data;
    bool x86;
  };
  // Inputs of 4090 and 4091 bracket the 4 KiB limit: 4090 + 6 = 4096 puts the signature and
  // machine word inside the first 4096 bytes, while 4091 ends at 4097.
  const Case cases[] = {
      {"empty", "", false},
      {"text", Text(70000, 1), false},
      {"PE image for i386", PeFile(70000), true},
      {"PE image for AMD64", PeFile(70000, 0x100, 0x8664), true},
      {"PE image for ARM64", PeFile(70000, 0x80, 0xAA64), false},
      {"ELF for x86-64", ElfFile(70000, 62), true},
      {"ELF for i386", ElfFile(70000, 3), true},
      {"ELF for ARM", ElfFile(70000, 40), false},
      {"PE header late in the first 4 KiB", PeFile(70000, 4090), true},
      {"PE header just past the first 4 KiB", PeFile(70000, 4091), false},
      {"MZ without a PE signature", PeFile(70000, 70000), false},
      {"e_lfanew beyond the first bytes", PeFile(70000, 0x7FFFFFF0), false},
      {"MZ too short for a header", "MZ", false},
  };
  for (const Case& c : cases) {
    for (int level : {0, 6, 9}) {
      // 61-byte storage buffers make every read and write cross many buffer boundaries.
      for (int32_t bufferSize : {4096, 61}) {
        SCOPED_TRACE(testing::Message()
                     << c.what << ", level " << level << ", buffers of " << bufferSize);
        MemoryStorage in(c.data, bufferSize), out(std::string(), bufferSize);
        ZRXzCompressor engine(level);
        ASSERT_EQ(0, engine.Compress(in, out)) << engine.status.ErrorText();
        EXPECT_EQ(c.x86, engine.x86);
        EXPECT_EQ(static_cast<int32_t>(c.data.size()), engine.bytesIn);
        EXPECT_EQ(static_cast<int32_t>(out.data.size()), engine.bytesOut);
        // inputCrc holds the complement of the fixture's CRC-32 of the input.
        EXPECT_EQ(~zipfixture::Crc32(c.data), engine.inputCrc);
        Decoded d;
        ASSERT_TRUE(LiblzmaDecode(out.data, UINT64_MAX, &d));
        EXPECT_EQ(c.data, d.data);
        EXPECT_EQ(LZMA_CHECK_CRC32, d.check);
        EXPECT_EQ(c.x86, d.x86);
        // Level 0, the empty case and the two-byte case are exempt from the halving check.
        if (c.data.size() > 1000 && level > 0) {
          EXPECT_LT(out.data.size(), c.data.size() / 2);
        }
      }
    }
  }
}

TEST(XzCompressor, DictionaryFitsTheInputWithinThePresetAndTheCap) {
  struct Case {
    int level;
    int64_t inputSize;
    uint32_t dictionary;
  };
  // The dictionary is the smallest power of two or 1.5 times a power of two that holds the input,
  // at least 4096, and no more than the preset's own or 32 MiB. For example, 10000 falls between
  // 8192 and 12288, so it gets 12288.
  const Case cases[] = {
      {9, 0, 4096},
      {9, 4096, 4096},
      {9, 4097, 6144},
      {9, 6145, 8192},
      {9, 10000, 12288},
      {9, 3 << 20, 3 << 20},
      {9, (3 << 20) + 1, 4 << 20},
      {6, int64_t{100} << 20, 8 << 20},  // the preset's own
      {0, 10 << 20, 256 << 10},          // the preset's own
      {9, int64_t{1} << 30, 32 << 20},   // the cap, not preset 9's 64 MiB
      {8, INT32_MAX, 32 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << c.inputSize << " bytes");
    EXPECT_EQ(c.dictionary, ZRXzCompressor::DictionaryFor(c.level, c.inputSize));
  }
  // The stream says so, and a small member decodes within a small memory
  // limit (a preset 9 dictionary would need 64 MiB).
  std::string data = PeFile(10000);
  MemoryStorage in(data), out;
  ZRXzCompressor engine(9);
  ASSERT_EQ(0, engine.Compress(in, out)) << engine.status.ErrorText();
  Decoded d;
  // A 1 MiB limit would reject preset 9's 64 MiB dictionary, so the decode succeeds only because
  // the dictionary was fitted to the input.
  ASSERT_TRUE(LiblzmaDecode(out.data, 1u << 20, &d));
  EXPECT_EQ(12288u, d.dictionary);
  EXPECT_EQ(data, d.data);
}

TEST(XzCompressor, StorageFailuresDecideTheResult) {
  MemoryStorage failedIn("abc"), out;
  SetError(&failedIn.status, ZR_ERR_READ, "read failed");
  ZRXzCompressor engine;
  // The read failure decides the result, and nothing reaches the output.
  EXPECT_EQ(ZR_ERR_READ, engine.Compress(failedIn, out));
  EXPECT_TRUE(out.data.empty());

  std::string data = Text(300000, 4);
  MemoryStorage in(data), full;
  // 300000 bytes of text compress to more than 100 bytes, so the write failure is certain to be
  // hit.
  full.failWriteAfter = 100;
  ZRXzCompressor engine2;
  EXPECT_EQ(ZR_ERR_WRITE, engine2.Compress(in, full));
  EXPECT_EQ(ZR_ERR_WRITE, engine2.status.code);
}

TEST(XzCompressor, ZipImageSaysMethod95AndVersion63AndReadsBack) {
  TestDir dir(true);
  std::string data = PeFile(50000);
  dir.WriteFile("setup.exe", data);
  MemoryStorage zip;
  {
    ZREntryList list;
    new ZREntry(list, new ZRFileStorage("setup.exe"), new ZRXzCompressor(9), nullptr);
    ZRZipArchive archive(&zip);
    ASSERT_EQ(1, ZRWriteZipArchive(archive, list)) << archive.status.ErrorText();
  }
  const std::string& z = zip.data;
  size_t central = z.find("PK\1\2");
  ASSERT_NE(std::string::npos, central);
  // ZIP header fields are little-endian 16-bit words.
  auto le16 = [&](size_t at) { return (z[at] & 0xFF) | (z[at + 1] & 0xFF) << 8; };
  EXPECT_EQ(63, le16(4)) << "local header: version needed";
  EXPECT_EQ(95, le16(8)) << "local header: method";
  EXPECT_EQ(63, le16(central + 4)) << "central record: version made by";
  EXPECT_EQ(63, le16(central + 6)) << "central record: version needed";
  EXPECT_EQ(95, le16(central + 10)) << "central record: method";
  Decoded d;
  // Member data start after the 30-byte local header and the 9-byte name. The trailing-byte check
  // in LiblzmaDecode means nothing else may lie between the stream and the central record.
  ASSERT_TRUE(LiblzmaDecode(z.substr(30 + 9, central - 39), UINT64_MAX, &d));
  EXPECT_EQ(data, d.data);

  ZRZipArchive reader(&zip);
  // The default toolkit is what maps method 95 to the xz decompressor when the directory is read.
  ZREntryList read(nullptr, ZRZipArchive::DefaultToolkit());
  ASSERT_EQ(0, reader.ReadDirectory(read)) << reader.status.ErrorText();
  ZREntry* e = read.GetFirstEntry();
  ASSERT_NE(nullptr, e);
  ASSERT_NE(nullptr, e->decompressor);
  EXPECT_EQ(ZR_ENGINE_XZ, e->decompressor->typeCode);
  // Renaming the storage makes extraction write copy.exe beside setup.exe instead of over it.
  e->storage->name.Assign("copy.exe");
  ASSERT_EQ(1, reader.Extract(read)) << reader.status.ErrorText();
  EXPECT_EQ(data, dir.ReadFile("copy.exe"));
}

}  // namespace

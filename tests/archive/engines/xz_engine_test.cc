// The xz engine between in-memory storages and inside a ZIP image, with
// liblzma's own encoder as the reference coder.
#include "archive/engines/xz_engine.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/storage/memory_storage.h"
#include "archive/zip/entry.h"
#include "archive/zip/zip_archive.h"
#include "archive/zip/zip_fixture.h"
#include "support/test_dir.h"

namespace {

// An xz stream of `data`: LZMA2 with `dictionary`, behind the x86 filter
// when `x86` is set, with the integrity check `check`.
std::string XzEncode(const std::string& data, bool x86, uint32_t dictionary = 1u << 20,
                     lzma_check check = LZMA_CHECK_CRC64) {
  lzma_options_lzma options;
  EXPECT_FALSE(lzma_lzma_preset(&options, 6));
  options.dict_size = dictionary;
  lzma_filter filters[3];
  int n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA2, &options};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  size_t written = 0;
  EXPECT_EQ(LZMA_OK, lzma_stream_buffer_encode(
                         filters, check, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                         data.size(), reinterpret_cast<uint8_t*>(&out[0]), &written, out.size()));
  out.resize(written);
  return out;
}

// The stream with the dictionary size of its one LZMA2 block (no x86
// filter) set to props byte `props`, and the block header's CRC-32 made to
// match: a stream that asks for that much memory without being that big.
std::string WithDictionaryProps(std::string xz, uint8_t props) {
  const size_t block = 12;  // after the stream header
  size_t headerSize = (static_cast<uint8_t>(xz[block]) + 1u) * 4u;
  uint8_t flags = static_cast<uint8_t>(xz[block + 1]);
  EXPECT_EQ(0, flags & 3);  // one filter
  size_t at = block + 2;
  for (uint8_t sizeBit : {0x40, 0x80}) {  // compressed, uncompressed size (varints)
    if ((flags & sizeBit) == 0) continue;
    while ((static_cast<uint8_t>(xz[at]) & 0x80) != 0) ++at;
    ++at;
  }
  EXPECT_EQ(0x21, xz[at]);     // LZMA2
  EXPECT_EQ(1, xz[at + 1]);    // one byte of properties
  xz[at + 2] = static_cast<char>(props);
  uint32_t crc = lzma_crc32(reinterpret_cast<const uint8_t*>(&xz[block]), headerSize - 4, 0);
  for (int i = 0; i < 4; ++i) xz[block + headerSize - 4 + i] = static_cast<char>(crc >> (8 * i));
  return xz;
}

uint32_t Crc(const std::string& data) { return zipfixture::Crc32(data); }

// Machine-code-like bytes (calls with relative targets, which the x86 filter
// rewrites) mixed with text and noise.
std::string Program(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    switch (rng() % 3) {
      case 0: s += "\xE8"; s.append(4, static_cast<char>(rng() % 4)); break;
      case 1: s += "install the product "; break;
      default: s.push_back(static_cast<char>(rng())); break;
    }
  }
  s.resize(size);
  return s;
}

TEST(XzEngine, ClonesOnlyForItsOwnCodeAndTheDefaultToolkitCarriesIt) {
  ZRXzEngine xz;
  for (int32_t code : {-1, 195}) {
    std::unique_ptr<ZRDecompressor> made(xz.Clone(code));
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(ZR_ENGINE_XZ, made->typeCode);
    EXPECT_STREQ("xz", made->name);
  }
  for (int32_t code : {0, 95, 99, 100, 108, 194, 196}) EXPECT_EQ(nullptr, xz.Clone(code));
  ZRToolkit toolkit = ZRZipArchive::DefaultToolkit();
  std::unique_ptr<ZRDecompressor> made(toolkit.CreateDecompressor(
      ZRZipArchive::CompressionCode(0, 95)));
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(ZR_ENGINE_XZ, made->typeCode);
}

TEST(XzEngine, DecodesEveryChainCheckSizeAndSlicing) {
  // Small storage buffers make the decoder meet slices that yield no output
  // and output that spans many flushes.
  const size_t sizes[] = {0, 1, 5000, 70000};
  const lzma_check checks[] = {LZMA_CHECK_CRC64, LZMA_CHECK_CRC32, LZMA_CHECK_NONE};
  const int32_t bufferSizes[] = {4096, 7};
  for (size_t size : sizes) {
    std::string data = Program(size, static_cast<unsigned>(size));
    for (bool x86 : {false, true}) {
      for (lzma_check check : checks) {
        std::string packed = XzEncode(data, x86, 1u << 20, check);
        for (int32_t bufferSize : bufferSizes) {
          // A window pump per 7 bytes is slow on Windows.
          if (bufferSize == 7 && size > 5000) continue;
          SCOPED_TRACE(testing::Message() << size << " bytes, x86 " << x86 << ", check " << check
                                          << ", buffers of " << bufferSize);
          MemoryStorage in(packed, bufferSize), out(std::string(), bufferSize);
          ZRXzEngine engine;
          ASSERT_EQ(0, engine.Decompress(in, out, static_cast<int32_t>(packed.size()),
                                         static_cast<int32_t>(size)))
              << engine.status.ErrorText();
          EXPECT_EQ(data, out.data);
          EXPECT_EQ(~Crc(data), out.crc);
          EXPECT_EQ(static_cast<int32_t>(size), engine.bytesOut);
        }
      }
    }
  }
}

TEST(XzEngine, TakesOnlyItsStreamAndNothingBeyondTheLength) {
  std::string data = Program(5000, 3);
  std::string packed = XzEncode(data, true);
  // Length -1: the stream's end is the member's; the next member's bytes
  // that follow stay unread.
  MemoryStorage in(packed + "PK\3\4 next member", 64), out;
  ASSERT_EQ(0, in.Open());
  ZRXzEngine engine;
  EXPECT_EQ(0, engine.Decompress(in, out, -1, -1)) << engine.status.ErrorText();
  EXPECT_EQ(data, out.data);
  EXPECT_EQ(static_cast<int32_t>(packed.size()), in.Tell());
  in.Close();
  // Within a given length, bytes after the stream are damage.
  MemoryStorage in2(packed + "PK\3\4 next member", 64), out2;
  ZRXzEngine engine2;
  EXPECT_EQ(ZR_ERR_BAD_ARCHIVE, engine2.Decompress(in2, out2, static_cast<int32_t>(
                                                       in2.data.size()), -1));
  EXPECT_STREQ("Member data go on for 16 bytes after the end of their xz stream",
               engine2.status.ErrorText());
}

// A filter chain, as liblzma's encoders take it (options owned elsewhere).
using Chain = std::vector<lzma_filter>;

// One xz stream assembled from its parts with liblzma's encoders: a block
// per (chain, bytes) pair, the index and the footer, with check `check`.
std::string XzStream(const std::vector<std::pair<Chain, std::string>>& blocks,
                     lzma_check check = LZMA_CHECK_CRC32) {
  lzma_stream_flags flags = {};
  flags.version = 0;
  flags.check = check;
  std::string out(LZMA_STREAM_HEADER_SIZE, '\0');
  EXPECT_EQ(LZMA_OK, lzma_stream_header_encode(&flags, reinterpret_cast<uint8_t*>(&out[0])));
  lzma_index* index = lzma_index_init(nullptr);
  for (const auto& b : blocks) {
    Chain chain = b.first;
    chain.push_back({LZMA_VLI_UNKNOWN, nullptr});
    lzma_block block = {};
    block.version = 0;
    block.check = check;
    block.filters = chain.data();
    std::string encoded(lzma_block_buffer_bound(b.second.size()), '\0');
    size_t written = 0;
    EXPECT_EQ(LZMA_OK, lzma_block_buffer_encode(
                           &block, nullptr, reinterpret_cast<const uint8_t*>(b.second.data()),
                           b.second.size(), reinterpret_cast<uint8_t*>(&encoded[0]), &written,
                           encoded.size()));
    out.append(encoded, 0, written);
    EXPECT_EQ(LZMA_OK, lzma_index_append(index, nullptr, lzma_block_unpadded_size(&block),
                                         block.uncompressed_size));
  }
  std::string tail(lzma_index_size(index) + LZMA_STREAM_HEADER_SIZE, '\0');
  size_t written = 0;
  EXPECT_EQ(LZMA_OK, lzma_index_buffer_encode(index, reinterpret_cast<uint8_t*>(&tail[0]),
                                              &written, tail.size()));
  flags.backward_size = lzma_index_size(index);
  EXPECT_EQ(LZMA_OK, lzma_stream_footer_encode(&flags,
                                               reinterpret_cast<uint8_t*>(&tail[written])));
  lzma_index_end(index, nullptr);
  return out + tail;
}

// `xz` (one block: x86 then LZMA2) with the LZMA2 filter struck from its
// block header, the header's CRC-32 made to match: x86 alone, which no
// encoder writes.
std::string WithoutLzma2(std::string xz) {
  const size_t block = LZMA_STREAM_HEADER_SIZE;
  size_t headerSize = (static_cast<uint8_t>(xz[block]) + 1u) * 4u;
  uint8_t flags = static_cast<uint8_t>(xz[block + 1]);
  EXPECT_EQ(1, flags & 3);  // two filters
  xz[block + 1] = static_cast<char>(flags & ~3);
  size_t at = xz.find(std::string("\x04\x00\x21\x01", 4), block + 2);
  EXPECT_LT(at, block + headerSize);
  xz.replace(at + 2, 3, 3, '\0');  // LZMA2's id, property size and property: padding
  uint32_t crc = lzma_crc32(reinterpret_cast<const uint8_t*>(&xz[block]), headerSize - 4, 0);
  for (int i = 0; i < 4; ++i) xz[block + headerSize - 4 + i] = static_cast<char>(crc >> (8 * i));
  return xz;
}

// What a member may hold is one rule for every build: LZMA2 alone or after
// x86 (no start offset) in every block, a check the stub's decoder-only
// liblzma verifies (CRC-32, CRC-64) or none, and nothing after the stream.
// Chains that the full liblzma would decode but the stub's cannot are
// damage here too, so verify and the stub agree.
TEST(XzEngine, FilterChainsChecksAndTrailingBytesAreJudgedAlikeEverywhere) {
  lzma_options_lzma lzma2;
  ASSERT_FALSE(lzma_lzma_preset(&lzma2, 6));
  lzma2.dict_size = 1u << 20;
  lzma_options_delta delta = {};
  delta.type = LZMA_DELTA_TYPE_BYTE;
  delta.dist = 4;
  lzma_options_bcj offset = {};
  offset.start_offset = 0x1000;
  lzma_options_bcj noOffset = {};
  const lzma_filter kLzma2 = {LZMA_FILTER_LZMA2, &lzma2};
  const lzma_filter kX86 = {LZMA_FILTER_X86, nullptr};
  const std::string one = Program(20000, 7), two = Program(9000, 8);
  const std::string sound = XzStream({{{kLzma2}, one}});
  const std::string second = XzStream({{{kLzma2}, two}});

  const char* kSound = "";
  const char* kFilters = "xz data use filters other than LZMA2, alone or after x86";
  struct Case {
    const char* what;
    std::string input;
    std::string data;       // what a sound member decodes to
    const char* verdict;    // kSound, or the start of the status text
  };
  const Case cases[] = {
      {"LZMA2", sound, one, kSound},
      {"x86 then LZMA2", XzStream({{{kX86, kLzma2}, one}}), one, kSound},
      {"x86 with a start offset of 0 written out",
       XzStream({{{{LZMA_FILTER_X86, &noOffset}, kLzma2}, one}}), one, kSound},
      {"two blocks, both sound", XzStream({{{kLzma2}, one}, {{kX86, kLzma2}, two}}), one + two,
       kSound},
      {"check CRC-64", XzStream({{{kLzma2}, one}}, LZMA_CHECK_CRC64), one, kSound},
      {"no check", XzStream({{{kLzma2}, one}}, LZMA_CHECK_NONE), one, kSound},
      {"delta then LZMA2", XzStream({{{{LZMA_FILTER_DELTA, &delta}, kLzma2}, one}}), one,
       kFilters},
      {"ARM then LZMA2", XzStream({{{{LZMA_FILTER_ARM, nullptr}, kLzma2}, one}}), one, kFilters},
      {"SPARC then LZMA2", XzStream({{{{LZMA_FILTER_SPARC, nullptr}, kLzma2}, one}}), one,
       kFilters},
      {"x86 with a start offset", XzStream({{{{LZMA_FILTER_X86, &offset}, kLzma2}, one}}), one,
       kFilters},
      {"x86 alone", WithoutLzma2(XzStream({{{kX86, kLzma2}, one}})), one, kFilters},
      {"a sound block, then one through delta",
       XzStream({{{kLzma2}, one}, {{{LZMA_FILTER_DELTA, &delta}, kLzma2}, two}}), one + two,
       kFilters},
      {"check SHA-256", XzStream({{{kLzma2}, one}}, LZMA_CHECK_SHA256), one,
       "xz data use an integrity check other than CRC-32 or CRC-64"},
      {"70 bytes of junk after the stream", sound + std::string(70, 'j'), one,
       "Member data go on for 70 bytes after the end of their xz stream"},
      {"stream padding", sound + std::string(4, '\0'), one,
       "Member data go on for 4 bytes after the end of their xz stream"},
      {"a second stream", sound + second, one + two, "Member data go on for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStorage in(c.input, 512), out;
    ZRXzEngine engine;
    int32_t result = engine.Decompress(in, out, static_cast<int32_t>(c.input.size()),
                                       static_cast<int32_t>(c.data.size()));
    if (*c.verdict == '\0') {
      EXPECT_EQ(0, result) << engine.status.ErrorText();
      EXPECT_EQ(c.data, out.data);
    } else {
      EXPECT_EQ(ZR_ERR_BAD_ARCHIVE, result);
      EXPECT_EQ(0u, std::string(engine.status.ErrorText()).find(c.verdict))
          << engine.status.ErrorText();
    }
  }
}

TEST(XzEngine, DamagedOrOversizedDataFailWithTheirCodeWithinBounds) {
  std::string data = Program(20000, 5);
  std::string packed = XzEncode(data, false);
  std::string corrupt = packed;
  corrupt[packed.size() / 2] = static_cast<char>(corrupt[packed.size() / 2] ^ 0x55);
  std::string bomb = XzEncode(std::string(20u << 20, '\0'), true);  // 20 MiB of zeros
  std::string tiny = XzEncode("tiny", false, 4096);
  struct Case {
    const char* what;
    std::string input;
    int32_t compressedLength;
    int32_t expectedSize;
    int32_t code;
    const char* detail;  // start of the status text
    size_t maxOutput;
  };
  const Case cases[] = {
      {"stream cut short", packed.substr(0, packed.size() / 2), -1, -1, ZR_ERR_BAD_ARCHIVE,
       "xz data end before", 20000},
      {"length cuts the stream", packed, static_cast<int32_t>(packed.size() / 2), 20000,
       ZR_ERR_BAD_ARCHIVE, "xz data end before", 20000},
      {"length cuts the index", packed, static_cast<int32_t>(packed.size() - 13), 20000,
       ZR_ERR_BAD_ARCHIVE, "xz data end before", 20000},
      {"no data at all", packed, 0, 0, ZR_ERR_BAD_ARCHIVE, "xz data end before", 0},
      {"corrupt block", corrupt, static_cast<int32_t>(corrupt.size()), 20000, ZR_ERR_BAD_ARCHIVE,
       "Corrupt xz data", 20000},
      {"deflate data", zipfixture::Deflate(data), -1, 20000, ZR_ERR_BAD_ARCHIVE,
       "Member data are not an xz stream", 0},
      {"fewer bytes than declared", packed, static_cast<int32_t>(packed.size()), 30000,
       ZR_ERR_BAD_ARCHIVE, "Member data came to 20000 bytes, 30000 were declared", 20000},
      {"more bytes than declared", packed, static_cast<int32_t>(packed.size()), 19999,
       ZR_ERR_BAD_ARCHIVE, "Member data exceed the declared size of 19999 bytes", 19999},
      {"xz bomb", bomb, static_cast<int32_t>(bomb.size()), 1000, ZR_ERR_BAD_ARCHIVE,
       "Member data exceed the declared size of 1000 bytes", 1000},
      {"dictionary of 96 MiB", WithDictionaryProps(tiny, 29), -1, 4, ZR_ERR_BAD_ARCHIVE,
       "xz data need 96 MiB to decode, more than the 64 MiB allowed", 0},
      {"dictionary of 4 GiB", WithDictionaryProps(tiny, 40), -1, 4, ZR_ERR_BAD_ARCHIVE,
       "xz data need 4096 MiB to decode", 0},
      {"negative length other than -1", packed, -7, -1, ZR_ERR_BAD_ARCHIVE,
       "Compressed length -7", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStorage in(c.input), out;
    ZRXzEngine engine;
    EXPECT_EQ(c.code, engine.Decompress(in, out, c.compressedLength, c.expectedSize));
    EXPECT_EQ(0u, std::string(engine.status.ErrorText()).find(c.detail))
        << engine.status.ErrorText();
    EXPECT_LE(out.data.size(), c.maxOutput);
  }
  // The largest dictionary allowed still decodes.
  std::string largest = WithDictionaryProps(tiny, 28);  // 64 MiB
  MemoryStorage in(largest), out;
  ZRXzEngine engine;
  EXPECT_EQ(0, engine.Decompress(in, out, -1, 4)) << engine.status.ErrorText();
  EXPECT_EQ("tiny", out.data);
}

TEST(XzEngine, StorageFailuresDecideTheResultInputFirst) {
  std::string data = Program(200000, 9);
  std::string packed = XzEncode(data, true);
  MemoryStorage in(packed, 512), out;
  in.failReadAt = static_cast<int32_t>(packed.size() / 2);
  ZRXzEngine engine;
  EXPECT_EQ(ZR_ERR_READ, engine.Decompress(in, out, -1, -1));
  EXPECT_STREQ("Read failure on memory.  errno = 5", engine.status.ErrorText());

  MemoryStorage in2(packed), out2;
  out2.failWriteAfter = 5000;
  ZRXzEngine engine2;
  EXPECT_EQ(ZR_ERR_WRITE, engine2.Decompress(in2, out2, -1, -1));
  EXPECT_LE(out2.data.size(), 5000u);
}

// A method-95 member among a stored and a deflated one, extracted from a
// ZIP image through the default toolkit, as the stub and vsfx unzip do.
TEST(XzEngine, ZipMembersOfMethod95ExtractThroughTheDefaultToolkit) {
  std::string program = Program(150000, 11);
  zipfixture::Member xz = zipfixture::Make("bin/setup.exe", program, 95);
  xz.data = XzEncode(program, true);
  zipfixture::Member plain = zipfixture::Make("readme.txt", "plain text");
  zipfixture::Member deflated = zipfixture::Make("data.txt", std::string(9000, 'd'), 8);
  zipfixture::Member damaged = zipfixture::Make("damaged.bin", program, 95);
  damaged.data = XzEncode(program, false);
  damaged.data[damaged.data.size() / 2] ^= 0x20;

  TestDir dir(true);
  MemoryStorage storage(zipfixture::Build({plain, xz, deflated, damaged}).bytes);
  ZRZipArchive archive(&storage);
  ZREntryList list(nullptr, ZRZipArchive::DefaultToolkit());
  ASSERT_EQ(0, archive.ReadDirectory(list));
  EXPECT_EQ(ZR_ERR_BAD_ARCHIVE, archive.Extract(list));
  EXPECT_NE(std::string::npos, std::string(archive.status.ErrorText()).find("Corrupt xz data"))
      << archive.status.ErrorText();
  EXPECT_EQ(program, dir.ReadFile("bin/setup.exe"));
  EXPECT_EQ("plain text", dir.ReadFile("readme.txt"));
  EXPECT_EQ(std::string(9000, 'd'), dir.ReadFile("data.txt"));
}

}  // namespace

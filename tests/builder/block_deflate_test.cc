// Deflate in blocks: one stream that zlib inflates, the same bytes whatever
// the number of threads, and hardly larger than one stream.
#include "builder/block_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/engines/deflate_engine.h"
#include "builder/storages.h"

namespace {

using builder::BlockDeflateCompressor;
using builder::kBlockDeflateSize;

// Text of words drawn from a small vocabulary by a seeded generator, with a
// stretch of incompressible bytes every so often: matches both within a
// block and across its edges.
std::vector<unsigned char> MixedData(size_t size) {
  static const char* const kWords[] = {"archive ", "member ",  "deflate ", "window ",
                                       "block ",   "record ",  "folder ",  "setup\r\n",
                                       "the ",     "package ", "stream ",  "of "};
  std::vector<unsigned char> data;
  data.reserve(size);
  uint32_t state = 12345;
  while (data.size() < size) {
    state = state * 1103515245u + 12345u;
    if ((state >> 16) % 97 == 0) {
      for (int i = 0; i < 300 && data.size() < size; ++i) {
        state = state * 1103515245u + 12345u;
        data.push_back(static_cast<unsigned char>(state >> 24));
      }
      continue;
    }
    const char* word = kWords[(state >> 16) % 12];
    for (const char* p = word; *p != '\0' && data.size() < size; ++p) {
      data.push_back(static_cast<unsigned char>(*p));
    }
  }
  return data;
}

struct Compressed {
  int code = 0;
  std::vector<unsigned char> bytes;
  uint32_t crc = 0;  // standard CRC-32, from the engine's register
  int32_t bytesIn = 0, bytesOut = 0;
};

Compressed Compress(ZRCompressor& engine, const std::vector<unsigned char>& input) {
  builder::MemoryStorage in("input"), out("output");
  in.data = input;
  Compressed result;
  result.code = engine.Compress(in, out);
  result.bytes = out.data;
  result.crc = engine.inputCrc ^ 0xFFFFFFFFu;
  result.bytesIn = engine.bytesIn;
  result.bytesOut = engine.bytesOut;
  return result;
}

// zlib's raw inflate of the whole stream; fails the test unless the stream
// ends exactly at the end of `bytes`.
std::vector<unsigned char> Inflate(const std::vector<unsigned char>& bytes, size_t expected) {
  std::vector<unsigned char> out(expected + 1);
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  EXPECT_EQ(Z_OK, inflateInit2(&stream, -15));
  stream.next_in = const_cast<unsigned char*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, inflate(&stream, Z_FINISH));
  EXPECT_EQ(0u, stream.avail_in) << "bytes after the end of the stream";
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

TEST(BlockDeflate, InflatesToTheInputWithItsCrcAndCounts) {
  // Empty, one byte, exactly one block, one past it, and several blocks
  // with a short last one.
  const size_t sizes[] = {0, 1, kBlockDeflateSize, kBlockDeflateSize + 1,
                          3 * kBlockDeflateSize + 12345};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    std::vector<unsigned char> input = MixedData(size);
    BlockDeflateCompressor engine(6, 3);
    Compressed c = Compress(engine, input);
    ASSERT_EQ(0, c.code);
    EXPECT_EQ(input, Inflate(c.bytes, size));
    EXPECT_EQ(crc32(0, input.data(), static_cast<uInt>(input.size())), c.crc);
    EXPECT_EQ(static_cast<int32_t>(size), c.bytesIn);
    EXPECT_EQ(static_cast<int32_t>(c.bytes.size()), c.bytesOut);
  }
}

TEST(BlockDeflate, TheSameBytesWhateverTheThreads) {
  std::vector<unsigned char> input = MixedData(4 * kBlockDeflateSize + 777);
  BlockDeflateCompressor one(6, 1);
  Compressed reference = Compress(one, input);
  ASSERT_EQ(0, reference.code);
  for (unsigned threads : {2u, 5u}) {
    SCOPED_TRACE(threads);
    BlockDeflateCompressor many(6, threads);
    Compressed c = Compress(many, input);
    ASSERT_EQ(0, c.code);
    EXPECT_TRUE(reference.bytes == c.bytes);
  }
}

TEST(BlockDeflate, WithinHalfAPercentOfOneStream) {
  // The dictionary carried across each edge keeps the blocks' loss to the
  // flush markers.
  std::vector<unsigned char> input = MixedData(3 * kBlockDeflateSize + 4321);
  ZRDeflateEngine single(9);
  BlockDeflateCompressor blocks(9, 2);
  Compressed a = Compress(single, input);
  Compressed b = Compress(blocks, input);
  ASSERT_EQ(0, a.code);
  ASSERT_EQ(0, b.code);
  EXPECT_LE(static_cast<double>(b.bytes.size()), static_cast<double>(a.bytes.size()) * 1.005)
      << "one stream " << a.bytes.size() << ", blocks " << b.bytes.size();
}

}  // namespace

// The stub's own crc32 and adler32 (driver/zlib_checksums.cc) against
// zlib's, over random data at many lengths and split points: a caller may
// feed a checksum in pieces, and each piece must continue the last.
#include <zlib.h>

// The replacements carry zlib's names; compiled here under others, so that
// this program has both.
#define crc32 stub_crc32
#define adler32 stub_adler32
#include "driver/zlib_checksums.cc"
#undef crc32
#undef adler32

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

typedef uLong (*Checksum)(uLong, const Bytef*, uInt);

struct Pair {
  const char* name;
  Checksum ours, zlibs;
};
const Pair kPairs[] = {
    {"crc32", stub_crc32, crc32},
    {"adler32", stub_adler32, adler32},
};

std::vector<Bytef> RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<Bytef> bytes(size);
  for (Bytef& b : bytes) b = static_cast<Bytef>(generator());
  return bytes;
}

TEST(StubChecksums, MatchZlibInOnePieceAndInTwo) {
  std::vector<Bytef> data = RandomBytes(70000, 20261212);
  // Around the table steps and adler32's 5552-byte run (zlib's NMAX).
  const uInt kLengths[] = {0, 1, 3, 4, 7, 8, 31, 255, 4096, 5551, 5552, 5553, 11105, 70000};
  std::mt19937 splits(7);
  for (const Pair& pair : kPairs) {
    for (uInt length : kLengths) {
      const uLong start = pair.zlibs(0, Z_NULL, 0);
      uLong expected = pair.zlibs(start, data.data(), length);
      EXPECT_EQ(pair.ours(start, data.data(), length), expected) << pair.name << " " << length;
      for (int i = 0; i < 4; ++i) {
        uInt split = length == 0 ? 0 : static_cast<uInt>(splits() % (length + 1));
        uLong head = pair.ours(start, data.data(), split);
        EXPECT_EQ(pair.ours(head, data.data() + split, length - split), expected)
            << pair.name << " " << length << " split at " << split;
      }
    }
  }
}

TEST(StubChecksums, AllOnesAndNullBufferAsZlib) {
  // 0xFF bytes make adler32's sums grow fastest: an overflow shows here.
  std::vector<Bytef> ones(3 * 5552 + 17, 0xFF);
  for (const Pair& pair : kPairs) {
    uInt length = static_cast<uInt>(ones.size());
    EXPECT_EQ(pair.ours(pair.zlibs(0, Z_NULL, 0), ones.data(), length),
              pair.zlibs(pair.zlibs(0, Z_NULL, 0), ones.data(), length))
        << pair.name;
    EXPECT_EQ(pair.ours(12345, Z_NULL, 10), pair.zlibs(12345, Z_NULL, 10)) << pair.name;
  }
}

}  // namespace

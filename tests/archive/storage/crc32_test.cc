// ZRUpdateCrc, carry-less multiply and zlib tail, checked against zlib's
// crc32 itself.
#include "archive/storage/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

// ZRUpdateCrc takes runs of 64 bytes or more 16 at a time where the
// processor allows, and the rest through zlib: every length around those
// steps, at every alignment, from any register, must give zlib's value.
TEST(Crc32, AgreesWithZlibAtEveryLengthAndAlignment) {
  std::mt19937 rng(777);
  std::string data(70000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  const Bytef* bytes = reinterpret_cast<const Bytef*>(data.data());
  for (size_t offset = 0; offset < 16; ++offset) {
    for (int32_t length = 0; length <= 300; ++length) {
      uint32_t start = static_cast<uint32_t>(rng());
      uint32_t expected = ~static_cast<uint32_t>(
          crc32(~start & 0xFFFFFFFFul, bytes + offset, static_cast<uInt>(length)));
      ASSERT_EQ(expected, ZRUpdateCrc(start, bytes + offset, length)) << offset << "/" << length;
    }
  }
  // A long run, whole and split at uneven points.
  uint32_t whole = ZRUpdateCrc(0xFFFFFFFFu, bytes + 3, 65536);
  EXPECT_EQ(~static_cast<uint32_t>(crc32(0, bytes + 3, 65536)), whole);
  uint32_t split = 0xFFFFFFFFu;
  for (int32_t at = 0, step = 1; at < 65536; at += step, step = step * 3 + 1) {
    split = ZRUpdateCrc(split, bytes + 3 + at, std::min(step, 65536 - at));
  }
  EXPECT_EQ(whole, split);
}

}  // namespace

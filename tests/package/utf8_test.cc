#include "package/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Known answers: the examples of RFC 3629 section 7 (UTF-8) and RFC 2781
// section 2.1 (UTF-16), and the boundaries of each sequence length.
struct Known {
  uint32_t cp;
  const char* utf8;
  std::vector<uint16_t> utf16;
};
const Known kKnown[] = {
    {0x41, "A", {0x0041}},
    {0x7F, "\x7F", {0x007F}},
    {0x80, "\xC2\x80", {0x0080}},
    {0x391, "\xCE\x91", {0x0391}},
    {0x7FF, "\xDF\xBF", {0x07FF}},
    {0x800, "\xE0\xA0\x80", {0x0800}},
    {0xD55C, "\xED\x95\x9C", {0xD55C}},
    {0xFEFF, "\xEF\xBB\xBF", {0xFEFF}},
    {0x233B4, "\xF0\xA3\x8E\xB4", {0xD84C, 0xDFB4}},
    {0x10000, "\xF0\x90\x80\x80", {0xD800, 0xDC00}},
    {0x10FFFF, "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
};

TEST(Utf8, KnownAnswersBothWays) {
  for (const Known& k : kKnown) {
    SCOPED_TRACE(k.cp);
    unsigned char bytes[4];
    int n = package::EncodeUtf8(k.cp, bytes);
    EXPECT_EQ(std::string(k.utf8), std::string(reinterpret_cast<char*>(bytes), n));
    size_t at = 0;
    EXPECT_EQ(k.cp, package::NextCodePoint(reinterpret_cast<const unsigned char*>(k.utf8),
                                           std::strlen(k.utf8), &at));
    EXPECT_EQ(std::strlen(k.utf8), at);

    uint16_t units[2];
    int m = package::EncodeUtf16(k.cp, units);
    EXPECT_EQ(k.utf16, std::vector<uint16_t>(units, units + m));
    at = 0;
    EXPECT_EQ(k.cp, package::NextUtf16CodePoint(k.utf16.data(), k.utf16.size(), &at));
    EXPECT_EQ(k.utf16.size(), at);
  }
}

// Bytes that start no complete sequence come back one by one as
// themselves; a surrogate without its partner comes back as U+FFFD.
TEST(Utf8, BrokenSequencesDecodeUnitByUnit) {
  const std::string broken = "\xC3" "A" "\xE2\x82" "A" "\xF0";
  std::vector<uint32_t> points;
  size_t at = 0;
  while (at < broken.size()) {
    points.push_back(package::NextCodePoint(reinterpret_cast<const unsigned char*>(broken.data()),
                                            broken.size(), &at));
  }
  EXPECT_EQ((std::vector<uint32_t>{0xC3, 'A', 0xE2, 0x82, 'A', 0xF0}), points);

  const uint16_t lone[] = {0xDC00, 'a', 0xD800};
  points.clear();
  at = 0;
  while (at < 3) points.push_back(package::NextUtf16CodePoint(lone, 3, &at));
  EXPECT_EQ((std::vector<uint32_t>{0xFFFD, 'a', 0xFFFD}), points);
}

}  // namespace

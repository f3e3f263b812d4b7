#include "package/package_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

TEST(Scramble, EveryByteValueAtEveryPositionComesBack) {
  for (int position = 0; position < 16; ++position) {
    for (int value = 0; value < 256; ++value) {
      unsigned char field[16] = {};
      field[position] = static_cast<unsigned char>(value);
      package::ScrambleField(field, 16);
      package::UnscrambleField(field, 16);
      ASSERT_EQ(value, field[position]) << "position " << position;
    }
  }
}

TEST(Scramble, KnownAnswersWorkedByHand) {
  // Position 0: k = 0, r = 7. 0x00 ^ key[7] (0xe6) = 0xe6; rotated right by
  // 7 = 0xcd; ^ key[0] (0x5c) = 0x91.
  // Position 7: k = 7, r = 0. 0x00 ^ key[0] = 0x5c; unrotated; ^ key[7] =
  // 0xba.
  unsigned char field[8] = {};
  package::UnscrambleField(field, 8);
  EXPECT_EQ(0x91, field[0]);
  EXPECT_EQ(0xba, field[7]);
  // A length of zero or less does nothing.
  unsigned char untouched[2] = {1, 2};
  package::UnscrambleField(untouched, 0);
  package::UnscrambleField(untouched, -5);
  EXPECT_EQ(1, untouched[0]);
  EXPECT_EQ(2, untouched[1]);
}

// MS-DOS words of a local date and time (layout in date_time.h).
uint16_t DosDate(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// Known answers from Python's calendar.timegm of the same fields, moved by
// the bias; words that name no real moment are refused, whatever the bias.
TEST(RecordTime, LocalWordsPlusTheBiasAreTheInstant) {
  struct Case {
    uint16_t date, time;
    long bias;
    bool converts;
    int64_t seconds;
  };
  const Case cases[] = {
      {DosDate(2020, 2, 3), DosTime(4, 5, 6), 0, true, 1580702706},
      // UTC+5:30: 15:50:30 local is 10:20:30 UTC.
      {DosDate(2021, 6, 15), DosTime(15, 50, 30), -330, true, 1623752430},
      // Daylight saving in New York (EDT, bias 240): 06:20:30 local.
      {DosDate(2021, 6, 15), DosTime(6, 20, 30), 240, true, 1623752430},
      {DosDate(1980, 1, 1), DosTime(0, 0, 0), 0, true, 315532800},
      {DosDate(2107, 12, 31), DosTime(23, 59, 58), 0, true, 4354819198},
      {DosDate(2020, 2, 29), DosTime(12, 0, 0), 60, true, 1582977600 + 3600},
      {DosDate(2021, 2, 29), DosTime(12, 0, 0), 0, false, 0},
      {DosDate(2021, 15, 1), DosTime(12, 0, 0), 0, false, 0},
      {DosDate(2021, 0, 1), DosTime(12, 0, 0), 0, false, 0},
      {DosDate(2021, 4, 0), DosTime(12, 0, 0), 0, false, 0},
      {DosDate(2021, 4, 31), DosTime(12, 0, 0), 0, false, 0},
      {DosDate(2021, 4, 1), DosTime(24, 0, 0), 0, false, 0},
      {DosDate(2021, 4, 1), DosTime(12, 60, 0), 0, false, 0},
      {DosDate(2021, 4, 1), static_cast<uint16_t>(DosTime(12, 0, 0) | 30), 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.date << " " << c.time << std::dec << " bias "
                                    << c.bias);
    int64_t seconds = -1;
    ASSERT_EQ(c.converts, package::RecordTimeUtc(c.date, c.time, c.bias, &seconds));
    if (c.converts) {
      EXPECT_EQ(c.seconds, seconds);
    }
  }
}

TEST(Descriptor, RoundTripsAndBoundsItsTexts) {
  package::Descriptor d;
  d.payloadOffset = 0x12345;
  d.fileCount = 3;
  d.packageSize = 0x7FFFFFFF;
  d.totalBlocks = 9;
  std::snprintf(d.password, sizeof d.password, "%s", "secret");
  std::snprintf(d.setupCommand, sizeof d.setupCommand, "%s", "setup.exe /q");
  std::snprintf(d.productName, sizeof d.productName, "%s", "Product");
  std::snprintf(d.stripPrefix, sizeof d.stripPrefix, "%s", "src\\");
  unsigned char bytes[package::kDescriptorSize];
  package::EncodeDescriptor(d, bytes);
  EXPECT_EQ(404u, package::GetLE32(bytes));
  EXPECT_EQ(6u, package::GetLE32(bytes + 4));
  EXPECT_EQ(0x12345u, package::GetLE32(bytes + 8));
  // Texts are stored scrambled, never in the clear.
  EXPECT_NE(0, std::memcmp(bytes + package::kOffPassword, "secret", 6));

  package::Descriptor back;
  package::DecodeDescriptor(bytes, &back);
  EXPECT_EQ(d.payloadOffset, back.payloadOffset);
  EXPECT_EQ(d.fileCount, back.fileCount);
  EXPECT_EQ(d.packageSize, back.packageSize);
  EXPECT_EQ(d.totalBlocks, back.totalBlocks);
  EXPECT_STREQ("secret", back.password);
  EXPECT_STREQ("setup.exe /q", back.setupCommand);
  EXPECT_STREQ("Product", back.productName);
  EXPECT_STREQ("src\\", back.stripPrefix);

  // A field without a terminator is cut at its last byte.
  std::memset(bytes + package::kOffPassword, 'A', package::kPasswordField);
  package::ScrambleField(bytes + package::kOffPassword, package::kPasswordField);
  package::DecodeDescriptor(bytes, &back);
  EXPECT_EQ(package::kPasswordField - 1, std::strlen(back.password));
}

}  // namespace

namespace {

// A resource holding a record is judged by its whole size: one byte short
// or any bytes more is damage, so that no reader judges a prefix that
// another reads differently.
TEST(Options, OnlyARecordOfExactlyItsSizeIsSound) {
  package::PackageOptions set;
  set.flags = package::kOptionNoSms;
  unsigned char record[package::kOptionsSize];
  package::EncodeOptions(set, false, record);
  struct Case {
    size_t size;
    package::OptionsState state;
  };
  const Case cases[] = {{31, package::kOptionsDamaged},
                        {32, package::kOptionsSet},
                        {33, package::kOptionsDamaged},
                        {64, package::kOptionsDamaged}};
  for (const Case& c : cases) {
    unsigned char stored[64] = {};
    std::memcpy(stored, record, sizeof record);
    package::PackageOptions read;
    EXPECT_EQ(c.state, package::DecodeOptions(stored, c.size, &read)) << c.size << " bytes";
    EXPECT_EQ(c.state == package::kOptionsSet ? set.flags : 0u, read.flags) << c.size;
  }
}

}  // namespace

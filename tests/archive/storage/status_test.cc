/*
 * Tests ZRStatus, an error code with an optional detail text of its own, and the free SetError,
 * which formats the detail printf-style, stores it with the code and returns that code. ErrorText
 * gives "No errors" for a clear status, the detail when there is one, and a fixed allocation text
 * for an error code without detail. The tests also cover the cut of detail to 128 characters,
 * replacement by a later error, and CopyFrom, which gives the target its own copy of the detail.
 */
#include "archive/storage/status.h"

#include <string>

#include "gtest/gtest.h"

namespace {

// What ErrorText returns for a nonzero code whose detail is null.
const char kNoDetailText[] =
    "Unable to allocate memory for error detail message";

TEST(ZRStatusTest, FreshStatusIsClearAndAllocatesNothing) {
  ZRStatus status;
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(nullptr, status.detail);
  EXPECT_STREQ("No errors", status.ErrorText());
}

TEST(ZRStatusTest, SetErrorFormatsDetailAndReturnsCode) {
  ZRStatus status;
  EXPECT_EQ(ZR_ERR_WRITE,
            SetError(&status, ZR_ERR_WRITE,
                     "Write failure on %s.  result = %d, errno = %d", "a.txt",
                     -1, 28));
  EXPECT_EQ(ZR_ERR_WRITE, status.code);
  EXPECT_STREQ("Write failure on a.txt.  result = -1, errno = 28",
               status.ErrorText());
}

TEST(ZRStatusTest, DetailIsCutToItsFirst128Characters) {
  // 300 also passes the 256-byte work buffer, which cuts first.
  for (size_t length : {127u, 128u, 129u, 200u, 300u}) {
    SCOPED_TRACE(length);
    std::string text;
    // The letters cycle a to z, so a cut at the wrong place changes the compared text, and 127 and
    // 128 show that no shorter text is cut.
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    ZRStatus status;
    SetError(&status, ZR_ERR_OPEN, "%s", text.c_str());
    EXPECT_EQ(ZR_ERR_OPEN, status.code);
    EXPECT_EQ(text.substr(0, 128), status.ErrorText());
  }
}

// The second, shorter detail replaces the longer one entirely, with no tail of the first left
// behind.
TEST(ZRStatusTest, LaterSetErrorReplacesCodeAndDetail) {
  ZRStatus status;
  SetError(&status, ZR_ERR_OPEN, "Open of %s returned errno = %d",
           "a rather longer file name.txt", 2);
  SetError(&status, ZR_ERR_SEEK, "Seek failure on %s.  errno = %d", "b", 22);
  EXPECT_EQ(ZR_ERR_SEEK, status.code);
  EXPECT_STREQ("Seek failure on b.  errno = 22", status.ErrorText());
}

TEST(ZRStatusTest, NullFormatDropsDetail) {
  ZRStatus status;
  SetError(&status, ZR_ERR_READ, "Read failure on %s.  errno = %d", "x", 5);

  EXPECT_EQ(ZR_ERR_CRC, SetError(&status, ZR_ERR_CRC, nullptr));
  EXPECT_EQ(nullptr, status.detail);
  EXPECT_STREQ(kNoDetailText, status.ErrorText());

  // Code 0 with no format brings the status back to the clear text.
  EXPECT_EQ(0, SetError(&status, 0, nullptr));
  EXPECT_STREQ("No errors", status.ErrorText());
}

TEST(ZRStatusTest, CopyFromTakesCodeAndOwnCopyOfDetail) {
  ZRStatus source;
  SetError(&source, ZR_ERR_NO_ENGINE,
           "Attempt to decompress without a decompressor");
  ZRStatus target;
  // CopyFrom returns the target itself.
  EXPECT_EQ(&target, &target.CopyFrom(source));
  EXPECT_EQ(ZR_ERR_NO_ENGINE, target.code);
  // Different pointers mean the target owns its own detail, so the later change to the source
  // leaves the target's text alone.
  EXPECT_NE(source.detail, target.detail);
  EXPECT_STREQ("Attempt to decompress without a decompressor",
               target.ErrorText());

  SetError(&source, ZR_ERR_READ, "changed");
  EXPECT_STREQ("Attempt to decompress without a decompressor",
               target.ErrorText());

  // Copying a status onto itself keeps both its code and its text.
  target.CopyFrom(target);
  EXPECT_EQ(ZR_ERR_NO_ENGINE, target.code);
  EXPECT_STREQ("Attempt to decompress without a decompressor",
               target.ErrorText());
}

TEST(ZRStatusTest, CopyFromStatusWithoutDetailClearsDetailButCopiesCode) {
  ZRStatus target;
  SetError(&target, ZR_ERR_SEEK, "Seek failure on %s.  errno = %d", "z", 9);

  ZRStatus failedWithoutText;
  SetError(&failedWithoutText, ZR_ERR_NO_MEMORY, nullptr);
  target.CopyFrom(failedWithoutText);
  EXPECT_EQ(ZR_ERR_NO_MEMORY, target.code);
  // The old detail is dropped, not kept beside the new code.
  EXPECT_EQ(nullptr, target.detail);
  EXPECT_STREQ(kNoDetailText, target.ErrorText());

  ZRStatus clear;
  target.CopyFrom(clear);
  EXPECT_EQ(0, target.code);
  EXPECT_STREQ("No errors", target.ErrorText());
}

}  // namespace

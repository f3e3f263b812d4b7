// The copy, inflate and deflate engines between in-memory storages, checked
// against zlib itself as the reference coder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "archive/engines/copy_engine.h"
#include "archive/engines/deflate_engine.h"
#include "archive/engines/inflate_engine.h"
#include "archive/storage/memory_storage.h"

namespace {

// Raw deflate data (no zlib header) made by zlib.
std::string ZlibDeflate(const std::string& data, int level = 6) {
  z_stream s;
  std::memset(&s, 0, sizeof s);
  // Window bits of -15 select raw deflate with a 32 KiB window and no header or trailer, the form
  // the engines read and write; memLevel 8 is zlib's default.
  EXPECT_EQ(Z_OK, deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY));
  // deflateBound is the worst case for compressing the whole input in one Z_FINISH call, so with
  // 16 bytes of slack the single deflate call below is expected to end the stream.
  std::string out(deflateBound(&s, data.size()) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  // One call must reach Z_STREAM_END because the buffer holds the whole result; the resize then
  // drops the unused tail.
  EXPECT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::string ZlibInflate(const std::string& data) {
  z_stream s;
  std::memset(&s, 0, sizeof s);
  EXPECT_EQ(Z_OK, inflateInit2(&s, -15));
  std::string out;
  char chunk[4096];
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  int rc;
  // Inflate 4096 bytes at a time while zlib answers Z_OK; Z_STREAM_END passes the check below, and
  // any other code, such as one from truncated or damaged input, fails it.
  do {
    s.next_out = reinterpret_cast<Bytef*>(chunk);
    s.avail_out = sizeof chunk;
    rc = inflate(&s, Z_NO_FLUSH);
    // Only the bytes produced in this round are kept: the chunk size minus what is left in
    // avail_out.
    out.append(chunk, sizeof chunk - s.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(Z_STREAM_END, rc);
  inflateEnd(&s);
  return out;
}

// crc32 seeded with 0 gives the finished CRC-32; the storages and engines keep the running
// register, so the tests compare them with its complement, and an untouched register equals
// ~Crc("") == 0xFFFFFFFF.
uint32_t Crc(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string Mixed(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  // Half random, half repetitive, so that deflate has work of both kinds.
  for (size_t i = 0; i < size; ++i) {
    // Bytes 0-999 are random, 1000-1999 cycle through 'a' to 'g', and the bands alternate every
    // 1000 bytes; the fixed seed makes each input reproducible.
    s[i] = (i / 1000) % 2 == 0 ? static_cast<char>(rng()) : static_cast<char>('a' + i % 7);
  }
  return s;
}

TEST(EngineClone, EachPrototypeAnswersItsCodes) {
  struct Case {
    int32_t code;
    int32_t copyGives;     // type code of the engine made, -2 for null
    int32_t inflateGives;
    int32_t option;        // deflateOption of an inflate engine made
  };
  // With -1 each prototype makes its own kind, and with 0 both make a type-0 engine. Codes 108 to
  // 111 make inflate engines whose deflateOption is the code minus 108, so 110 gives 2. Every
  // other code listed gives null, from the copy prototype for everything but -1 and 0.
  const Case cases[] = {
      {-1, 0, 108, 0},    {0, 0, 0, 0},       {100, -2, 0, 0},   {108, -2, 108, 0},
      {109, -2, 108, 1},  {110, -2, 108, 2},  {111, -2, 108, 3}, {99, -2, -2, 0},
      {101, -2, -2, 0},   {112, -2, -2, 0},   {65535, -2, -2, 0}, {65636, -2, -2, 0},
  };
  ZRCopyEngine copy;
  ZRInflateEngine inflate;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::unique_ptr<ZRDecompressor> a(copy.Clone(c.code));
    std::unique_ptr<ZRDecompressor> b(inflate.Clone(c.code));
    // A null result is mapped to -2 so that it compares like any type code.
    EXPECT_EQ(c.copyGives, a ? a->typeCode : -2);
    EXPECT_EQ(c.inflateGives, b ? b->typeCode : -2);
    if (b && b->typeCode == 108) {
      // The cast is only reached when the type code is 108, the inflate kind.
      EXPECT_EQ(c.option, static_cast<ZRInflateEngine*>(b.get())->deflateOption);
      EXPECT_STREQ("Inflate", b->name);
    }
  }
  EXPECT_STREQ("Binary copy", copy.name);
}

TEST(CopyEngine, CopiesExactlyTheLengthAndStartsTheOutputCrc) {
  MemoryStorage in("0123456789"), out;
  ZRCopyEngine engine;
  // The arguments are the compressed length, then the expected size; 4 and 4 copy the first four
  // of the ten bytes.
  EXPECT_EQ(0, engine.Decompress(in, out, 4, 4));
  EXPECT_EQ("0123", out.data);
  EXPECT_EQ(~Crc("0123"), out.crc);

  // Length 0: nothing, and the register is still all ones.
  MemoryStorage in2("abc"), out2;
  // An expected size of -1 skips the size check; with a length of 0 nothing is read or written.
  EXPECT_EQ(0, engine.Decompress(in2, out2, 0, -1));
  EXPECT_EQ("", out2.data);
  EXPECT_EQ(0xFFFFFFFFu, out2.crc);

  // -1: up to the input's end.
  MemoryStorage in3(std::string(9000, 'q')), out3;
  // A length of -1 copies until the input runs out, here all 9000 bytes.
  EXPECT_EQ(0, engine.Decompress(in3, out3, -1, -1));
  EXPECT_EQ(std::string(9000, 'q'), out3.data);
}

TEST(CopyEngine, LengthsThatDoNotAddUpFail) {
  struct Case {
    const char* what;
    int32_t compressedLength;
    int32_t expectedSize;
    size_t written;  // bytes that reach the output
  };
  // In the first row 20 bytes are declared but only 10 exist, and all 10 are written before the
  // failure. The second stops at the expected 4 although 10 are declared. The third copies 4 bytes
  // against 10 expected. A length of -5 is rejected before anything is written.
  const Case cases[] = {
      {"input ends early", 20, -1, 10},
      {"more data than declared", 10, 4, 4},
      {"fewer bytes than declared", 4, 10, 4},
      {"negative length other than -1", -5, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStorage in("0123456789"), out;
    ZRCopyEngine engine;
    EXPECT_EQ(ZR_ERR_BAD_ARCHIVE, engine.Decompress(in, out, c.compressedLength, c.expectedSize));
    EXPECT_EQ(c.written, out.data.size());
    // The failure is kept in the engine's status as well as being returned.
    EXPECT_EQ(ZR_ERR_BAD_ARCHIVE, engine.status.code);
  }
}

TEST(CopyEngine, StorageFailuresDecideTheResultInputFirst) {
  MemoryStorage in(std::string(10000, 'x')), out;
  // Both storages are set to fail, yet the expected result is the read error, so the input's
  // failure decides the outcome.
  in.failReadAt = 4096;
  out.failWriteAfter = 100;
  ZRCopyEngine engine;
  EXPECT_EQ(ZR_ERR_READ, engine.Decompress(in, out, 10000, 10000));
  // The status text names the memory storage and carries the errno value that its failed read
  // reports.
  EXPECT_STREQ("Read failure on memory.  errno = 5", engine.status.ErrorText());

  // An input already failed: nothing is read, written or started.
  MemoryStorage failed("abc"), out2;
  // An input whose status already holds an error makes Decompress return that code unchanged.
  SetError(&failed.status, ZR_ERR_OPEN, "gone");
  ZRCopyEngine engine2;
  EXPECT_EQ(ZR_ERR_OPEN, engine2.Decompress(failed, out2, 3, 3));
  // crcActive 0 shows that the output's CRC register was never started.
  EXPECT_EQ(0, out2.crcActive);
  EXPECT_EQ("", out2.data);
}

TEST(InflateEngine, DecodesZlibDataOfEverySizeAndSlicing) {
  // Small storage buffers make the decoder meet slices that yield no output
  // and output that spans many flushes.
  const size_t sizes[] = {0, 1, 4095, 4096, 4097, 70000};
  const int32_t bufferSizes[] = {4096, 7, 1};
  for (size_t size : sizes) {
    std::string data = Mixed(size, static_cast<unsigned>(size));
    std::string packed = ZlibDeflate(data);
    for (int32_t bufferSize : bufferSizes) {
      // Decoding 70000 bytes one byte at a time is skipped, so 1-byte buffers are only used for
      // inputs of at most 5000 bytes.
      if (bufferSize == 1 && size > 5000) continue;  // a window pump per byte is slow on Windows
      SCOPED_TRACE(testing::Message() << size << " bytes, buffers of " << bufferSize);
      MemoryStorage in(packed, bufferSize), out(std::string(), bufferSize);
      ZRInflateEngine engine;
      ASSERT_EQ(0, engine.Decompress(in, out, static_cast<int32_t>(packed.size()),
                                     static_cast<int32_t>(size)));
      EXPECT_EQ(data, out.data);
      EXPECT_EQ(~Crc(data), out.crc);
      // bytesOut counts decompressed bytes, not compressed ones.
      EXPECT_EQ(static_cast<int32_t>(size), engine.bytesOut);
    }
  }
}

TEST(InflateEngine, StopsAtTheDeclaredLengthAndTheStreamEnd) {
  std::string data = Mixed(5000, 3);
  std::string packed = ZlibDeflate(data);
  // The next member's bytes follow the stream; they are not handed over.
  MemoryStorage in(packed + "PK\3\4 next member", 64), out;
  ZRInflateEngine engine;
  // The declared length ends the input exactly where the deflate stream ends, so the trailing
  // bytes of the next member are never decoded or written.
  EXPECT_EQ(0, engine.Decompress(in, out, static_cast<int32_t>(packed.size()), -1));
  EXPECT_EQ(data, out.data);
  // -1: until the stream ends.
  MemoryStorage in2(packed), out2;
  // The same engine object is used a second time; with -1 it stops at the stream's own end marker.
  EXPECT_EQ(0, engine.Decompress(in2, out2, -1, -1));
  EXPECT_EQ(data, out2.data);
}

TEST(InflateEngine, DamagedOrOversizedDataFailWithinBounds) {
  std::string data = Mixed(20000, 5);
  std::string packed = ZlibDeflate(data);
  std::string corrupt = packed;
  corrupt[0] = static_cast<char>(0xFF);  // block type 3: reserved
  // At level 9 the 20 MiB of zeros pack into a small stream, while the expected size is only 1000.
  std::string bomb = ZlibDeflate(std::string(20u << 20, '\0'), 9);  // 20 MiB of zeros
  struct Case {
    const char* what;
    std::string input;
    int32_t compressedLength;
    int32_t expectedSize;
    int32_t code;
    size_t maxOutput;
  };
  // maxOutput bounds what each case may write before it fails. For the bomb it is the declared
  // 1000 bytes, so the engine must stop at the expected size rather than decode the whole stream.
  // A negative length other than -1 must write nothing.
  const Case cases[] = {
      {"stream cut short", packed.substr(0, packed.size() / 2), -1, -1, ZR_ERR_BAD_ARCHIVE, 20000},
      {"length cuts the stream", packed, static_cast<int32_t>(packed.size() / 2), -1,
       ZR_ERR_BAD_ARCHIVE, 20000},
      {"corrupt block", corrupt, static_cast<int32_t>(corrupt.size()), -1, ZR_ERR_BAD_ARCHIVE,
       20000},
      {"fewer bytes than declared", packed, static_cast<int32_t>(packed.size()), 30000,
       ZR_ERR_BAD_ARCHIVE, 20000},
      {"inflate bomb", bomb, static_cast<int32_t>(bomb.size()), 1000, ZR_ERR_BAD_ARCHIVE, 1000},
      {"negative length other than -1", packed, -7, -1, ZR_ERR_BAD_ARCHIVE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStorage in(c.input), out;
    ZRInflateEngine engine;
    EXPECT_EQ(c.code, engine.Decompress(in, out, c.compressedLength, c.expectedSize));
    EXPECT_LE(out.data.size(), c.maxOutput);
  }
}

TEST(InflateEngine, WriteFailureIsReturned) {
  std::string data = Mixed(20000, 9);
  std::string packed = ZlibDeflate(data);
  MemoryStorage in(packed), out;
  // The output fails after 5000 of the 20000 decompressed bytes.
  out.failWriteAfter = 5000;
  ZRInflateEngine engine;
  EXPECT_EQ(ZR_ERR_WRITE, engine.Decompress(in, out, -1, -1));
  EXPECT_EQ(ZR_ERR_WRITE, engine.status.code);
}

TEST(DeflateEngine, OutputInflatesWithZlibAtEveryLevel) {
  std::string data = Mixed(50000, 11);
  for (int level = 0; level <= 9; ++level) {
    SCOPED_TRACE(level);
    // The odd input buffer size of 333 makes reads that do not line up with deflate's blocks.
    MemoryStorage in(data, 333), out;
    // The output is opened before Compress, so the four header bytes are already pending when the
    // encoder starts.
    ASSERT_EQ(0, out.Create(-1));
    out.WriteBytes("head", 4);  // the encoder appends to pending output
    ZRDeflateEngine engine(level);
    ASSERT_EQ(0, engine.Compress(in, out));
    out.Close();
    ASSERT_EQ("head", out.data.substr(0, 4));
    // Only the bytes after the four-byte header are fed to zlib.
    EXPECT_EQ(data, ZlibInflate(out.data.substr(4)));
    EXPECT_EQ(~Crc(data), engine.inputCrc);
    EXPECT_EQ(50000, engine.bytesIn);
    // bytesOut counts the compressed bytes alone, without the header written by the test.
    EXPECT_EQ(static_cast<int32_t>(out.data.size() - 4), engine.bytesOut);
  }
}

TEST(DeflateEngine, CloneKeepsTheLevelAndMapsTheZipOptions) {
  ZRDeflateEngine prototype(4);
  struct Case {
    int32_t code;
    int level;  // -1: null
    int flags;
  };
  // Codes -1 and 108 keep the prototype's level 4 and flags 0. Code 109 gives level 9 with flags
  // 2, while 110 and 111 give level 1 with flags 4. Codes 100 and 99 give null, and every engine
  // made has type 108.
  const Case cases[] = {{-1, 4, 0}, {108, 4, 0}, {109, 9, 2}, {110, 1, 4},
                        {111, 1, 4}, {100, -1, 0}, {99, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::unique_ptr<ZRCompressor> made(prototype.Clone(c.code));
    ASSERT_EQ(c.level >= 0, made != nullptr);
    if (made) {
      EXPECT_EQ(c.level, made->level);
      EXPECT_EQ(c.flags, made->OptionFlags());
      EXPECT_EQ(108, made->typeCode);
    }
  }
}

}  // namespace

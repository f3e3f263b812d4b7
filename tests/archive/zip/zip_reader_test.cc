// The ZIP directory reader over archives written byte by byte, sound and
// hostile.
#include "archive/zip/zip_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/engines/inflate_engine.h"
#include "archive/storage/memory_storage.h"
#include "archive/zip/entry.h"
#include "archive/zip/zip_fixture.h"
#include "support/test_dir.h"

namespace {

using zipfixture::Build;
using zipfixture::Member;

// Records, in order, every operation code the archive reports through this monitor, so a test can
// check that a directory read announces its start and its end and nothing else.
class OperationLog : public ZRMonitor {
 public:
  OperationLog() : ZRMonitor(ZR_MONITOR_OBJECT) {}
  void ArchiveOperation(int code, ZRArchive*, ZREntry*) override { codes.push_back(code); }
  std::vector<int> codes;
};

// Holds one archive read from memory. Members are built in declaration order, so storage exists
// before archive is given its address, and log exists before list is given its address; keep that
// order if the fields are moved.
struct Reading {
  explicit Reading(std::string bytes)
      : storage(std::move(bytes)), archive(&storage), list(&log, ZRZipArchive::DefaultToolkit()) {}
  // Returns ReadDirectory's result, 0 on success or a ZR_ERR_ code; the entries are added to list.
  int Read() { return archive.ReadDirectory(list); }
  std::vector<ZREntry*> Entries() const {
    std::vector<ZREntry*> all;
    // Walks the entry chain from its head until GetNextEntry gives null.
    for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry()) all.push_back(e);
    return all;
  }
  MemoryStorage storage;
  ZRZipArchive archive;
  OperationLog log;
  ZREntryList list;
};

// Overwrites two bytes of a built image in place, low byte first as the fixture writes them;
// Set16(s, at, 9) stores 0x09 then 0x00. The bytes at at and at + 1 must already exist.
void Set16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Writes a 32-bit value as two 16-bit halves, the low half at at and the high half at at + 2.
void Set32(std::string& s, size_t at, uint32_t v) {
  Set16(s, at, v & 0xFFFF);
  Set16(s, at + 2, v >> 16);
}

TEST(ZipReader, ReadsEveryFieldOfAHandMadeArchive) {
  Member stored;
  stored.name = "a.txt";
  stored.contents = "hello";
  stored.external = 0x21;  // read-only, archive
  stored.comment = "first";
  Member deflated;
  deflated.name = "dir/b.bin";
  deflated.contents = std::string(3000, 'b');
  deflated.method = 8;
  deflated.flags = 2;         // deflate option 1, maximum
  deflated.time = 0x7D1D;     // 15:40:58
  deflated.date = 0x3A6C;     // 2009-03-12
  deflated.external = 0x16;   // system, hidden, directory
  deflated.centralExtra = "xx-central-extra";
  Member other;
  other.name = "c.bz2";
  other.contents = "?";
  other.method = 12;
  // Laid out as the stored member at offset 0, then the deflated one, then the method-12 one, then
  // three central records and the end record with its comment.
  zipfixture::Image image = Build({stored, deflated, other}, "archive comment");

  Reading r(image.bytes);
  ASSERT_EQ(0, r.Read());
  EXPECT_EQ((std::vector<int>{ZR_OP_READ_DIRECTORY, ZR_OP_READ_DIRECTORY_DONE}), r.log.codes);
  EXPECT_STREQ("archive comment", r.archive.comment.Get());
  EXPECT_EQ(static_cast<int32_t>(image.endOffset), r.archive.endRecordOffset);
  EXPECT_EQ(static_cast<int32_t>(image.directoryOffset), r.archive.directoryOffset);
  EXPECT_EQ(3, r.archive.totalEntries);
  EXPECT_EQ(0, r.storage.buffer == nullptr ? 0 : 1);  // closed again

  std::vector<ZREntry*> e = r.Entries();
  ASSERT_EQ(3u, e.size());
  EXPECT_STREQ("a.txt", e[0]->storage->name.Get());
  EXPECT_EQ(5, e[0]->storage->size);
  EXPECT_EQ(5, e[0]->compressedSize);
  // The reader keeps the CRC bitwise inverted: the expected value is the complement of zlib's
  // CRC-32 of the contents.
  EXPECT_EQ(~zipfixture::Crc32("hello"), e[0]->crc);
  EXPECT_EQ(0, e[0]->offset);
  EXPECT_STREQ("first", e[0]->comment);
  EXPECT_EQ(ZR_ENGINE_COPY, e[0]->decompressor->typeCode);
  EXPECT_EQ(nullptr, e[0]->compressor);
  // Date 0x2821 decodes as year 1980 + (0x2821 >> 9) = 1980 + 20, month (0x2821 >> 5) & 15 = 1 and
  // day 0x2821 & 31 = 1; time 0x6000 gives hour 0x6000 >> 11 = 12 and minute 0.
  EXPECT_EQ(2000, e[0]->storage->timeDate.year);
  EXPECT_EQ(1, e[0]->storage->timeDate.month);
  EXPECT_EQ(1, e[0]->storage->timeDate.day);
  EXPECT_EQ(12, e[0]->storage->timeDate.hour);
  EXPECT_EQ(0, e[0]->storage->timeDate.minute);
  // External attributes 0x21 set MS-DOS bits 0 and 5, which come back as the read-only and archive
  // bits of the packed attribute set.
  EXPECT_EQ((1u << ZR_ATTR_READ_ONLY) | (1u << ZR_ATTR_ARCHIVE),
            e[0]->storage->attributes.Packed());

  EXPECT_STREQ("dir/b.bin", e[1]->storage->name.Get());
  EXPECT_EQ(3000, e[1]->storage->size);
  EXPECT_EQ(static_cast<int32_t>(image.localOffsets[1]), e[1]->offset);
  ASSERT_EQ(ZR_ENGINE_DEFLATE, e[1]->decompressor->typeCode);
  // Flags 2 puts 1 in bits 1 and 2, the deflate option field: (2 >> 1) & 3 = 1.
  EXPECT_EQ(1, static_cast<ZRInflateEngine*>(e[1]->decompressor)->deflateOption);
  // 0x3A6C gives year 1980 + 29 = 2009, month 3, day 12; 0x7D1D gives hour 15, minute (0x7D1D >>
  // 5) & 63 = 40 and second (0x7D1D & 31) * 2 = 58.
  EXPECT_EQ(2009, e[1]->storage->timeDate.year);
  EXPECT_EQ(3, e[1]->storage->timeDate.month);
  EXPECT_EQ(12, e[1]->storage->timeDate.day);
  EXPECT_EQ(15, e[1]->storage->timeDate.hour);
  EXPECT_EQ(40, e[1]->storage->timeDate.minute);
  EXPECT_EQ(58, e[1]->storage->timeDate.second);
  EXPECT_EQ((1u << ZR_ATTR_SYSTEM) | (1u << ZR_ATTR_HIDDEN) | (1u << ZR_ATTR_DIRECTORY),
            e[1]->storage->attributes.Packed());
  EXPECT_STREQ("", e[1]->comment);

  EXPECT_EQ(nullptr, e[2]->decompressor);  // method 12: no engine, no error yet

  // Reading again appends every member once more.
  ASSERT_EQ(0, r.Read());
  // Three entries from the first read plus three from the second.
  EXPECT_EQ(6u, r.Entries().size());
}

TEST(ZipReader, CompressionCodesAreFormedWithoutWrapping) {
  struct Case {
    uint16_t flags, method;
    int32_t code;
  };
  // Codes are 100 + method, except that deflate gets 108 plus the option bits (flags >> 1) & 3,
  // and any member with flags bit 0 set gets 99. Method 0xFFFF gives 100 + 65535 = 65635, kept in
  // 32 bits rather than wrapped to 16. Methods 9 to 11 would land on deflate's 109 to 111, so they
  // are moved up by 0x10000.
  const Case cases[] = {
      {0, 0, 100},      {0, 8, 108},          {2, 8, 109},          {6, 8, 111},
      {1, 8, 99},       {1, 0, 99},           {0, 12, 112},         {4, 0, 100},
      {0, 0xFF9B, 65535}, {0, 0xFF9C, 65536}, {0, 0xFFFF, 65635},
      // Deflate64 (9) and methods 10 and 11 must not reach deflate's codes.
      {0, 9, 0x10000 + 109}, {6, 9, 0x10000 + 109}, {0, 10, 0x10000 + 110},
      {0, 11, 0x10000 + 111},
  };
  ZRToolkit toolkit = ZRZipArchive::DefaultToolkit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    int32_t code = ZRZipArchive::CompressionCode(c.flags, c.method);
    EXPECT_EQ(c.code, code);
    // Only unencrypted stored or deflated codes yield an engine; the test deletes each one it
    // gets.
    ZRDecompressor* engine = toolkit.CreateDecompressor(code);
    bool decodable = (c.flags & 1) == 0 && (c.method == 0 || c.method == 8);
    EXPECT_EQ(decodable, engine != nullptr);
    delete engine;
    // MethodOfCode undoes CompressionCode and gives -1 for the encrypted code 99, from which the
    // method cannot be recovered.
    EXPECT_EQ((c.flags & 1) != 0 ? -1 : c.method, ZRZipArchive::MethodOfCode(code));
  }
}

TEST(ZipReader, OnlyDeflateReachesDeflatesCodes) {
  // Every method with every option bit pattern: a code of its own, which
  // gives its method back; deflate's codes 108..111 for method 8 alone.
  std::vector<int32_t> owner(0x10000 + 200, -1);
  // The counter is 32 bits wide so that the loop can pass 0xFFFF and stop; a 16-bit counter would
  // wrap to 0 and never end. The table has room for the largest code, 0x10000 + 111.
  for (uint32_t method = 0; method <= 0xFFFF; ++method) {
    // Flags 0, 2, 4 and 6 are each deflate option pattern with the encryption bit clear.
    for (uint16_t flags = 0; flags <= 6; flags += 2) {
      int32_t code = ZRZipArchive::CompressionCode(flags, static_cast<uint16_t>(method));
      ASSERT_GE(code, ZR_CODE_STORED);
      ASSERT_LT(code, static_cast<int32_t>(owner.size()));
      ASSERT_EQ(method == 8, code >= ZR_CODE_DEFLATED && code <= ZR_CODE_DEFLATED + 3) << method;
      // A code seen before must belong to the same method, so no two methods share a code.
      ASSERT_TRUE(owner[code] == -1 || owner[code] == static_cast<int32_t>(method)) << method;
      owner[code] = static_cast<int32_t>(method);
      ASSERT_EQ(static_cast<int32_t>(method), ZRZipArchive::MethodOfCode(code));
    }
  }
  EXPECT_EQ(-1, ZRZipArchive::MethodOfCode(ZR_CODE_ENCRYPTED));
}

TEST(ZipReader, ADeflate64MemberIsNotInflated) {
  // Method 9 holding data that plain inflate would decode: read, it gets no
  // decompressor, and extraction refuses it instead of decoding it.
  Member odd = zipfixture::Make("odd.bin", "not deflate64 at all", 8);
  odd.flags = 2;
  Member deflated = zipfixture::Make("plain.bin", "deflated", 8);
  zipfixture::Image image = Build({odd, deflated});
  std::string bytes = image.bytes;
  // The method sits 8 bytes into a local header, after the signature, version and flags.
  Set16(bytes, image.localOffsets[0] + 8, 9);
  // In a central record it sits at 10, after the signature, both versions and the flags.
  Set16(bytes, image.centralOffsets[0] + 10, 9);
  Reading r(bytes);
  ASSERT_EQ(0, r.Read()) << r.archive.status.ErrorText();
  std::vector<ZREntry*> e = r.Entries();
  ASSERT_EQ(2u, e.size());
  EXPECT_EQ(nullptr, e[0]->decompressor);
  EXPECT_EQ(9, ZRZipArchive::MethodOfCode(e[0]->compressionCode));
  ASSERT_NE(nullptr, e[1]->decompressor);
  EXPECT_EQ(ZR_ENGINE_DEFLATE, e[1]->decompressor->typeCode);
  EXPECT_EQ(8, ZRZipArchive::MethodOfCode(e[1]->compressionCode));
}

TEST(ZipReader, EndRecordSearch) {
  std::string empty = zipfixture::EndRecord(0, 0, 0, "");
  // Junk bytes followed by an empty-directory end record whose comment has the given length; the
  // record is 22 bytes plus the comment.
  auto withComment = [&](size_t junk, size_t commentLength) {
    return std::string(junk, 'j') + zipfixture::EndRecord(0, 0, 0, std::string(commentLength, 'c'));
  };
  // A signature at 432 whose comment would run past the end: refused. Its
  // bytes stay in the window buffer while the short window [0,88) is read;
  // a search that compared them again would report a record at 88.
  std::string staleBait = std::string(600, 'j');
  staleBait.replace(432, 4, "PK\5\6");
  // Offset 452 is the comment length field, 20 bytes into the record at 432; 0xFFFF bytes cannot
  // fit in the 146 bytes that follow the record.
  Set16(staleBait, 452, 0xFFFF);
  // A fake end record inside the comment of the real one.
  zipfixture::Image real = Build({zipfixture::Make("a", "aaa")}, "comment " +
                                                           zipfixture::EndRecord(9, 0, 0, "") +
                                                           " more comment");
  struct Case {
    const char* what;
    std::string bytes;
    int code;
    int32_t offset;
  };
  // withComment(86, 492) is 86 + 22 + 492 = 600 bytes with the record at 86, across the window
  // edge at 88; withComment(342, 236) puts it at 342, across 344. The fake record in the comment
  // claims 9 entries, yet the real record's offset must be reported.
  const Case cases[] = {
      {"empty file", "", ZR_ERR_BAD_ARCHIVE, -1},
      {"three bytes", "PK\5", ZR_ERR_BAD_ARCHIVE, -1},
      {"end record alone", empty, 0, 0},
      {"record cut by one byte", empty.substr(0, 21), ZR_ERR_BAD_ARCHIVE, -1},
      // 600 bytes are read as windows [344,600), [88,344), [0,88).
      {"straddles the last, short window", withComment(86, 492), 0, 86},
      {"straddles two full windows", withComment(342, 236), 0, 342},
      {"only stale bytes match", staleBait, ZR_ERR_BAD_ARCHIVE, -1},
      {"largest comment", withComment(0, 65535), 0, 0},
      {"trailing bytes after the record", empty + "trailer", 0, 0},
      {"further back than 66000 bytes", empty + std::string(66000, 't'), ZR_ERR_BAD_ARCHIVE, -1},
      {"fake record in the comment", real.bytes, 0, static_cast<int32_t>(real.endOffset)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reading r(c.bytes);
    EXPECT_EQ(c.code, r.Read());
    // endRecordOffset stays -1 whenever no record is accepted.
    EXPECT_EQ(c.offset, r.archive.endRecordOffset);
    if (c.code != 0) {
      // The storage's name, "memory", ends the message.
      EXPECT_EQ("Can't locate end of central directory in ZIP file memory",
                std::string(r.archive.status.ErrorText()));
    }
  }
  // The archive with the fake record yields one entry, the count in the real record, not 9.
  Reading r(real.bytes);
  ASSERT_EQ(0, r.Read());
  EXPECT_EQ(1u, r.Entries().size());
}

TEST(ZipReader, SixteenBitLengthsAreUnsigned) {
  Member m;
  // 0x8000 and 0xFFFF have the top bit set, so read as signed 16-bit values they would be
  // negative; these names, comments and the extra field check that the lengths are taken as
  // unsigned.
  m.name = std::string(0x8000, 'n');
  m.contents = "x";
  m.comment = std::string(0xFFFF, 'c');
  Member m2;
  m2.name = std::string(0xFFFF, 'm');
  m2.contents = "y";
  m2.centralExtra = std::string(0x9000, 'e');
  std::string comment(0xFFFF, 'a');
  Reading r(Build({m, m2}, comment).bytes);
  ASSERT_EQ(0, r.Read());
  std::vector<ZREntry*> e = r.Entries();
  ASSERT_EQ(2u, e.size());
  EXPECT_EQ(m.name, e[0]->storage->name.Get());
  EXPECT_EQ(m.comment, e[0]->comment);
  EXPECT_EQ(m2.name, e[1]->storage->name.Get());
  EXPECT_EQ(comment, r.archive.comment.Get());
}

TEST(ZipReader, HostileDirectoriesAreRefused) {
  Member a = zipfixture::Make("a.txt", "aaaa");
  Member b = zipfixture::Make("b.txt", "bbbbbbbb");
  zipfixture::Image image = Build({a, b});
  const size_t end = image.endOffset;
  const size_t second = image.centralOffsets[1];
  struct Case {
    const char* what;
    size_t at;        // field to overwrite
    int width;        // 2 or 4 bytes
    uint32_t value;
    size_t entries;   // entries that stay in the list
  };
  // End record fields lie at end + 4 (disk), + 8 and + 10 (record counts), + 12 (directory size)
  // and + 16 (directory offset); in a central record the compressed size is at 20, the
  // uncompressed size at 24, the name length at 28, the comment length at 32 and the local header
  // offset at 42. The entries column counts the records taken before the damaged one.
  const Case cases[] = {
      {"directory offset past the end", end + 16, 4, 100000, 0},
      {"directory offset negative", end + 16, 4, 0x80000000u, 0},
      {"directory offset of a ZIP64 archive", end + 16, 4, 0xFFFFFFFFu, 0},
      {"directory size negative", end + 12, 4, 0xFFFFFFF0u, 0},
      {"directory larger than the file", end + 12, 4, 5000, 0},
      {"more records than the directory holds", end + 10, 2, 1000, 0},
      {"more records than present", end + 10, 2, 3, 0},
      {"another disk", end + 4, 2, 1, 0},
      {"record signature broken", second + 2, 2, 0x0403, 1},
      {"member offset negative", second + 42, 4, 0xFFFFFFFEu, 1},
      {"member offset past the directory", second + 42, 4, 5000, 1},
      {"both members at one header: data extracted twice", second + 42, 4, 0, 2},
      {"second header inside the first member's data", second + 42, 4, 34, 2},
      {"compressed size negative", second + 20, 4, 0x80000000u, 1},
      {"compressed size past the directory", second + 20, 4, 1000000, 1},
      {"uncompressed size negative", second + 24, 4, 0xFFFFFFFFu, 1},
      {"name runs past the directory", second + 28, 2, 0xFFFF, 1},
      {"comment runs past the directory", second + 32, 2, 0x8000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = image.bytes;
    if (c.width == 2) {
      Set16(bytes, c.at, c.value);
      // Both counts get the same value, so the case tests the count itself and not a mismatch
      // between the on-disk and total counts.
      if (c.at == end + 10) Set16(bytes, end + 8, c.value);  // both counts
    } else {
      Set32(bytes, c.at, c.value);
    }
    Reading r(bytes);
    EXPECT_EQ(ZR_ERR_BAD_ARCHIVE, r.Read());
    EXPECT_EQ(c.entries, r.Entries().size());
    // Extraction then refuses with the reader's code, and writes nothing
    // of the entries read before the damage.
    TestDir dir(true);
    // Extract returns the reader's error, so even entries taken before the damage are not written.
    EXPECT_EQ(ZR_ERR_BAD_ARCHIVE, r.archive.Extract(r.list));
    EXPECT_FALSE(dir.Exists("a.txt"));
  }
}

TEST(ZipReader, StorageFailuresAreCopied) {
  zipfixture::Image image = Build({zipfixture::Make("a.txt", std::string(9000, 'a'))});
  Reading r(image.bytes);
  // A 16-byte buffer splits the work into many small reads, and the failure offset falls 20 bytes
  // into the central record, so it hits while the directory is read.
  r.storage.bufferSize = 16;
  r.storage.failReadAt = static_cast<int32_t>(image.directoryOffset + 20);
  EXPECT_EQ(ZR_ERR_READ, r.Read());
  // The storage's message, with its name and errno, becomes the archive's error text.
  EXPECT_STREQ("Read failure on memory.  errno = 5", r.archive.status.ErrorText());

  // The named file does not exist, so both ReadDirectory and Extract report ZR_ERR_OPEN.
  ZRZipArchive missing("no such file.zip");
  ZREntryList list;
  EXPECT_EQ(ZR_ERR_OPEN, missing.ReadDirectory(list));
  EXPECT_EQ(ZR_ERR_OPEN, missing.Extract(list));
}

}  // namespace

// ZIP archives written byte by byte for the reader and extraction tests.
// Each record is assembled field by field in the order of the format, so a
// test can change any one field and see what the library does with it.
#ifndef VSFX_TESTS_ARCHIVE_ZIP_ZIP_FIXTURE_H_
#define VSFX_TESTS_ARCHIVE_ZIP_ZIP_FIXTURE_H_

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zipfixture {

inline void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

inline uint32_t Crc32(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw deflate data as zlib makes them.
inline std::string Deflate(const std::string& data, int level = 6) {
  z_stream s;
  std::memset(&s, 0, sizeof s);
  deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, data.size()) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// One member. The fields with "true value" defaults are computed from
// `contents` unless a test sets them to lie.
struct Member {
  std::string name;
  std::string contents;
  uint16_t method = 0;           // 0 stored, 8 deflated; others are stored as is
  uint16_t flags = 0;
  uint16_t time = 0x6000;        // 12:00:00
  uint16_t date = 0x2821;        // 2000-01-01
  uint32_t external = 0x20;      // MS-DOS attributes: archive
  std::string comment;
  std::string centralExtra;
  std::string localExtra;
  int64_t crc = -1;              // -1: true value
  int64_t compressedSize = -1;   // -1: true value
  int64_t size = -1;             // -1: true value
  int64_t offset = -1;           // -1: true value
  int64_t nameLength = -1;       // -1: true value (central record only)
  std::string data;              // filled by Build: the bytes stored
};

inline Member Make(std::string name, std::string contents, uint16_t method = 0) {
  Member m;
  m.name = std::move(name);
  m.contents = std::move(contents);
  m.method = method;
  return m;
}

struct Image {
  std::string bytes;
  std::vector<size_t> localOffsets;
  std::vector<size_t> centralOffsets;
  size_t directoryOffset = 0;
  size_t endOffset = 0;
};

inline uint32_t Or(int64_t value, uint32_t truth) {
  return value < 0 ? truth : static_cast<uint32_t>(value);
}

inline std::string LocalHeader(const Member& m) {
  std::string s = "PK\3\4";                        // signature
  Put16(s, 20);                                     // version needed to extract
  Put16(s, m.flags);                                // general purpose flags
  Put16(s, m.method);                               // compression method
  Put16(s, m.time);                                 // MS-DOS time
  Put16(s, m.date);                                 // MS-DOS date
  Put32(s, Or(m.crc, Crc32(m.contents)));           // CRC-32
  Put32(s, Or(m.compressedSize, static_cast<uint32_t>(m.data.size())));  // compressed size
  Put32(s, Or(m.size, static_cast<uint32_t>(m.contents.size())));       // uncompressed size
  Put16(s, static_cast<uint32_t>(m.name.size()));   // name length
  Put16(s, static_cast<uint32_t>(m.localExtra.size()));  // extra field length
  s += m.name;                                      // name
  s += m.localExtra;                                // extra field
  return s;
}

inline std::string CentralRecord(const Member& m, size_t localOffset) {
  std::string s = "PK\1\2";                         // signature
  Put16(s, 20);                                     // version made by
  Put16(s, 20);                                     // version needed to extract
  Put16(s, m.flags);                                // general purpose flags
  Put16(s, m.method);                               // compression method
  Put16(s, m.time);                                 // MS-DOS time
  Put16(s, m.date);                                 // MS-DOS date
  Put32(s, Or(m.crc, Crc32(m.contents)));           // CRC-32
  Put32(s, Or(m.compressedSize, static_cast<uint32_t>(m.data.size())));  // compressed size
  Put32(s, Or(m.size, static_cast<uint32_t>(m.contents.size())));       // uncompressed size
  Put16(s, Or(m.nameLength, static_cast<uint32_t>(m.name.size())));     // name length
  Put16(s, static_cast<uint32_t>(m.centralExtra.size()));  // extra field length
  Put16(s, static_cast<uint32_t>(m.comment.size()));       // comment length
  Put16(s, 0);                                      // disk number start
  Put16(s, 0);                                      // internal attributes
  Put32(s, m.external);                             // external attributes
  Put32(s, Or(m.offset, static_cast<uint32_t>(localOffset)));  // local header offset
  s += m.name;                                      // name
  s += m.centralExtra;                              // extra field
  s += m.comment;                                   // member comment
  return s;
}

inline std::string EndRecord(uint32_t entries, uint32_t directorySize, uint32_t directoryOffset,
                             const std::string& comment) {
  std::string s = "PK\5\6";                         // signature
  Put16(s, 0);                                      // number of this disk
  Put16(s, 0);                                      // disk where the directory starts
  Put16(s, entries);                                // directory records on this disk
  Put16(s, entries);                                // total directory records
  Put32(s, directorySize);                          // size of the directory
  Put32(s, directoryOffset);                        // offset of the directory
  Put16(s, static_cast<uint32_t>(comment.size()));  // comment length
  s += comment;                                     // archive comment
  return s;
}

// Local headers with data, the directory, the end record.
inline Image Build(std::vector<Member> members, const std::string& comment = "") {
  Image image;
  for (Member& m : members) {
    if (m.data.empty()) m.data = m.method == 8 ? Deflate(m.contents) : m.contents;
    image.localOffsets.push_back(image.bytes.size());
    image.bytes += LocalHeader(m) + m.data;
  }
  image.directoryOffset = image.bytes.size();
  for (size_t i = 0; i < members.size(); ++i) {
    image.centralOffsets.push_back(image.bytes.size());
    image.bytes += CentralRecord(members[i], image.localOffsets[i]);
  }
  image.endOffset = image.bytes.size();
  image.bytes += EndRecord(static_cast<uint32_t>(members.size()),
                           static_cast<uint32_t>(image.endOffset - image.directoryOffset),
                           static_cast<uint32_t>(image.directoryOffset), comment);
  return image;
}

}  // namespace zipfixture

#endif  // VSFX_TESTS_ARCHIVE_ZIP_ZIP_FIXTURE_H_

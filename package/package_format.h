// The package format, shared by the builder (which writes it) and the stub
// (which reads it). A package is one Windows executable:
//
//   +---------------------------+  offset 0
//   | stub image (PE)           |  carries the resource "MYRESOURCE" of
//   |   resource type 1024      |  type 1024: a PackageDescriptor (404
//   |   "MYRESOURCE"            |  bytes) and an 18-byte filler; and
//   |   "VSFXOPTIONS"           |  "VSFXOPTIONS" of the same type: the
//   |                           |  PackageOptions record (32 bytes)
//   +---------------------------+  descriptor.payloadOffset
//   | PayloadRecord 1           |
//   | ...                       |  descriptor.fileCount records, no gaps
//   | PayloadRecord n           |
//   +---------------------------+  descriptor.packageSize
//   | (anything: a signature)   |  ignored by readers
//   +---------------------------+
//
// PackageDescriptor (little-endian, 404 bytes, no padding):
//
//   offset size field           meaning
//        0    4 recordSize      404
//        4    4 version         6
//        8    4 payloadOffset   file offset of the first record (signed)
//       12    4 fileCount       number of records, > 0 (signed)
//       16    4 packageSize     length of image plus payload (signed)
//       20    4 totalBlocks     sum of ceil(zipLength / 8192), > 0 (signed)
//       24    4 reserved        0
//       28   40 password        scrambled, zero-terminated inside the field
//       68  128 setupCommand    scrambled; program relative to the working
//                               folder, optionally a blank and arguments
//      196   80 productName     scrambled; shown in the confirmation question
//      276  128 stripPrefix     scrambled; dropped from every folder part
//
// PackageOptions (little-endian, 32 bytes): how the installer runs the
// setup program, chosen by the builder. A stub without the resource, or
// with a blank record (version 0, all else zero past the size), runs as
// packages always ran: every option off.
//
//   offset size field           meaning
//        0    8 tag             "VSFXOPTS"
//        8    4 recordSize      32
//       12    4 version         1 (0: blank, as a bare stub carries it)
//       16    4 flags           bit 0 never append " -sms"; bit 1 the
//                               package's arguments go after the setup
//                               command's own; bit 2 mark the working
//                               folder and remove leftovers of killed
//                               runs; other bits 0
//       20    4 waitMode        0 the setup program, 1 it and every
//                               process it started (its tree)
//       24    8 reserved        0
//
// PayloadRecord (little-endian, appended):
//
//   offset size       field       meaning
//        0    4       nameLength  1..260 (signed)
//        4    n       name        scrambled, no terminator; folders separated
//                                 by '\'; the folder part starts with
//                                 stripPrefix
//      4+n    2       dosDate     last write, MS-DOS date, local time
//      6+n    2       dosTime     last write, MS-DOS time, local time
//      8+n    4       zipLength   > 0 (signed)
//     12+n    zipLength zipImage  a ZIP archive with exactly one member,
//                                 named as the name part of `name`
//
// Scrambling is position-keyed per field (positions count from the field's
// first byte), with the 8-byte key below; see ScrambleField.
#ifndef VSFX_PACKAGE_PACKAGE_FORMAT_H_
#define VSFX_PACKAGE_PACKAGE_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace package {

constexpr uint32_t kDescriptorSize = 404;
constexpr uint32_t kDescriptorVersion = 6;
constexpr int kResourceType = 1024;
constexpr const char* kResourceName = "MYRESOURCE";
// What follows the descriptor in the resource; nothing reads it.
constexpr const char kDescriptorFiller[] = "1234567890\r\n1234\r\n";
constexpr size_t kDescriptorFillerSize = 18;

constexpr const char* kOptionsResourceName = "VSFXOPTIONS";
constexpr uint32_t kOptionsSize = 32;
constexpr uint32_t kOptionsVersion = 1;
constexpr const char kOptionsTag[] = "VSFXOPTS";  // 8 bytes, no terminator stored

constexpr size_t kPasswordField = 40;
constexpr size_t kSetupCommandField = 128;
constexpr size_t kProductNameField = 80;
constexpr size_t kStripPrefixField = 128;

constexpr int32_t kMaxNameLength = 260;
constexpr int32_t kBlockSize = 8192;
// The name of the temporary copy of a ZIP image; no packaged file may
// carry it.
constexpr const char* kTemporaryCopyName = "~VR_CMPX.~~~";

// Field offsets in the descriptor.
enum DescriptorOffset : size_t {
  kOffRecordSize = 0,
  kOffVersion = 4,
  kOffPayloadOffset = 8,
  kOffFileCount = 12,
  kOffPackageSize = 16,
  kOffTotalBlocks = 20,
  kOffReserved = 24,
  kOffPassword = 28,
  kOffSetupCommand = 68,
  kOffProductName = 196,
  kOffStripPrefix = 276,
};

struct Descriptor {
  uint32_t recordSize = kDescriptorSize;
  uint32_t version = kDescriptorVersion;
  int32_t payloadOffset = 0;
  int32_t fileCount = 0;
  int32_t packageSize = 0;
  int32_t totalBlocks = 0;
  uint32_t reserved = 0;
  // Plain (unscrambled) texts, each zero-terminated within its field.
  char password[kPasswordField] = {};
  char setupCommand[kSetupCommandField] = {};
  char productName[kProductNameField] = {};
  char stripPrefix[kStripPrefixField] = {};
};

enum OptionFlag : uint32_t {
  kOptionNoSms = 1u << 0,
  kOptionPassArgsLast = 1u << 1,
  kOptionRemoveLeftovers = 1u << 2,
};
constexpr uint32_t kKnownOptionFlags = kOptionNoSms | kOptionPassArgsLast | kOptionRemoveLeftovers;
enum WaitMode : uint32_t { kWaitSetup = 0, kWaitTree = 1 };

struct PackageOptions {
  uint32_t flags = 0;
  uint32_t waitMode = kWaitSetup;
  bool Has(OptionFlag flag) const { return (flags & flag) != 0; }
};

// What a stored options record is: a blank one (or none) means every
// option off; a damaged one is a damaged package.
enum OptionsState { kOptionsBlank, kOptionsSet, kOptionsDamaged };
// Writes the record of `options` (version 1), or the blank record of a bare
// stub when `blank`.
void EncodeOptions(const PackageOptions& options, bool blank, unsigned char out[kOptionsSize]);
// Reads `size` stored bytes (the resource's whole data). Anything but a
// blank record or a version-1 record with known flags and wait mode, of
// exactly kOptionsSize bytes, is damaged (a longer resource too: a reader
// that took its first 32 bytes would judge other bytes than another); *options is all off unless kOptionsSet.
OptionsState DecodeOptions(const unsigned char* in, size_t size, PackageOptions* options);

// Turns a descriptor into its 404 stored bytes (texts scrambled), and back.
// Decoding forces a terminator into the last byte of every text field, so a
// damaged field can never run past its width.
void EncodeDescriptor(const Descriptor& descriptor, unsigned char out[kDescriptorSize]);
void DecodeDescriptor(const unsigned char in[kDescriptorSize], Descriptor* descriptor);

// A payload record's fixed fields around its name: the head (nameLength)
// before it and the tail (dosDate, dosTime, zipLength) after it.
constexpr int32_t kRecordHeadSize = 4;
constexpr int32_t kRecordTailSize = 8;
// Where zipLength lies in the tail (the builder fills it in after a large
// image has been written behind the record).
constexpr int32_t kRecordTailZipLength = 4;
struct RecordTail {
  uint16_t dosDate = 0;
  uint16_t dosTime = 0;
  int32_t zipLength = 0;
};
void EncodeRecordHead(int32_t nameLength, unsigned char out[kRecordHeadSize]);
// The stored name length, as stored: the reader checks it is within
// 1..kMaxNameLength.
int32_t DecodeRecordHead(const unsigned char in[kRecordHeadSize]);
void EncodeRecordTail(const RecordTail& tail, unsigned char out[kRecordTailSize]);
// The reader checks that zipLength is positive.
void DecodeRecordTail(const unsigned char in[kRecordTailSize], RecordTail* tail);

// The instant a record's time names, in seconds since 1970-01-01 UTC: its
// MS-DOS date and time read as local time with `biasMinutes` (UTC = local
// + bias). The installer and `vsfx extract` pass the bias in force when
// they run (platform::CurrentTimeBias), not the one of the record's date:
// Windows reads a local file time so (LocalFileTimeToFileTime), and the
// installer always has. Both give the file this instant as all three of
// its times. False for words that name no real moment (month 0 or 13,
// February 30, hour 24, second 60): the file keeps the time its ZIP member
// gave it.
bool RecordTimeUtc(uint16_t dosDate, uint16_t dosTime, long biasMinutes, int64_t* seconds);

// Position-keyed scrambling of `length` bytes in place; positions count from
// `buffer[0]`. UnscrambleField(ScrambleField(x)) == x for every byte value
// at every position. A length of 0 or less does nothing.
void ScrambleField(unsigned char* buffer, long length);
void UnscrambleField(unsigned char* buffer, long length);

// Blocks of the 8192-byte copy for a ZIP image of `zipLength` bytes.
inline int32_t BlocksFor(int32_t zipLength) {
  return zipLength / kBlockSize + (zipLength % kBlockSize != 0 ? 1 : 0);
}

// Little-endian helpers for the records.
inline uint32_t GetLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t GetLE16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline void PutLE32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline void PutLE16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace package

#endif  // VSFX_PACKAGE_PACKAGE_FORMAT_H_

/*
 * Converts package records to and from their little-endian byte layouts: the record head and tail,
 * the descriptor and the options record. The descriptor's text fields are zero-padded to a fixed
 * width and passed through a reversible byte transform that depends on each byte's position modulo
 * 8. Decoding applies the inverse transform and forces a terminator. DecodeOptions separates set,
 * blank and damaged records. RecordTimeUtc turns a record's DOS date and time into seconds.
 */
#include "package/package_format.h"

#include <cstring>

#include "archive/storage/date_time.h"

namespace package {

namespace {

const unsigned char kKey[8] = {0x5c, 0x91, 0x0e, 0x7d, 0x38, 0xc4, 0xa2, 0xe6};

unsigned char RotateRight(unsigned char b, int r) {
  return r == 0 ? b : static_cast<unsigned char>((b >> r) | (b << (8 - r)));
}

unsigned char RotateLeft(unsigned char b, int r) {
  return r == 0 ? b : static_cast<unsigned char>((b << r) | (b >> (8 - r)));
}

// Copies at most width-1 bytes, so the zero-filled field always keeps a terminator before it is
// transformed. For example, width 8 and text "abcdefghij" store "abcdefg" followed by one zero
// byte.
void EncodeText(const char* text, size_t width, unsigned char* out) {
  std::memset(out, 0, width);
  size_t length = strnlen(text, width - 1);
  std::memcpy(out, text, length);
  ScrambleField(out, static_cast<long>(width));
}

// `text` must hold `width` bytes. The last byte is forced to zero after the inverse transform, so
// a damaged field still yields a string of at most width-1 characters.
void DecodeText(const unsigned char* in, size_t width, char* text) {
  std::memcpy(text, in, width);
  UnscrambleField(reinterpret_cast<unsigned char*>(text), static_cast<long>(width));
  text[width - 1] = '\0';
}

}  // namespace

// Undoes ScrambleField step by step in reverse order. Scrambling XORs the byte with key byte k,
// rotates it left by r = 7-k, then XORs it with key byte r. For position 9, k is 1 and r is 6. At
// k = 7 the rotation is by 0.
void UnscrambleField(unsigned char* buffer, long length) {
  for (long i = 0; i < length; ++i) {
    int k = static_cast<int>(i % 8);
    int r = 7 - k;
    unsigned char b = static_cast<unsigned char>(buffer[i] ^ kKey[r]);
    b = RotateRight(b, r);
    buffer[i] = static_cast<unsigned char>(b ^ kKey[k]);
  }
}

void ScrambleField(unsigned char* buffer, long length) {
  for (long i = 0; i < length; ++i) {
    int k = static_cast<int>(i % 8);
    int r = 7 - k;
    unsigned char b = static_cast<unsigned char>(buffer[i] ^ kKey[k]);
    b = RotateLeft(b, r);
    buffer[i] = static_cast<unsigned char>(b ^ kKey[r]);
  }
}

// A negative length passes through as its two's-complement bit pattern, and DecodeRecordHead
// restores it.
void EncodeRecordHead(int32_t nameLength, unsigned char out[kRecordHeadSize]) {
  PutLE32(out, static_cast<uint32_t>(nameLength));
}

int32_t DecodeRecordHead(const unsigned char in[kRecordHeadSize]) {
  return static_cast<int32_t>(GetLE32(in));
}

void EncodeRecordTail(const RecordTail& tail, unsigned char out[kRecordTailSize]) {
  PutLE16(out, tail.dosDate);
  PutLE16(out + 2, tail.dosTime);
  PutLE32(out + kRecordTailZipLength, static_cast<uint32_t>(tail.zipLength));
}

void DecodeRecordTail(const unsigned char in[kRecordTailSize], RecordTail* tail) {
  tail->dosDate = GetLE16(in);
  tail->dosTime = GetLE16(in + 2);
  tail->zipLength = static_cast<int32_t>(GetLE32(in + kRecordTailZipLength));
}

// Zeroing first leaves every gap between the fields, including the reserved bytes, as zero.
void EncodeDescriptor(const Descriptor& d, unsigned char out[kDescriptorSize]) {
  std::memset(out, 0, kDescriptorSize);
  PutLE32(out + kOffRecordSize, d.recordSize);
  PutLE32(out + kOffVersion, d.version);
  PutLE32(out + kOffPayloadOffset, static_cast<uint32_t>(d.payloadOffset));
  PutLE32(out + kOffFileCount, static_cast<uint32_t>(d.fileCount));
  PutLE32(out + kOffPackageSize, static_cast<uint32_t>(d.packageSize));
  PutLE32(out + kOffTotalBlocks, static_cast<uint32_t>(d.totalBlocks));
  PutLE32(out + kOffReserved, d.reserved);
  EncodeText(d.password, kPasswordField, out + kOffPassword);
  EncodeText(d.setupCommand, kSetupCommandField, out + kOffSetupCommand);
  EncodeText(d.productName, kProductNameField, out + kOffProductName);
  EncodeText(d.stripPrefix, kStripPrefixField, out + kOffStripPrefix);
}

void DecodeDescriptor(const unsigned char in[kDescriptorSize], Descriptor* d) {
  d->recordSize = GetLE32(in + kOffRecordSize);
  d->version = GetLE32(in + kOffVersion);
  d->payloadOffset = static_cast<int32_t>(GetLE32(in + kOffPayloadOffset));
  d->fileCount = static_cast<int32_t>(GetLE32(in + kOffFileCount));
  d->packageSize = static_cast<int32_t>(GetLE32(in + kOffPackageSize));
  d->totalBlocks = static_cast<int32_t>(GetLE32(in + kOffTotalBlocks));
  d->reserved = GetLE32(in + kOffReserved);
  DecodeText(in + kOffPassword, kPasswordField, d->password);
  DecodeText(in + kOffSetupCommand, kSetupCommandField, d->setupCommand);
  DecodeText(in + kOffProductName, kProductNameField, d->productName);
  DecodeText(in + kOffStripPrefix, kStripPrefixField, d->stripPrefix);
}

// A blank record carries only the tag and size. Its version, flags and wait mode stay zero, which
// DecodeOptions reports as kOptionsBlank.
void EncodeOptions(const PackageOptions& options, bool blank, unsigned char out[kOptionsSize]) {
  std::memset(out, 0, kOptionsSize);
  std::memcpy(out, kOptionsTag, 8);
  PutLE32(out + 8, kOptionsSize);
  if (blank) return;
  PutLE32(out + 12, kOptionsVersion);
  PutLE32(out + 16, options.flags);
  PutLE32(out + 20, options.waitMode);
}

OptionsState DecodeOptions(const unsigned char* in, size_t size, PackageOptions* options) {
  *options = PackageOptions();
  // Every return path leaves `options` at its defaults unless the record is fully valid.
  if (size != kOptionsSize || std::memcmp(in, kOptionsTag, 8) != 0 ||
      GetLE32(in + 8) != kOptionsSize) {
    return kOptionsDamaged;
  }
  uint32_t version = GetLE32(in + 12), flags = GetLE32(in + 16), wait = GetLE32(in + 20);
  // Bytes 24 to 31 must be zero in every record, blank or set.
  if (GetLE32(in + 24) != 0 || GetLE32(in + 28) != 0) return kOptionsDamaged;
  // Version 0 counts as blank only when flags and wait mode are also zero. Otherwise the record is
  // damaged.
  if (version == 0) return flags == 0 && wait == 0 ? kOptionsBlank : kOptionsDamaged;
  // Any unknown flag bit, or a wait mode above kWaitTree, rejects the whole record.
  if (version != kOptionsVersion || (flags & ~kKnownOptionFlags) != 0 || wait > kWaitTree) {
    return kOptionsDamaged;
  }
  options->flags = flags;
  options->waitMode = wait;
  return kOptionsSet;
}

// Returns false without writing `seconds` when the DOS values do not form a representable date.
// The bias is added in minutes, so a bias of 60 adds 3600 seconds.
bool RecordTimeUtc(uint16_t dosDate, uint16_t dosTime, long biasMinutes, int64_t* seconds) {
  ZRDateTime local;
  local.FromDos(dosDate, dosTime);
  if (!local.IsDosRepresentable()) return false;
  *seconds = local.ToSeconds() + static_cast<int64_t>(biasMinutes) * 60;
  return true;
}

}  // namespace package

// zlib's two checksums, small. The stub links zlib statically for inflate;
// zlib's own crc32 brings 8 KiB of braided tables and its adler32 an
// unrolled loop, a sixth of the stub's size. Defined here, these take their
// place (a static library member is linked only for a symbol still missing),
// with zlib's signatures and results: the reflected CRC-32 of polynomial
// 0xEDB88320 (ISO 3309), and Adler-32 (RFC 1950). Only this program uses them;
// the library and its tests keep zlib's.
#include <zlib.h>

namespace {

unsigned long crcTable[256];

void BuildCrcTable() {
  for (unsigned long n = 0; n < 256; ++n) {
    unsigned long c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320UL ^ (c >> 1) : c >> 1;
    crcTable[n] = c;
  }
}

}  // namespace

extern "C" uLong ZEXPORT crc32(uLong crc, const Bytef* buffer, uInt length) {
  if (buffer == Z_NULL) return 0;
  if (crcTable[1] == 0) BuildCrcTable();
  unsigned long c = (crc & 0xFFFFFFFFUL) ^ 0xFFFFFFFFUL;
  while (length-- != 0) c = crcTable[(c ^ *buffer++) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFUL;
}

extern "C" uLong ZEXPORT adler32(uLong adler, const Bytef* buffer, uInt length) {
  const unsigned long kBase = 65521;  // largest prime below 2^16
  // 5552 is the most bytes whose sums cannot overflow 32 bits (zlib's NMAX).
  const uInt kMaxRun = 5552;
  if (buffer == Z_NULL) return 1;
  unsigned long a = adler & 0xFFFF, b = (adler >> 16) & 0xFFFF;
  while (length > 0) {
    uInt run = length < kMaxRun ? length : kMaxRun;
    length -= run;
    while (run-- != 0) {
      a += *buffer++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return (b << 16) | a;
}

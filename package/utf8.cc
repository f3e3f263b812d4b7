/*
 * Converts between code points and UTF-8 or UTF-16 without failing: the decoders advance an index
 * through a buffer and, on a malformed or cut-off sequence, yield one unit as its own value or
 * U+FFFD and move on, so every input decodes to some code point sequence.
 */
#include "package/utf8.h"

namespace package {

uint32_t NextCodePoint(const unsigned char *text, size_t length, size_t *i) {
  unsigned char c = text[*i];
  // A byte that starts no complete, well-formed sequence is returned as itself, so stray bytes
  // 0x80–0xFF come back as U+0080–U+00FF; e.g. C3 A9 gives (0xC3 & 0x1F) << 6 | 0x29 = 0xE9.
  size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra == 0 || *i + extra >= length) {
    ++*i;
    return c;
  }
  uint32_t cp = c & (0x3Fu >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    unsigned char t = text[*i + k];
    if ((t & 0xC0) != 0x80) {
      ++*i;
      return c;
    }
    cp = cp << 6 | (t & 0x3Fu);
  }
  *i += extra + 1;
  return cp;
}

int EncodeUtf8(uint32_t cp, unsigned char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
    out[1] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | cp >> 18);
  out[1] = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 4;
}

uint32_t NextUtf16CodePoint(const uint16_t* text, size_t length, size_t* i) {
  uint32_t unit = text[(*i)++];
  // A lone or reversed surrogate gives U+FFFD and consumes only its own unit.
  if (unit < 0xD800 || unit >= 0xE000) return unit;
  if (unit < 0xDC00 && *i < length && text[*i] >= 0xDC00 && text[*i] < 0xE000) {
    uint32_t low = text[(*i)++];
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  return 0xFFFD;
}

int EncodeUtf16(uint32_t cp, uint16_t out[2]) {
  if (cp < 0x10000) {
    out[0] = static_cast<uint16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<uint16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

}  // namespace package

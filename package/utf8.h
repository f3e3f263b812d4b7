// UTF-8, read and written in one place for the builder and the installer.
//
//   code points         bytes  first byte  continuation bytes
//   U+0000..U+007F       1     0xxxxxxx
//   U+0080..U+07FF       2     110xxxxx    10xxxxxx
//   U+0800..U+FFFF       3     1110xxxx    10xxxxxx x2
//   U+10000..U+10FFFF    4     11110xxx    10xxxxxx x3
//
// Portable and small like the rest of package/: no allocation, no library
// strings.
#ifndef VSFX_PACKAGE_UTF8_H_
#define VSFX_PACKAGE_UTF8_H_

#include <cstddef>
#include <cstdint>

namespace package {

// Decodes the sequence that starts at text[*i] (of `length` bytes) and moves
// *i past it. Lenient: a byte that starts no complete sequence comes back as
// itself and moves *i by one, so every byte string decodes, and such a byte
// never folds or matches a rule as a letter would.
uint32_t NextCodePoint(const unsigned char *text, size_t length, size_t *i);

// Writes `cp` (at most U+10FFFF) as 1 to 4 bytes; returns how many.
int EncodeUtf8(uint32_t cp, unsigned char out[4]);

// UTF-16, as Windows keeps names and texts: a code point above U+FFFF is a
// high surrogate (D800..DBFF) followed by a low one (DC00..DFFF).
//
// Decodes the unit or pair at text[*i] (of `length` units) and moves *i past
// it; a surrogate without its partner comes back as U+FFFD.
uint32_t NextUtf16CodePoint(const uint16_t* text, size_t length, size_t* i);
// Writes `cp` (at most U+10FFFF) as 1 or 2 units; returns how many.
int EncodeUtf16(uint32_t cp, uint16_t out[2]);

}  // namespace package

#endif  // VSFX_PACKAGE_UTF8_H_

#include "archive/storage/crc32.h"

#include <zlib.h>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define ZR_CRC_BY_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
// 32-bit Windows keeps the stack 4-byte aligned, and 128-bit spills want 16.
#ifdef __i386__
#define ZR_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define ZR_ALIGN_STACK
#endif

namespace {

// The register over `count` bytes (at least 64, a multiple of 16) by
// carry-less multiplication, on processors that have it: four 128-bit lanes
// fold 64 bytes a step, the lanes fold into one, which takes the remaining
// 16-byte groups, folds to 64 bits and is reduced to 32 (Barrett). The
// constants are powers of x modulo the polynomial, bit-reflected, and the
// reduction's quotient. About three times zlib's speed: every extracted
// byte passes here once.
__attribute__((target("pclmul,sse4.1"))) ZR_ALIGN_STACK
uint32_t FoldCrc(uint32_t crc, const unsigned char* p, int32_t count) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  p += 64;
  count -= 64;
  for (; count >= 64; p += 64, count -= 64) {
    __m128i y1 = _mm_clmulepi64_si128(x1, k1k2, 0x00), y2 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
    __m128i y3 = _mm_clmulepi64_si128(x3, k1k2, 0x00), y4 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k1k2, 0x11), y1);
    x2 = _mm_xor_si128(_mm_clmulepi64_si128(x2, k1k2, 0x11), y2);
    x3 = _mm_xor_si128(_mm_clmulepi64_si128(x3, k1k2, 0x11), y3);
    x4 = _mm_xor_si128(_mm_clmulepi64_si128(x4, k1k2, 0x11), y4);
    x1 = _mm_xor_si128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    x2 = _mm_xor_si128(x2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    x3 = _mm_xor_si128(x3, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    x4 = _mm_xor_si128(x4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
  }
  // Four lanes into one, then the remaining 16-byte groups.
  const __m128i lanes[3] = {x2, x3, x4};
  for (const __m128i& next : lanes) {
    __m128i y = _mm_clmulepi64_si128(x1, k3k4, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), next), y);
  }
  for (; count >= 16; p += 16, count -= 16) {
    __m128i y = _mm_clmulepi64_si128(x1, k3k4, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), y);
  }
  // 128 bits to 64, then Barrett reduction to 32.
  x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), x2);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), poly, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// PCLMULQDQ and SSE4.1 (CPUID leaf 1, ECX bits 1 and 19), asked once.
bool HasClmul() {
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & (1u << 1)) != 0 && (c & (1u << 19)) != 0;
}
const bool kHasClmul = HasClmul();

}  // namespace
#endif

uint32_t ZRUpdateCrc(uint32_t crc, const void* data, int32_t count) {
  if (count <= 0) return crc;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
#ifdef ZR_CRC_BY_CLMUL
  if (count >= 64 && kHasClmul) {
    int32_t folded = count & ~15;
    crc = FoldCrc(crc, bytes, folded);
    bytes += folded;
    count -= folded;
    if (count == 0) return crc;
  }
#endif
  // zlib computes the finished (inverted) CRC; the register is its
  // complement, so invert on the way in and out. zlib's crc32 is
  // slice-by-N and far faster than a table loop per byte.
  return ~static_cast<uint32_t>(
      crc32(~crc & 0xFFFFFFFFul, bytes, static_cast<uInt>(count)));
}

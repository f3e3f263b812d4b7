// ZRXzEngine: the decompressor for xz members (ZIP method 95: one xz stream
// holding the member and nothing else). The stream's container (headers,
// index, footer; drawn beside the reader in xz_engine.cc) is read here, so
// that what a member may hold is decided once for every build, whatever
// its liblzma knows: LZMA2 alone or after the x86 branch filter, a check of
// none, CRC-32 or CRC-64. Each block goes through liblzma's block decoder,
// reading straight from the areas the input storage lends (PeekInput) and
// decoding into the room the output storage lends (OutputRoom), so nothing
// is copied on the way.
//
// The decoder's memory is bounded: a block whose dictionary needs more than
// kMaxDictionary is refused as damaged before anything large is allocated.
#ifndef VSFX_ARCHIVE_ENGINES_XZ_ENGINE_H_
#define VSFX_ARCHIVE_ENGINES_XZ_ENGINE_H_

#include "archive/engines/engine.h"

class ZRXzEngine : public ZRDecompressor {
 public:
  // The largest dictionary a member may ask for (what the strongest
  // settings of common encoders use).
  static constexpr uint32_t kMaxDictionary = 64u << 20;

  ZRXzEngine() : ZRDecompressor(ZR_ENGINE_XZ, "xz") {}

  // -1 and ZR_CODE_XZ give an xz engine; anything else: null.
  ZRDecompressor* Clone(int32_t code) const override;
  int32_t Decompress(ZRStorage& input, ZRStorage& output, int32_t compressedLength,
                     int32_t expectedSize = -1) override;
};

#endif  // VSFX_ARCHIVE_ENGINES_XZ_ENGINE_H_

// ZRInflateEngine: the decompressor for deflated members (ZIP method 8),
// through zlib's callback decoder (inflateBack) on raw deflate data. zlib
// reads straight from the areas the input storage lends (PeekInput) and
// decodes into its 32 KiB window, which is its output too: each full window
// goes to the output storage as it lies (WriteRun), which a file storage
// writes to the file without a copy. Nothing is copied on the way, not even
// into zlib's window.
#ifndef VSFX_ARCHIVE_ENGINES_INFLATE_ENGINE_H_
#define VSFX_ARCHIVE_ENGINES_INFLATE_ENGINE_H_

#include "archive/engines/engine.h"

class ZRInflateEngine : public ZRDecompressor {
 public:
  ZRInflateEngine() : ZRDecompressor(ZR_ENGINE_DEFLATE, "Inflate") {}

  // -1 and 108..111 give an inflate engine (deflateOption 0, or 0..3 by the
  // code); 0 and 100 (stored) a ZRCopyEngine, so that this one prototype
  // serves every member the library decodes. Anything else: null.
  ZRDecompressor* Clone(int32_t code) const override;
  int32_t Decompress(ZRStorage& input, ZRStorage& output, int32_t compressedLength,
                     int32_t expectedSize = -1) override;
  int OptionFlags() const override { return (deflateOption & 3) << 1; }

  // The ZIP deflate option of the member this engine was made for: 0 normal,
  // 1 maximum, 2 fast, 3 super fast. Decoding does not depend on it.
  int32_t deflateOption = 0;
};

#endif  // VSFX_ARCHIVE_ENGINES_INFLATE_ENGINE_H_

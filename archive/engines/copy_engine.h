// ZRCopyEngine: the decompressor for stored members; the bytes pass through
// unchanged, a run at a time from the input's lent area into the output's
// (PeekInput, OutputRoom).
#ifndef VSFX_ARCHIVE_ENGINES_COPY_ENGINE_H_
#define VSFX_ARCHIVE_ENGINES_COPY_ENGINE_H_

#include "archive/engines/engine.h"

class ZRCopyEngine : public ZRDecompressor {
 public:
  ZRCopyEngine() : ZRDecompressor(ZR_ENGINE_COPY, "Binary copy") {}

  // Serves -1 and its own type code 0 only.
  ZRDecompressor* Clone(int32_t code) const override;
  int32_t Decompress(ZRStorage& input, ZRStorage& output, int32_t compressedLength,
                     int32_t expectedSize = -1) override;
};

#endif  // VSFX_ARCHIVE_ENGINES_COPY_ENGINE_H_

// ZRDeflateEngine: the compressor that writes raw deflate data (ZIP method
// 8) through zlib, from one storage's buffer straight into another's.
#ifndef VSFX_ARCHIVE_ENGINES_DEFLATE_ENGINE_H_
#define VSFX_ARCHIVE_ENGINES_DEFLATE_ENGINE_H_

#include "archive/engines/engine.h"

class ZRDeflateEngine : public ZRCompressor {
 public:
  // Levels outside 0..9 are taken as 6, zlib's default.
  explicit ZRDeflateEngine(int level = 6);

  // -1 and 108 give an engine with this prototype's level; the ZIP deflate
  // options 109 (maximum) give level 9, 110 (fast) and 111 (super fast)
  // level 1. Anything else: null.
  ZRCompressor* Clone(int32_t code) const override;
  int32_t Compress(ZRStorage& input, ZRStorage& output) override;
  // ZIP flag bits 1-2 for the level: 2 (maximum) for 9, 4 (fast) for 1.
  int OptionFlags() const override;
};

#endif  // VSFX_ARCHIVE_ENGINES_DEFLATE_ENGINE_H_

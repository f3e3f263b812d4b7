// BlockDeflateCompressor: deflate (ZIP method 8) of one large file on
// several threads.
//
// The input is cut into blocks of kBlockDeflateSize bytes. Each block is
// compressed on its own, primed with the 32 KiB of input before it as the
// preset dictionary (so matches still reach back across the edge), and ends
// on a byte boundary with an empty stored block (a sync flush); the pieces
// joined in order, followed by an empty final block, are one raw deflate
// stream that any inflater reads. A block's bytes depend on its input and
// that dictionary alone, so the stream is the same whatever the number of
// threads, and it stays within a few bytes per block of a single stream's
// size. The CRC of the input is made per block and joined with
// crc32_combine.
//
// Threads: Compress runs on the calling thread, which reads the input and
// writes the output in order; the blocks are compressed by up to `threads`
// helper threads of its own (none for 1, or when none can be started: the
// calling thread then compresses them itself), all joined before Compress
// returns.
#ifndef VSFX_BUILDER_BLOCK_DEFLATE_H_
#define VSFX_BUILDER_BLOCK_DEFLATE_H_

#include <cstdint>

#include "archive/engines/deflate_engine.h"

namespace builder {

class BlockLine;

// The block size: fixed, so that the bytes never depend on the machine.
constexpr int32_t kBlockDeflateSize = 1 << 20;
// Files from this size on are deflated in blocks by the builder; smaller
// ones in one stream (they are compressed side by side instead).
constexpr int64_t kBlockDeflateFrom = int64_t{8} << 20;

class BlockDeflateCompressor : public ZRDeflateEngine {
 public:
  // `level` as for ZRDeflateEngine; `threads` 0 is taken as 1.
  BlockDeflateCompressor(int level, unsigned threads);

  // As ZRDeflateEngine::Clone, keeping the thread count.
  ZRCompressor* Clone(int32_t code) const override;
  int32_t Compress(ZRStorage& input, ZRStorage& output) override;

 private:
  // Reads the next block into `line`; sets *ended at the input's end. The
  // status code (negative on failure).
  int32_t ReadBlock(ZRStorage& input, BlockLine* line, bool* ended, int64_t* totalIn);
  // Writes the oldest block of `line` once compressed, and joins its CRC.
  int32_t WriteFront(BlockLine* line, const char* inputName, ZRStorage& output, uint32_t* crc,
                     int64_t* totalOut);
  // Closes the stream and records the member's CRC and sizes.
  int32_t Finish(ZRStorage& output, uint32_t crc, int64_t totalIn, int64_t totalOut);

  unsigned threads_;
};

}  // namespace builder

#endif  // VSFX_BUILDER_BLOCK_DEFLATE_H_

#include "builder/block_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "archive/storage/crc32.h"
#include "archive/storage/storage.h"

namespace builder {

namespace {

// Deflate's window: what a match may reach back.
constexpr size_t kDictionarySize = 32 * 1024;
// Growth of a block's output buffer when its first guess is short.
constexpr size_t kOutputStep = 64 * 1024;
// The empty final block that closes the stream: BFINAL 1, fixed codes,
// end-of-block; 10 bits.
const unsigned char kFinalBlock[2] = {0x03, 0x00};

// One block: its input (behind the dictionary it is primed with) and, once
// done, its compressed bytes and the CRC-32 of its input.
struct Block {
  std::vector<unsigned char> input;
  size_t dictionary = 0;
  std::vector<unsigned char> output;
  uint32_t crc = 0;
  bool ok = false;
  bool done = false;
};

// A deflate encoder for raw streams at one level, made once and reset for
// each block: a block costs no allocation of its own.
class Encoder {
 public:
  explicit Encoder(int level) {
    std::memset(&stream_, 0, sizeof stream_);
    ok_ = deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Encoder() {
    if (ok_) deflateEnd(&stream_);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Compresses `block` into a piece that ends on a byte boundary (sync
  // flush). False when zlib or the memory fails.
  bool Compress(Block* block) {
    size_t length = block->input.size() - block->dictionary;
    const unsigned char* data = block->input.data() + block->dictionary;
    block->crc = ZRUpdateCrc(0xFFFFFFFFu, data, static_cast<int32_t>(length)) ^ 0xFFFFFFFFu;
    // A reset stream is a fresh one: the bytes do not depend on what it
    // compressed before.
    if (!ok_ || deflateReset(&stream_) != Z_OK) return false;
    if (block->dictionary != 0 &&
        deflateSetDictionary(&stream_, block->input.data(),
                             static_cast<uInt>(block->dictionary)) != Z_OK) {
      return false;
    }
    try {
      block->output.resize(deflateBound(&stream_, static_cast<uLong>(length)) + 16);
    } catch (const std::exception&) {
      return false;
    }
    stream_.next_in = const_cast<unsigned char*>(data);
    stream_.avail_in = static_cast<uInt>(length);
    stream_.next_out = block->output.data();
    stream_.avail_out = static_cast<uInt>(block->output.size());
    for (;;) {
      if (stream_.avail_out == 0) {
        size_t used = stream_.total_out;
        try {
          block->output.resize(used + kOutputStep);
        } catch (const std::exception&) {
          return false;
        }
        stream_.next_out = block->output.data() + used;
        stream_.avail_out = static_cast<uInt>(kOutputStep);
      }
      int rc = deflate(&stream_, Z_SYNC_FLUSH);
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      // Done when all input is taken and the flush fitted.
      if (stream_.avail_in == 0 && stream_.avail_out != 0) break;
    }
    block->output.resize(stream_.total_out);
    return true;
  }

 private:
  z_stream stream_;
  bool ok_ = false;
};

// Helper threads that compress the blocks handed to them, in any order.
class BlockPool {
 public:
  BlockPool(int level, unsigned threads) : level_(level) {
    for (unsigned i = 0; i < threads; ++i) {
      // A thread that cannot start leaves the work to the others, or with
      // none to the calling thread.
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::exception&) {
        break;
      }
    }
  }
  ~BlockPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  bool empty() const { return threads_.empty(); }

  void Submit(Block* block) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(block);
    }
    work_.notify_one();
  }

  void Wait(Block* block) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [block] { return block->done; });
  }

 private:
  void Work() {
    Encoder encoder(level_);
    for (;;) {
      Block* block;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        block = queue_.front();
        queue_.pop_front();
      }
      bool ok = encoder.Compress(block);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        block->ok = ok;
        block->done = true;
      }
      done_.notify_all();
    }
  }

  int level_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<Block*> queue_;
  bool stop_ = false;
};

}  // namespace

// The blocks of one file in flight, in file order: filled on the calling
// thread, compressed by the pool (or at once on the calling thread when no
// helper started), written out from the front. Blocks written out are kept
// for their buffers, so the memory stays that of the blocks in flight,
// however large the file.
class BlockLine {
 public:
  BlockLine(int level, unsigned threads)
      : pool_(level, threads > 1 ? threads : 0),
        // Two blocks per thread keep every thread busy while the calling
        // thread reads and writes; the memory stays a few MiB per thread.
        maxInFlight_(pool_.empty() ? 1 : 2 * static_cast<size_t>(threads)) {
    if (pool_.empty()) own_.reset(new Encoder(level));
  }

  bool empty() const { return inFlight_.empty(); }
  bool full() const { return inFlight_.size() >= maxInFlight_; }

  // A block to fill behind its dictionary: the last kDictionarySize bytes
  // of the blocks handed in.
  std::unique_ptr<Block> Take() {
    std::unique_ptr<Block> block;
    if (spare_.empty()) {
      block.reset(new Block);
    } else {
      block = std::move(spare_.back());
      spare_.pop_back();
      block->ok = block->done = false;
    }
    block->dictionary = tail_.size();
    block->input.assign(tail_.begin(), tail_.end());
    return block;
  }

  // Hands a filled block in for compression.
  void Submit(std::unique_ptr<Block> block) {
    size_t keep = std::min(kDictionarySize, block->input.size());
    tail_.assign(block->input.end() - static_cast<std::ptrdiff_t>(keep), block->input.end());
    inFlight_.push_back(std::move(block));
    Block* added = inFlight_.back().get();
    if (own_ != nullptr) {
      added->ok = own_->Compress(added);
      added->done = true;
    } else {
      pool_.Submit(added);
    }
  }

  // The oldest block, once compressed.
  Block* Front() {
    Block* front = inFlight_.front().get();
    pool_.Wait(front);
    return front;
  }

  // Done with the oldest block.
  void Retire() {
    spare_.push_back(std::move(inFlight_.front()));
    inFlight_.pop_front();
  }

 private:
  // Declared before the pool: its threads are joined before the blocks
  // they may still hold go.
  std::deque<std::unique_ptr<Block>> inFlight_;
  std::vector<std::unique_ptr<Block>> spare_;
  std::vector<unsigned char> tail_;
  BlockPool pool_;
  size_t maxInFlight_;
  std::unique_ptr<Encoder> own_;  // only when no helper started
};

BlockDeflateCompressor::BlockDeflateCompressor(int level, unsigned threads)
    : ZRDeflateEngine(level), threads_(threads == 0 ? 1 : threads) {}

ZRCompressor* BlockDeflateCompressor::Clone(int32_t code) const {
  std::unique_ptr<ZRCompressor> plain(ZRDeflateEngine::Clone(code));
  if (plain == nullptr) return nullptr;
  return new (std::nothrow) BlockDeflateCompressor(plain->level, threads_);
}

int32_t BlockDeflateCompressor::Compress(ZRStorage& input, ZRStorage& output) {
  ZRCopyGuard guard(&input, &output);
  if (!Start(input, output)) return status.code;
  uint32_t crc = 0;  // standard CRC-32 of the blocks written
  int64_t totalIn = 0, totalOut = 0;
  try {
    BlockLine line(level, threads_);
    bool ended = false;
    while (!ended || !line.empty()) {
      while (!ended && !line.full()) {
        if (ReadBlock(input, &line, &ended, &totalIn) < 0) return status.code;
      }
      if (line.empty()) break;
      if (WriteFront(&line, input.name.Get(), output, &crc, &totalOut) < 0) return status.code;
    }
  } catch (const std::exception&) {
    return SetError(&status, ZR_ERR_NO_MEMORY, "Not enough memory for the deflate encoder");
  }
  return Finish(output, crc, totalIn, totalOut);
}

int32_t BlockDeflateCompressor::ReadBlock(ZRStorage& input, BlockLine* line, bool* ended,
                                          int64_t* totalIn) {
  std::unique_ptr<Block> block = line->Take();
  size_t primed = block->dictionary;
  block->input.resize(primed + kBlockDeflateSize);
  int32_t got = input.ReadBytes(block->input.data() + primed, kBlockDeflateSize);
  if (input.status.code < 0) return status.CopyFrom(input.status).code;
  if (got < kBlockDeflateSize) *ended = true;
  if (got <= 0) return status.code;
  if (*totalIn + got > INT32_MAX) {
    return SetError(&status, ZR_ERR_READ, "%s is too large for a ZIP member", input.name.Get());
  }
  *totalIn += got;
  block->input.resize(primed + static_cast<size_t>(got));
  line->Submit(std::move(block));
  return status.code;
}

int32_t BlockDeflateCompressor::WriteFront(BlockLine* line, const char* inputName,
                                           ZRStorage& output, uint32_t* crc, int64_t* totalOut) {
  Block* front = line->Front();
  if (!front->ok) {
    return SetError(&status, ZR_ERR_WRITE, "Deflate encoder failed on %s", inputName);
  }
  int32_t n = static_cast<int32_t>(front->output.size());
  if (output.WriteBytes(front->output.data(), n) != n || output.status.code < 0) {
    return status.CopyFrom(output.status).code;
  }
  *crc = static_cast<uint32_t>(crc32_combine(
      *crc, front->crc, static_cast<z_off_t>(front->input.size() - front->dictionary)));
  *totalOut += n;
  line->Retire();
  return status.code;
}

int32_t BlockDeflateCompressor::Finish(ZRStorage& output, uint32_t crc, int64_t totalIn,
                                       int64_t totalOut) {
  if (output.WriteBytes(kFinalBlock, sizeof kFinalBlock) != sizeof kFinalBlock ||
      output.status.code < 0) {
    return status.CopyFrom(output.status).code;
  }
  totalOut += sizeof kFinalBlock;
  inputCrc = crc ^ 0xFFFFFFFFu;
  bytesIn = static_cast<int32_t>(totalIn);
  bytesOut = totalOut > INT32_MAX ? INT32_MAX : static_cast<int32_t>(totalOut);
  return status.code;
}

}  // namespace builder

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

// Compresses `block` into a piece that ends on a byte boundary (sync flush).
// False when zlib or the memory fails.
bool CompressBlock(int level, Block* block) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  bool ok = block->dictionary == 0 ||
            deflateSetDictionary(&stream, block->input.data(),
                                 static_cast<uInt>(block->dictionary)) == Z_OK;
  size_t length = block->input.size() - block->dictionary;
  const unsigned char* data = block->input.data() + block->dictionary;
  try {
    block->output.resize(deflateBound(&stream, static_cast<uLong>(length)) + 16);
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = block->output.data();
    stream.avail_out = static_cast<uInt>(block->output.size());
    while (ok) {
      if (stream.avail_out == 0) {
        size_t used = stream.total_out;
        block->output.resize(used + kOutputStep);
        stream.next_out = block->output.data() + used;
        stream.avail_out = static_cast<uInt>(kOutputStep);
      }
      int rc = deflate(&stream, Z_SYNC_FLUSH);
      if (rc != Z_OK && rc != Z_BUF_ERROR) ok = false;
      // Done when all input is taken and the flush fitted.
      if (stream.avail_in == 0 && stream.avail_out != 0) break;
    }
    if (ok) block->output.resize(stream.total_out);
  } catch (const std::exception&) {
    ok = false;
  }
  deflateEnd(&stream);
  block->crc = ZRUpdateCrc(0xFFFFFFFFu, data, static_cast<int32_t>(length)) ^ 0xFFFFFFFFu;
  return ok;
}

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
    for (;;) {
      Block* block;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        block = queue_.front();
        queue_.pop_front();
      }
      bool ok = CompressBlock(level_, block);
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

BlockDeflateCompressor::BlockDeflateCompressor(int level, unsigned threads)
    : ZRDeflateEngine(level), threads_(threads == 0 ? 1 : threads) {}

ZRCompressor* BlockDeflateCompressor::Clone(int32_t code) const {
  std::unique_ptr<ZRCompressor> plain(ZRDeflateEngine::Clone(code));
  if (plain == nullptr) return nullptr;
  return new (std::nothrow) BlockDeflateCompressor(plain->level, threads_);
}

int32_t BlockDeflateCompressor::Compress(ZRStorage& input, ZRStorage& output) {
  inputCrc = 0xFFFFFFFFu;
  bytesIn = bytesOut = 0;
  ZRCopyGuard guard(&input, &output);
  if (input.status.code < 0) return status.CopyFrom(input.status).code;
  if (output.status.code < 0) return status.CopyFrom(output.status).code;

  // Declared before the pool: the pool's threads are joined before the
  // blocks they may still hold go.
  std::deque<std::unique_ptr<Block>> inFlight;
  BlockPool pool(level, threads_ > 1 ? threads_ : 0);
  // Two blocks per thread keep every thread busy while the calling thread
  // reads and writes; the memory stays a few MiB per thread.
  size_t maxInFlight = pool.empty() ? 1 : 2 * static_cast<size_t>(threads_);
  std::vector<unsigned char> tail;  // the last kDictionarySize bytes read
  uint32_t crc = 0;                 // standard CRC-32 of the blocks written
  int64_t totalIn = 0, totalOut = 0;
  bool ended = false;
  try {
    while (!ended || !inFlight.empty()) {
      while (!ended && inFlight.size() < maxInFlight) {
        std::unique_ptr<Block> block(new Block);
        block->dictionary = tail.size();
        block->input.resize(tail.size() + kBlockDeflateSize);
        std::memcpy(block->input.data(), tail.data(), tail.size());
        int32_t got = input.ReadBytes(block->input.data() + tail.size(), kBlockDeflateSize);
        if (input.status.code < 0) return status.CopyFrom(input.status).code;
        if (got < kBlockDeflateSize) ended = true;
        if (got <= 0) break;
        if (totalIn + got > INT32_MAX) {
          return SetError(&status, ZR_ERR_READ, "%s is too large for a ZIP member",
                          input.name.Get());
        }
        totalIn += got;
        block->input.resize(tail.size() + static_cast<size_t>(got));
        size_t keep = std::min(kDictionarySize, block->input.size());
        tail.assign(block->input.end() - static_cast<std::ptrdiff_t>(keep), block->input.end());
        inFlight.push_back(std::move(block));
        Block* added = inFlight.back().get();
        if (pool.empty()) {
          added->ok = CompressBlock(level, added);
          added->done = true;
        } else {
          pool.Submit(added);
        }
      }
      if (inFlight.empty()) break;
      Block* front = inFlight.front().get();
      pool.Wait(front);
      if (!front->ok) {
        return SetError(&status, ZR_ERR_WRITE, "Deflate encoder failed on %s", input.name.Get());
      }
      int32_t n = static_cast<int32_t>(front->output.size());
      if (output.WriteBytes(front->output.data(), n) != n || output.status.code < 0) {
        return status.CopyFrom(output.status).code;
      }
      crc = static_cast<uint32_t>(crc32_combine(
          crc, front->crc, static_cast<z_off_t>(front->input.size() - front->dictionary)));
      totalOut += n;
      inFlight.pop_front();
    }
  } catch (const std::exception&) {
    return SetError(&status, ZR_ERR_NO_MEMORY, "Not enough memory for the deflate encoder");
  }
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

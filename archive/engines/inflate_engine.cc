#include "archive/engines/inflate_engine.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "archive/engines/copy_engine.h"
#include "archive/storage/storage.h"

ZRDecompressor* ZRInflateEngine::Clone(int32_t code) const {
  if (code == 0 || code == ZR_CODE_STORED) return new (std::nothrow) ZRCopyEngine();
  if (code != -1 && (code < ZR_CODE_DEFLATED || code > ZR_CODE_DEFLATED + 3)) return nullptr;
  ZRInflateEngine* engine = new (std::nothrow) ZRInflateEngine();
  if (engine != nullptr && code != -1) engine->deflateOption = code - ZR_CODE_DEFLATED;
  return engine;
}

namespace {

// What zlib's two callbacks share while a member decodes.
struct Pump {
  ZRStorage* input;
  ZRStorage* output;
  int32_t remaining;     // compressed bytes still to hand over; -1: up to the input's end
  int32_t expectedSize;  // -1: unknown
  int32_t bytesOut;
  bool over;             // the data went past expectedSize
};

// Lends the input's next run of bytes, never one past the member's data;
// 0 at its end or on a failure (then in the input's status).
unsigned PullInput(void* context, z_const unsigned char** data) {
  Pump* pump = static_cast<Pump*>(context);
  const unsigned char* slice = nullptr;
  int32_t n = pump->input->PeekInput(&slice);
  if (pump->remaining >= 0 && n > pump->remaining) n = pump->remaining;
  if (n <= 0) return 0;
  if (pump->remaining >= 0) pump->remaining -= n;
  pump->input->TakeInput(n);  // the whole slice counts as taken
  *data = const_cast<unsigned char*>(slice);
  return static_cast<unsigned>(n);
}

// Writes a run of the window; nonzero stops the decoder.
int PushOutput(void* context, unsigned char* data, unsigned count) {
  Pump* pump = static_cast<Pump*>(context);
  int32_t n = static_cast<int32_t>(count);
  // Output beyond the declared size is neither written nor decoded
  // further: a member cannot grow past what its directory promised.
  if (pump->expectedSize >= 0 && n > pump->expectedSize - pump->bytesOut) {
    n = pump->expectedSize - pump->bytesOut;
    pump->over = true;
  }
  pump->bytesOut += n;
  if (n > 0 && pump->output->WriteRun(data, n) < 0) return 1;
  return pump->over ? 1 : 0;
}

}  // namespace

int32_t ZRInflateEngine::Decompress(ZRStorage& input, ZRStorage& output, int32_t compressedLength,
                                    int32_t expectedSize) {
  bytesOut = 0;
  ZRCopyGuard guard(&input, &output);
  if (!Start(input, output, compressedLength)) return Outcome(input, output);
  if (output.FlushOutput() < 0) return Outcome(input, output);

  // zlib's callback decoder: it reads straight from the areas the input
  // lends (PeekInput) and decodes into its 32 KiB window, which is also
  // its output: each full window goes to the output storage as it is
  // (WriteRun), and zlib never copies output into a window of its own.
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  unsigned char* window = new (std::nothrow) unsigned char[1u << 15];
  if (window == nullptr || inflateBackInit(&stream, 15, window) != Z_OK) {
    delete[] window;
    SetError(&status, ZR_ERR_NO_MEMORY, "Not enough memory for the inflate decoder");
    return Outcome(input, output);
  }
  Pump pump = {&input, &output, compressedLength, expectedSize, 0, false};
  stream.next_in = Z_NULL;  // the decoder asks PullInput first
  int rc = inflateBack(&stream, PullInput, &pump, PushOutput, &pump);
  inflateBackEnd(&stream);
  delete[] window;
  bytesOut = pump.bytesOut;
  if (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && stream.next_in != Z_NULL && !pump.over)) {
    // Done, or the output failed (Z_BUF_ERROR from PushOutput): its status tells.
  } else if (pump.over) {
    SetError(&status, ZR_ERR_BAD_ARCHIVE, "Member data exceed the declared size of %d bytes",
             static_cast<int>(expectedSize));
  } else if (rc == Z_BUF_ERROR) {
    // PullInput found no more bytes (zlib then clears next_in).
    SetError(&status, ZR_ERR_BAD_ARCHIVE, "Deflate data end before the end of their stream");
  } else if (rc == Z_MEM_ERROR) {
    SetError(&status, ZR_ERR_NO_MEMORY, "Not enough memory for the inflate decoder");
  } else {
    SetError(&status, ZR_ERR_BAD_ARCHIVE, "Corrupt deflate data");
  }
  output.FlushOutput();  // everything decoded reaches the object before the result
  if (status.code >= 0 && output.status.code >= 0 && expectedSize >= 0 &&
      bytesOut != expectedSize) {
    SetError(&status, ZR_ERR_BAD_ARCHIVE, "Member data came to %d bytes, %d were declared",
             static_cast<int>(bytesOut), static_cast<int>(expectedSize));
  }
  return Outcome(input, output);
}

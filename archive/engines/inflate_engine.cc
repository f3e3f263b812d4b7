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

int32_t ZRInflateEngine::Decompress(ZRStorage& input, ZRStorage& output, int32_t compressedLength,
                                    int32_t expectedSize) {
  bytesOut = 0;
  ZRCopyGuard guard(&input, &output);
  if (input.status.code < 0 || output.status.code < 0) return Outcome(input, output);
  if (compressedLength < -1) {
    SetError(&status, ZR_ERR_BAD_ARCHIVE, "Compressed length %d is negative",
             static_cast<int>(compressedLength));
    return Outcome(input, output);
  }
  output.StartCrc(0xFFFFFFFFu);
  if (output.FlushOutput() < 0) return Outcome(input, output);

  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit2(&stream, -15) != Z_OK) {
    SetError(&status, ZR_ERR_NO_MEMORY, "Not enough memory for the inflate decoder");
    return Outcome(input, output);
  }
  stream.next_out = output.buffer;
  stream.avail_out = static_cast<uInt>(output.bufferSize);
  int32_t remaining = compressedLength;  // -1: up to the input's end
  bool inputEnded = false;
  for (;;) {
    if (stream.avail_in == 0 && !inputEnded) {
      int32_t n = input.readLimit - input.readIndex;
      if (n <= 0) {
        n = input.RefillBuffer(input.filePosition) < 0 ? 0 : input.readLimit - input.readIndex;
      }
      // Never hand the decoder a byte past the member's data, and never let
      // the remaining length go below zero.
      if (remaining >= 0 && n > remaining) n = remaining;
      if (remaining >= 0) remaining -= n;
      if (n <= 0) {
        n = 0;
        inputEnded = true;
      }
      stream.next_in = input.buffer + input.readIndex;
      stream.avail_in = static_cast<uInt>(n);
      input.readIndex += n;
    }
    int rc = inflate(&stream, Z_NO_FLUSH);
    int32_t produced = output.bufferSize - static_cast<int32_t>(stream.avail_out);
    if (produced > 0) {
      // Output beyond the declared size is neither written nor decoded
      // further: a member cannot grow past what its directory promised.
      bool over = expectedSize >= 0 && produced > expectedSize - bytesOut;
      if (over) produced = expectedSize - bytesOut;
      output.writeIndex = produced;
      bytesOut += produced;
      output.FlushOutput();
      output.writeIndex = 0;
      stream.next_out = output.buffer;
      stream.avail_out = static_cast<uInt>(output.bufferSize);
      if (over) {
        SetError(&status, ZR_ERR_BAD_ARCHIVE, "Member data exceed the declared size of %d bytes",
                 static_cast<int>(expectedSize));
        break;
      }
      if (output.status.code < 0) break;
    }
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR: no progress was possible. More input cures that unless
    // the input is used up.
    if (rc == Z_BUF_ERROR && stream.avail_in == 0 && !inputEnded) continue;
    if (rc == Z_BUF_ERROR) {
      SetError(&status, ZR_ERR_BAD_ARCHIVE, "Deflate data end before the end of their stream");
    } else if (rc == Z_MEM_ERROR) {
      SetError(&status, ZR_ERR_NO_MEMORY, "Not enough memory for the inflate decoder");
    } else {
      SetError(&status, ZR_ERR_BAD_ARCHIVE, "Corrupt deflate data");
    }
    break;
  }
  inflateEnd(&stream);
  if (status.code >= 0 && output.status.code >= 0 && expectedSize >= 0 &&
      bytesOut != expectedSize) {
    SetError(&status, ZR_ERR_BAD_ARCHIVE, "Member data came to %d bytes, %d were declared",
             static_cast<int>(bytesOut), static_cast<int>(expectedSize));
  }
  return Outcome(input, output);
}

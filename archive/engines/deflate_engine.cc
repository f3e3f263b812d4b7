/*
 * Compresses a whole input storage into raw deflate data with zlib. zlib reads straight from the
 * input's buffer and writes straight into the output's buffer, after any bytes already pending
 * there. Clone maps the ZIP deflate option codes to levels, and OptionFlags maps the level back to
 * the flag bits: code 110 gives level 1, whose flags are 4.
 */
#include "archive/engines/deflate_engine.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "archive/storage/storage.h"

ZRDeflateEngine::ZRDeflateEngine(int levelArg) : ZRCompressor(ZR_ENGINE_DEFLATE, "Deflate") {
  level = levelArg >= 0 && levelArg <= 9 ? levelArg : 6;
}

ZRCompressor* ZRDeflateEngine::Clone(int32_t code) const {
  int newLevel;
  switch (code) {
    case -1:
    case ZR_CODE_DEFLATED:
      newLevel = level;
      break;
    case ZR_CODE_DEFLATED + 1:
      newLevel = 9;
      break;
    case ZR_CODE_DEFLATED + 2:
    case ZR_CODE_DEFLATED + 3:
      newLevel = 1;
      break;
    default:
      return nullptr;
  }
  return new (std::nothrow) ZRDeflateEngine(newLevel);
}

int ZRDeflateEngine::OptionFlags() const {
  if (level == 9) return 2;
  if (level == 1) return 4;
  return 0;
}

int32_t ZRDeflateEngine::Compress(ZRStorage& input, ZRStorage& output) {
  ZRCopyGuard guard(&input, &output);
  if (!Start(input, output)) return status.code;
  // The output may hold pending bytes (a header written just before); the
  // encoder appends to them in place.
  if (output.writeIndex >= output.bufferSize && output.FlushOutput() < 0) {
    return status.CopyFrom(output.status).code;
  }

  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  // Window bits of -15 make zlib write raw deflate with no zlib header or trailer.
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return SetError(&status, ZR_ERR_NO_MEMORY, "Not enough memory for the deflate encoder");
  }
  stream.next_out = output.buffer + output.writeIndex;
  stream.avail_out = static_cast<uInt>(output.bufferSize - output.writeIndex);
  bool inputEnded = false;
  for (;;) {
    // The input is refilled only once zlib has taken all it was given, so the bytes it is still
    // reading stay in place even though readIndex has already moved past them.
    if (stream.avail_in == 0 && !inputEnded) {
      int32_t n = input.readLimit - input.readIndex;
      if (n <= 0) {
        n = input.RefillBuffer(input.filePosition) < 0 ? 0 : input.readLimit - input.readIndex;
      }
      if (n > INT32_MAX - bytesIn) {
        SetError(&status, ZR_ERR_READ, "%s is too large for a ZIP member", input.name.Get());
        break;
      }
      if (n <= 0) {
        n = 0;
        inputEnded = true;
      }
      inputCrc = ZRUpdateCrc(inputCrc, input.buffer + input.readIndex, n);
      bytesIn += n;
      stream.next_in = input.buffer + input.readIndex;
      stream.avail_in = static_cast<uInt>(n);
      input.readIndex += n;
    }
    int rc = deflate(&stream, inputEnded ? Z_FINISH : Z_NO_FLUSH);
    // writeIndex follows what zlib wrote, so the bytes still pending when the loop ends stay in
    // the output buffer.
    output.writeIndex = output.bufferSize - static_cast<int32_t>(stream.avail_out);
    if (stream.avail_out == 0) {
      if (output.FlushOutput() < 0) break;
      stream.next_out = output.buffer;
      stream.avail_out = static_cast<uInt>(output.bufferSize);
    }
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR means only that no progress was possible on this pass; the loop goes on with
    // fresh input or room.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      SetError(&status, ZR_ERR_WRITE, "Deflate encoder failed on %s", input.name.Get());
      break;
    }
  }
  bytesOut = stream.total_out > static_cast<uLong>(INT32_MAX)
                 ? INT32_MAX
                 : static_cast<int32_t>(stream.total_out);
  deflateEnd(&stream);
  return Outcome(input, output);
}

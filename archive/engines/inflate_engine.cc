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
  // zlib works straight on the storages' areas: it reads the input's next
  // run of bytes and decodes into the output's free room, as large as each
  // storage lends them (PeekInput, OutputRoom).
  unsigned char* room = nullptr;  // start of the room's unreported part
  int32_t remaining = compressedLength;  // -1: up to the input's end
  bool inputEnded = false;
  for (;;) {
    if (stream.avail_in == 0 && !inputEnded) {
      const unsigned char* slice = nullptr;
      int32_t n = input.PeekInput(&slice);
      // Never hand the decoder a byte past the member's data, and never let
      // the remaining length go below zero.
      if (remaining >= 0 && n > remaining) n = remaining;
      if (remaining >= 0) remaining -= n;
      if (n <= 0) {
        n = 0;
        inputEnded = true;
      } else {
        input.TakeInput(n);  // the whole slice counts as taken
      }
      stream.next_in = const_cast<Bytef*>(slice);
      stream.avail_in = static_cast<uInt>(n);
    }
    if (stream.avail_out == 0) {
      int32_t size = output.OutputRoom(&room);
      if (size <= 0) break;  // the output failed; its status tells
      stream.next_out = room;
      stream.avail_out = static_cast<uInt>(size);
    }
    int rc = inflate(&stream, Z_NO_FLUSH);
    int32_t produced = static_cast<int32_t>(stream.next_out - room);
    if (produced > 0) {
      // Output beyond the declared size is neither written nor decoded
      // further: a member cannot grow past what its directory promised.
      bool over = expectedSize >= 0 && produced > expectedSize - bytesOut;
      if (over) produced = expectedSize - bytesOut;
      bytesOut += produced;
      output.PutOutput(produced);
      room = stream.next_out;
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
  output.FlushOutput();  // everything decoded reaches the object before the result
  if (status.code >= 0 && output.status.code >= 0 && expectedSize >= 0 &&
      bytesOut != expectedSize) {
    SetError(&status, ZR_ERR_BAD_ARCHIVE, "Member data came to %d bytes, %d were declared",
             static_cast<int>(bytesOut), static_cast<int>(expectedSize));
  }
  return Outcome(input, output);
}

#include "archive/engines/xz_engine.h"

#include <lzma.h>

#include <new>

#include "archive/storage/storage.h"

ZRDecompressor* ZRXzEngine::Clone(int32_t code) const {
  if (code != -1 && code != ZR_CODE_XZ) return nullptr;
  return new (std::nothrow) ZRXzEngine();
}

namespace {

// What the decoder's own state needs beside the dictionary: the limit
// handed to liblzma is the dictionary bound plus this.
constexpr uint64_t kDecoderState = 1u << 20;

// liblzma's verdicts, in the library's codes. `stream` tells, after a
// memory-limit refusal, how much the data asked for.
int FailureOf(lzma_ret rc, lzma_stream& stream, ZRStatus* status) {
  switch (rc) {
    case LZMA_MEMLIMIT_ERROR:
      return SetError(status, ZR_ERR_BAD_ARCHIVE,
                      "xz data need %lu MiB to decode, more than the %lu MiB allowed",
                      static_cast<unsigned long>(lzma_memusage(&stream) >> 20),
                      static_cast<unsigned long>(ZRXzEngine::kMaxDictionary >> 20));
    case LZMA_MEM_ERROR:
      return SetError(status, ZR_ERR_NO_MEMORY, "Not enough memory for the xz decoder");
    case LZMA_FORMAT_ERROR:
      return SetError(status, ZR_ERR_BAD_ARCHIVE, "Member data are not an xz stream");
    case LZMA_OPTIONS_ERROR:
      return SetError(status, ZR_ERR_BAD_ARCHIVE, "xz data use a filter or option not supported");
    case LZMA_BUF_ERROR:
      return SetError(status, ZR_ERR_BAD_ARCHIVE, "xz data end before the end of their stream");
    case LZMA_DATA_ERROR:
      return SetError(status, ZR_ERR_BAD_ARCHIVE, "Corrupt xz data");
    default:
      return SetError(status, ZR_ERR_BAD_ARCHIVE, "xz decoder failed (liblzma code %d)",
                      static_cast<int>(rc));
  }
}

}  // namespace

// Each pass lends liblzma the input's next run (never past the member's
// data) and the output's free room (never past the declared size), then
// takes from the input exactly what liblzma consumed. Once the declared
// size is reached, a one-byte scratch area stands in for the output: the
// stream must end without filling it.
int32_t ZRXzEngine::Decompress(ZRStorage& input, ZRStorage& output, int32_t compressedLength,
                               int32_t expectedSize) {
  bytesOut = 0;
  ZRCopyGuard guard(&input, &output);
  if (!Start(input, output, compressedLength)) return Outcome(input, output);

  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret rc = lzma_stream_decoder(&stream, kMaxDictionary + kDecoderState, 0);
  if (rc != LZMA_OK) {
    FailureOf(rc, stream, &status);
    return Outcome(input, output);
  }
  int32_t remaining = compressedLength;  // -1: up to the input's end
  lzma_action action = LZMA_RUN;
  unsigned char scratch = 0;
  while (true) {
    const unsigned char* from = nullptr;
    int32_t n = action == LZMA_FINISH ? 0 : input.PeekInput(&from);
    if (remaining >= 0 && n > remaining) n = remaining;
    if (n <= 0) action = LZMA_FINISH;  // the member's data, or the input, ended
    stream.next_in = from;
    stream.avail_in = n > 0 ? static_cast<size_t>(n) : 0;

    unsigned char* to = &scratch;
    int32_t room = 1;
    bool full = expectedSize >= 0 && bytesOut == expectedSize;
    if (!full) {
      room = output.OutputRoom(&to);
      if (room <= 0) break;  // the output failed; its status tells
      if (expectedSize >= 0 && room > expectedSize - bytesOut) room = expectedSize - bytesOut;
    }
    stream.next_out = to;
    stream.avail_out = static_cast<size_t>(room);

    rc = lzma_code(&stream, action);
    int32_t consumed = n > 0 ? n - static_cast<int32_t>(stream.avail_in) : 0;
    int32_t produced = room - static_cast<int32_t>(stream.avail_out);
    input.TakeInput(consumed);
    if (remaining > 0) remaining -= consumed;
    if (full && produced > 0) {
      SetError(&status, ZR_ERR_BAD_ARCHIVE, "Member data exceed the declared size of %d bytes",
               static_cast<int>(expectedSize));
      break;
    }
    bytesOut += produced;
    if (!full && output.PutOutput(produced) < 0) break;
    if (rc == LZMA_STREAM_END) break;
    if (rc != LZMA_OK) {
      // Input that ended early shows as no progress with LZMA_FINISH; when
      // the input storage failed, its own code is the story (Outcome).
      FailureOf(rc, stream, &status);
      break;
    }
  }
  lzma_end(&stream);
  output.FlushOutput();  // everything decoded reaches the object before the result
  if (status.code >= 0 && output.status.code >= 0 && expectedSize >= 0 &&
      bytesOut != expectedSize) {
    SetError(&status, ZR_ERR_BAD_ARCHIVE, "Member data came to %d bytes, %d were declared",
             static_cast<int>(bytesOut), static_cast<int>(expectedSize));
  }
  return Outcome(input, output);
}

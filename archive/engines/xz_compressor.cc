#include "archive/engines/xz_compressor.h"

#include <lzma.h>

#include <cstring>
#include <new>

#include "archive/storage/storage.h"

ZRXzCompressor::ZRXzCompressor(int levelArg) : ZRCompressor(ZR_ENGINE_XZ, "xz") {
  level = levelArg >= 0 && levelArg <= 9 ? levelArg : 6;
}

ZRCompressor* ZRXzCompressor::Clone(int32_t code) const {
  if (code != -1 && code != ZR_CODE_XZ) return nullptr;
  return new (std::nothrow) ZRXzCompressor(level);
}

uint32_t ZRXzCompressor::DictionaryFor(int levelArg, int64_t inputSize) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, static_cast<uint32_t>(levelArg));
  uint32_t preset = options.dict_size;
  uint32_t cap = preset < kMaxDictionary ? preset : kMaxDictionary;
  // LZMA2 states the sizes 2^n and 2^n + 2^(n-1); the decoder allocates
  // the stated one. So: the smallest such size that holds the whole input.
  uint32_t fit = LZMA_DICT_SIZE_MIN;
  while (fit < cap && static_cast<int64_t>(fit) < inputSize) {
    fit = (fit & (fit - 1)) == 0 ? fit + fit / 2 : fit / 3 * 4;
  }
  return fit < cap ? fit : cap;
}

namespace {

// The filter chain of a member: [x86,] LZMA2 with the preset's settings and
// the fitted dictionary.
struct Filters {
  Filters(int level, int64_t inputSize, bool x86) {
    lzma_lzma_preset(&options, static_cast<uint32_t>(level));
    options.dict_size = ZRXzCompressor::DictionaryFor(level, inputSize);
    int n = 0;
    if (x86) chain[n++] = {LZMA_FILTER_X86, nullptr};
    chain[n++] = {LZMA_FILTER_LZMA2, &options};
    chain[n] = {LZMA_VLI_UNKNOWN, nullptr};
  }
  Filters(const Filters&) = delete;  // `chain` points into the object
  Filters& operator=(const Filters&) = delete;
  operator const lzma_filter*() const { return chain; }
  lzma_options_lzma options;
  lzma_filter chain[3];
};

// Sets up `stream` as an xz encoder for a member of `inputSize` bytes; false
// (with `status` set) when liblzma refuses.
bool StartEncoder(lzma_stream* stream, int level, int64_t inputSize, bool x86, ZRStatus* status) {
  Filters filters(level, inputSize, x86);
  lzma_ret rc = lzma_stream_encoder(stream, filters, LZMA_CHECK_CRC32);
  if (rc == LZMA_OK) return true;
  if (rc == LZMA_MEM_ERROR) {
    SetError(status, ZR_ERR_NO_MEMORY, "Not enough memory for the xz encoder");
  } else {
    SetError(status, ZR_ERR_WRITE, "xz encoder refused its settings (liblzma code %d)",
             static_cast<int>(rc));
  }
  return false;
}

}  // namespace

uint64_t ZRXzCompressor::EncoderMemory(int level, int64_t inputSize) {
  return lzma_raw_encoder_memusage(Filters(level, inputSize, true));
}

bool ZRXzCompressor::IsProgram(const unsigned char* head, int32_t length) {
  auto le16 = [head](uint32_t at) { return static_cast<uint32_t>(head[at] | head[at + 1] << 8); };
  if (length >= 20 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    uint32_t machine = head[5] == 2 ? static_cast<uint32_t>(head[18] << 8 | head[19]) : le16(18);
    return machine == 3 || machine == 62;  // i386, x86-64
  }
  if (length < 64 || head[0] != 'M' || head[1] != 'Z') return false;
  uint32_t at = le16(60) | le16(62) << 16;
  if (at > static_cast<uint32_t>(length) - 6) return false;
  uint32_t machine = le16(at + 4);
  return head[at] == 'P' && head[at + 1] == 'E' && head[at + 2] == 0 && head[at + 3] == 0 &&
         (machine == 0x14C || machine == 0x8664);  // i386, AMD64
}

// The first bytes are read ahead into `head` (they decide the filters);
// then each pass lends liblzma the rest of the head or the input's next
// run, and the output's free room, takes from the input exactly what
// liblzma consumed (folding it into the input's CRC) and places what it
// produced. The input's end finishes the stream.
int32_t ZRXzCompressor::Compress(ZRStorage& input, ZRStorage& output) {
  ZRCopyGuard guard(&input, &output);
  if (!Start(input, output)) return status.code;

  unsigned char head[kHeadSize];
  int32_t headLength = 0;
  const unsigned char* from = nullptr;
  int32_t n;
  while (headLength < kHeadSize && (n = input.PeekInput(&from)) > 0) {
    if (n > kHeadSize - headLength) n = kHeadSize - headLength;
    std::memcpy(head + headLength, from, static_cast<size_t>(n));
    input.TakeInput(n);
    headLength += n;
  }
  inputCrc = ZRUpdateCrc(inputCrc, head, headLength);
  bytesIn = headLength;
  x86 = IsProgram(head, headLength);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (!StartEncoder(&stream, level, input.size, x86, &status)) return status.code;
  stream.next_in = head;
  stream.avail_in = static_cast<size_t>(headLength);
  bool fromStorage = false;  // whether next_in points into the input's run
  lzma_action action = LZMA_RUN;
  while (true) {
    if (action == LZMA_RUN && stream.avail_in == 0) {
      n = input.PeekInput(&from);
      if (n <= 0) action = LZMA_FINISH;
      stream.next_in = from;
      stream.avail_in = n > 0 ? static_cast<size_t>(n) : 0;
      fromStorage = true;
    }
    unsigned char* to = nullptr;
    int32_t room = output.OutputRoom(&to);
    if (room <= 0) break;  // the output failed; its status tells
    stream.next_out = to;
    stream.avail_out = static_cast<size_t>(room);
    size_t offered = stream.avail_in;
    const uint8_t* start = stream.next_in;
    lzma_ret rc = lzma_code(&stream, action);
    int32_t consumed = static_cast<int32_t>(offered - stream.avail_in);
    if (fromStorage && consumed > 0) {
      if (consumed > INT32_MAX - bytesIn) {
        SetError(&status, ZR_ERR_READ, "%s is too large for a ZIP member", input.name.Get());
        break;
      }
      inputCrc = ZRUpdateCrc(inputCrc, start, consumed);
      bytesIn += consumed;
      input.TakeInput(consumed);
      // The rest of the run is lent only until the next PeekInput: ask
      // again rather than keep the pointer.
      stream.avail_in = 0;
    }
    int32_t produced = room - static_cast<int32_t>(stream.avail_out);
    if (produced > INT32_MAX - bytesOut) produced = INT32_MAX - bytesOut;
    bytesOut += produced;
    if (output.PutOutput(produced) < 0) break;
    if (rc == LZMA_STREAM_END) break;
    if (rc != LZMA_OK) {
      SetError(&status, rc == LZMA_MEM_ERROR ? ZR_ERR_NO_MEMORY : ZR_ERR_WRITE,
               "xz encoder failed on %s (liblzma code %d)", input.name.Get(), static_cast<int>(rc));
      break;
    }
  }
  lzma_end(&stream);
  return Outcome(input, output);
}

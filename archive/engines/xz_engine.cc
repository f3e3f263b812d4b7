#include "archive/engines/xz_engine.h"

#include <lzma.h>

#include <cstring>
#include <new>

#include "archive/storage/storage.h"

ZRDecompressor* ZRXzEngine::Clone(int32_t code) const {
  if (code != -1 && code != ZR_CODE_XZ) return nullptr;
  return new (std::nothrow) ZRXzEngine();
}

namespace {

// What the decoder's own state needs beside the dictionary: the limit on a
// block's filters is the dictionary bound plus this.
constexpr uint64_t kDecoderState = 1u << 20;

// liblzma's verdicts on block data, in the library's codes.
int FailureOf(lzma_ret rc, ZRStatus* status) {
  switch (rc) {
    case LZMA_MEM_ERROR:
      return SetError(status, ZR_ERR_NO_MEMORY, "Not enough memory for the xz decoder");
    case LZMA_BUF_ERROR:
      return SetError(status, ZR_ERR_BAD_ARCHIVE, "xz data end before the end of their stream");
    case LZMA_DATA_ERROR:
      return SetError(status, ZR_ERR_BAD_ARCHIVE, "Corrupt xz data");
    case LZMA_OPTIONS_ERROR:
      return SetError(status, ZR_ERR_BAD_ARCHIVE, "xz data use a filter or option not supported");
    default:
      return SetError(status, ZR_ERR_BAD_ARCHIVE, "xz decoder failed (liblzma code %d)",
                      static_cast<int>(rc));
  }
}

// The one xz stream a member holds, read part by part so that each block's
// filters are judged before the block is decoded (liblzma's stream decoder
// would take any chain its build knows, and builds differ: the stub's
// decodes LZMA2 and x86 only). Every reader of a package decides alike.
//
// The stream (integers little-endian, "varint" 1 to 9 bytes of 7 bits):
//
//   | part          | bytes     | contents                                        |
//   |---------------|-----------|-------------------------------------------------|
//   | stream header | 12        | FD 37 7A 58 5A 00; flags 00 cc (cc: check type);|
//   |               |           | CRC-32 of the flags                             |
//   | block header  | 4 * (s+1) | s (1..255); flags (filter count - 1, sizes      |
//   |               |           | present); sizes (varints); per filter: id,      |
//   |               |           | properties size, properties; zero padding;      |
//   |               |           | CRC-32 of all before                            |
//   | block data    | any       | what the filters made; zero padding to 4 bytes; |
//   |               |           | the check of the uncompressed bytes (0, 4, 8)   |
//   | ... more blocks, each a header and its data                                 |
//   | index         | 4 * k     | 00; record count; per block unpadded and        |
//   |               |           | uncompressed size (varints); padding; CRC-32    |
//   | stream footer | 12        | CRC-32 of the next 6 bytes; index size / 4 - 1  |
//   |               |           | (4); flags as in the header; 59 5A ("YZ")       |
//
// What a package may hold: checks none (the member's CRC-32 still guards
// it), CRC-32 or CRC-64, which every build verifies; each block through
// LZMA2 alone or x86 (no start offset) then LZMA2, with a dictionary of at
// most ZRXzEngine::kMaxDictionary. Nothing may follow the footer within the
// member: no stream padding, no second stream.
class XzStreamReader {
 public:
  explicit XzStreamReader(ZRStatus* status) : status_(status) {
    filters_[0].id = LZMA_VLI_UNKNOWN;
  }
  ~XzStreamReader() {
    lzma_filters_free(filters_, nullptr);
    lzma_end(&stream);
    if (index_ != nullptr) lzma_index_hash_end(index_, nullptr);
  }
  XzStreamReader(const XzStreamReader&) = delete;
  XzStreamReader& operator=(const XzStreamReader&) = delete;

  bool Done() const { return part_ == kEnd; }
  bool InBlockData() const { return part_ == kBlockData; }

  // Reads container bytes from `in` (`n` of them, none at the input's end)
  // into *used. False with the reason in the status when they are damaged
  // or end early.
  bool ReadContainer(const uint8_t* in, size_t n, size_t* used) {
    *used = 0;
    if (n == 0) return Fail("xz data end before the end of their stream");
    if (part_ == kBlockStart) return StartBlockOrIndex(in[0]);
    if (part_ == kIndex) return ReadIndex(in, n, used);
    size_t take = need_ - have_ < n ? need_ - have_ : n;
    std::memcpy(gathered_ + have_, in, take);
    have_ += take;
    *used = take;
    if (have_ < need_) return true;
    switch (part_) {
      case kStreamHeader: return OpenStream();
      case kBlockHeader: return OpenBlock();
      default: return CloseStream();
    }
  }

  // After the block decoder said LZMA_STREAM_END: the block goes into the
  // index's tally.
  bool EndBlock() {
    lzma_filters_free(filters_, nullptr);
    if (lzma_index_hash_append(index_, lzma_block_unpadded_size(&block_),
                               block_.uncompressed_size) != LZMA_OK) {
      return Fail("Corrupt xz data");
    }
    part_ = kBlockStart;
    return true;
  }

  lzma_stream stream = LZMA_STREAM_INIT;  // the current block's decoder

 private:
  enum Part { kStreamHeader, kBlockStart, kBlockHeader, kBlockData, kIndex, kFooter, kEnd };

  bool Fail(const char* text) {
    SetError(status_, ZR_ERR_BAD_ARCHIVE, "%s", text);
    return false;
  }

  void Gather(Part part, size_t count) {
    part_ = part;
    need_ = count;
    have_ = 0;
  }

  bool OpenStream() {
    lzma_ret rc = lzma_stream_header_decode(&flags_, gathered_);
    if (rc == LZMA_FORMAT_ERROR) return Fail("Member data are not an xz stream");
    if (rc != LZMA_OK) return Fail("Corrupt xz data");
    if (flags_.check != LZMA_CHECK_NONE && flags_.check != LZMA_CHECK_CRC32 &&
        flags_.check != LZMA_CHECK_CRC64) {
      return Fail("xz data use an integrity check other than CRC-32 or CRC-64");
    }
    index_ = lzma_index_hash_init(nullptr, nullptr);
    if (index_ == nullptr) {
      SetError(status_, ZR_ERR_NO_MEMORY, "Not enough memory for the xz decoder");
      return false;
    }
    part_ = kBlockStart;
    return true;
  }

  // A block header's first byte gives its size; 00 starts the index instead
  // (which the index reader takes from that byte on).
  bool StartBlockOrIndex(uint8_t first) {
    if (first == 0) {
      part_ = kIndex;
      return true;
    }
    Gather(kBlockHeader, lzma_block_header_size_decode(first));
    return true;
  }

  bool OpenBlock() {
    block_ = lzma_block();
    block_.version = 1;
    block_.check = flags_.check;
    block_.header_size = static_cast<uint32_t>(need_);
    block_.filters = filters_;
    lzma_ret rc = lzma_block_header_decode(&block_, nullptr, gathered_);
    // A filter this build does not know fails here (OPTIONS); one it knows
    // fails the vetting below: the same verdict either way.
    if (rc == LZMA_OPTIONS_ERROR || (rc == LZMA_OK && !SoundChain())) {
      return Fail("xz data use filters other than LZMA2, alone or after x86");
    }
    if (rc != LZMA_OK) return Fail("Corrupt xz data");
    uint64_t memory = lzma_raw_decoder_memusage(filters_);
    if (memory > ZRXzEngine::kMaxDictionary + kDecoderState) {
      SetError(status_, ZR_ERR_BAD_ARCHIVE,
               "xz data need %lu MiB to decode, more than the %lu MiB allowed",
               static_cast<unsigned long>(memory >> 20),
               static_cast<unsigned long>(ZRXzEngine::kMaxDictionary >> 20));
      return false;
    }
    rc = lzma_block_decoder(&stream, &block_);
    if (rc != LZMA_OK) {
      FailureOf(rc, status_);
      return false;
    }
    part_ = kBlockData;
    return true;
  }

  bool SoundChain() const {
    const lzma_filter* f = filters_;
    if (f->id == LZMA_FILTER_X86) {
      const auto* bcj = static_cast<const lzma_options_bcj*>(f->options);
      if (bcj != nullptr && bcj->start_offset != 0) return false;
      ++f;
    }
    return f[0].id == LZMA_FILTER_LZMA2 && f[1].id == LZMA_VLI_UNKNOWN;
  }

  bool ReadIndex(const uint8_t* in, size_t n, size_t* used) {
    lzma_ret rc = lzma_index_hash_decode(index_, in, used, n);
    if (rc == LZMA_STREAM_END) {
      Gather(kFooter, LZMA_STREAM_HEADER_SIZE);
      return true;
    }
    return rc == LZMA_OK || Fail("Corrupt xz data");
  }

  bool CloseStream() {
    lzma_stream_flags footer;
    lzma_ret rc = lzma_stream_footer_decode(&footer, gathered_);
    if (rc != LZMA_OK || lzma_stream_flags_compare(&flags_, &footer) != LZMA_OK ||
        footer.backward_size != lzma_index_hash_size(index_)) {
      return Fail("Corrupt xz data");
    }
    part_ = kEnd;
    return true;
  }

  ZRStatus* status_;
  Part part_ = kStreamHeader;
  uint8_t gathered_[LZMA_BLOCK_HEADER_SIZE_MAX];  // a header or the footer, as it arrives
  size_t need_ = LZMA_STREAM_HEADER_SIZE, have_ = 0;
  lzma_stream_flags flags_;
  lzma_block block_;
  lzma_filter filters_[LZMA_FILTERS_MAX + 1];
  lzma_index_hash* index_ = nullptr;
};

}  // namespace

// Each pass lends the reader the input's next run (never past the member's
// data): container parts are taken by the reader, block data go through the
// block's decoder into the output's free room (never past the declared
// size), and exactly what was consumed is taken from the input. Once the
// declared size is reached, a one-byte scratch area stands in for the
// output: the block must end without filling it.
int32_t ZRXzEngine::Decompress(ZRStorage& input, ZRStorage& output, int32_t compressedLength,
                               int32_t expectedSize) {
  bytesOut = 0;
  ZRCopyGuard guard(&input, &output);
  if (!Start(input, output, compressedLength)) return Outcome(input, output);

  XzStreamReader reader(&status);
  int32_t remaining = compressedLength;  // -1: up to the input's end
  unsigned char scratch = 0;
  while (!reader.Done()) {
    const unsigned char* from = nullptr;
    int32_t n = remaining == 0 ? 0 : input.PeekInput(&from);
    if (remaining >= 0 && n > remaining) n = remaining;
    if (n < 0) n = 0;
    if (!reader.InBlockData()) {
      size_t used = 0;
      bool sound = reader.ReadContainer(from, static_cast<size_t>(n), &used);
      input.TakeInput(static_cast<int32_t>(used));
      if (remaining > 0) remaining -= static_cast<int32_t>(used);
      if (!sound) break;
      continue;
    }
    lzma_stream& stream = reader.stream;
    stream.next_in = from;
    stream.avail_in = static_cast<size_t>(n);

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

    // The input's end, or the member's, is LZMA_FINISH: the block must end
    // with what it has (liblzma then says LZMA_BUF_ERROR).
    lzma_ret rc = lzma_code(&stream, n > 0 ? LZMA_RUN : LZMA_FINISH);
    int32_t consumed = n - static_cast<int32_t>(stream.avail_in);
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
    if (rc == LZMA_STREAM_END) {
      if (!reader.EndBlock()) break;
    } else if (rc != LZMA_OK) {
      // When the input storage failed, its own code is the story (Outcome).
      FailureOf(rc, &status);
      break;
    }
  }
  output.FlushOutput();  // everything decoded reaches the object before the result
  if (status.code >= 0 && reader.Done() && remaining > 0) {
    SetError(&status, ZR_ERR_BAD_ARCHIVE,
             "Member data go on for %d bytes after the end of their xz stream",
             static_cast<int>(remaining));
  }
  if (status.code >= 0 && output.status.code >= 0 && expectedSize >= 0 &&
      bytesOut != expectedSize) {
    SetError(&status, ZR_ERR_BAD_ARCHIVE, "Member data came to %d bytes, %d were declared",
             static_cast<int>(bytesOut), static_cast<int>(expectedSize));
  }
  return Outcome(input, output);
}

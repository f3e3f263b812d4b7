// ZREngine and its two kinds: ZRDecompressor turns the stored bytes of one
// archive member into the member's contents, ZRCompressor does the reverse.
// Engines are prototypes as well as workers: a toolkit keeps one object of
// each kind and makes fresh ones with Clone(code).
//
// Codes asked of Clone: -1 is the prototype's own kind with its settings;
// other values are engine type codes (copy 0, inflate/deflate 108, xz 195) and the
// compression codes an archive reader forms from a member's method:
// 100 + ZIP method, 108..111 for deflate with its option bits (and for
// deflate only: see ZRZipArchive::CompressionCode), 99 for an encrypted
// member.
#ifndef VSFX_ARCHIVE_ENGINES_ENGINE_H_
#define VSFX_ARCHIVE_ENGINES_ENGINE_H_

#include <cstdint>

#include "archive/storage/status.h"

class ZRStorage;

enum {
  ZR_ENGINE_COPY = 0,
  ZR_ENGINE_DEFLATE = 108,
  ZR_CODE_ENCRYPTED = 99,
  ZR_CODE_STORED = 100,
  ZR_CODE_DEFLATED = 108,  // 108..111: plus ZIP deflate option 0..3
  ZR_CODE_XZ = 195,        // ZIP method 95
  ZR_ENGINE_XZ = ZR_CODE_XZ,
};

class ZREngine {
 public:
  // `name` is a constant display name; it is not copied and never freed.
  ZREngine(int32_t typeCode, const char* name) : typeCode(typeCode), name(name) {}
  virtual ~ZREngine() = default;
  ZREngine(const ZREngine&) = delete;
  ZREngine& operator=(const ZREngine&) = delete;

  // The engine's private parameter block in the library's portable
  // records: for every engine here an empty one (a 16-bit big-endian zero).
  // Each returns the other storage's status code.
  virtual int WriteExtraData(ZRStorage& target);
  virtual int ReadExtraData(ZRStorage& source);
  // The ZIP general-purpose flag bits 1-2 that describe this engine's
  // deflate option (already shifted into place: 0, 2, 4 or 6).
  virtual int OptionFlags() const { return 0; }

  int32_t typeCode;
  const char* name;
  ZRStatus status;

 protected:
  // The common ending of Decompress and Compress: the input's failure,
  // else the output's, else this engine's own, copied into `status` and
  // returned.
  int32_t Outcome(ZRStorage& input, ZRStorage& output);
};

class ZRDecompressor : public ZREngine {
 public:
  using ZREngine::ZREngine;

  // A new engine for `code`, owned by the caller, or null when this
  // prototype does not serve the code or memory ran out.
  virtual ZRDecompressor* Clone(int32_t code) const = 0;

  // Decodes the member's data, which start at the input's current position
  // and are `compressedLength` bytes long (-1: up to the input's end), into
  // `output`. With `expectedSize` >= 0 the output must come to exactly that
  // many bytes: decoding stops, and fails, as soon as it would pass it, and
  // a shorter result fails too. Every byte written passes the output's CRC
  // register, which this call starts; `bytesOut` counts them.
  //
  // An unopened input is opened and an unopened output created for the
  // call and closed again afterwards. Returns 0, or a negative code that is
  // then also in `status`: a failing storage's own code and text (input
  // before output), or ZR_ERR_BAD_ARCHIVE when the data are corrupt, end
  // early or exceed `expectedSize`.
  virtual int32_t Decompress(ZRStorage& input, ZRStorage& output, int32_t compressedLength,
                             int32_t expectedSize = -1) = 0;

  int32_t bytesOut = 0;

 protected:
  // The common start of Decompress, once the storages are open: false when
  // a storage has failed already or the length is negative (then recorded
  // in `status`); else the output's CRC register is started.
  bool Start(ZRStorage& input, ZRStorage& output, int32_t compressedLength);
};

class ZRCompressor : public ZREngine {
 public:
  using ZREngine::ZREngine;

  // A new engine for `code`, owned by the caller, or null.
  virtual ZRCompressor* Clone(int32_t code) const = 0;

  // Encodes the input from its current position to its end into the output
  // at the output's current position. Afterwards `inputCrc` holds the CRC
  // register (complemented CRC-32) of the bytes read, `bytesIn` their count
  // and `bytesOut` the count of bytes written. Opening and the result are
  // as for ZRDecompressor::Decompress.
  virtual int32_t Compress(ZRStorage& input, ZRStorage& output) = 0;

  // Compression level 0 (store in deflate blocks) to 9 (smallest).
  int level = 6;
  uint32_t inputCrc = 0xFFFFFFFFu;
  int32_t bytesIn = 0;
  int32_t bytesOut = 0;

 protected:
  // The common start of Compress: resets the counts and the CRC register;
  // false when a storage has failed already, its status copied into
  // `status` (the input's before the output's).
  bool Start(ZRStorage& input, ZRStorage& output);
};

#endif  // VSFX_ARCHIVE_ENGINES_ENGINE_H_

/*
 * Holds the steps every engine shares: an empty extra-data block, the start of a call, and the
 * choice of which failure a call reports.
 */
#include "archive/engines/engine.h"

#include "archive/storage/storage.h"

int ZREngine::WriteExtraData(ZRStorage& target) {
  target.WriteBE16(0);
  return target.status.code;
}

int ZREngine::ReadExtraData(ZRStorage& source) {
  int16_t ignored;
  source.ReadBE16(ignored);
  return source.status.code;
}

bool ZRDecompressor::Start(ZRStorage& input, ZRStorage& output, int32_t compressedLength) {
  if (input.status.code < 0 || output.status.code < 0) return false;
  if (compressedLength < -1) {
    SetError(&status, ZR_ERR_BAD_ARCHIVE, "Compressed length %d is negative",
             static_cast<int>(compressedLength));
    return false;
  }
  // All ones is the starting value of the complemented CRC-32 register.
  output.StartCrc(0xFFFFFFFFu);
  return true;
}

int32_t ZREngine::Outcome(ZRStorage& input, ZRStorage& output) {
  // An input failure wins even over the engine's own error; the output's failure is taken only
  // when the engine has none.
  if (input.status.code < 0)
    status.CopyFrom(input.status);
  else if (output.status.code < 0 && status.code >= 0)
    status.CopyFrom(output.status);
  return status.code;
}

bool ZRCompressor::Start(ZRStorage& input, ZRStorage& output) {
  inputCrc = 0xFFFFFFFFu;
  bytesIn = bytesOut = 0;
  if (input.status.code < 0) status.CopyFrom(input.status);
  else if (output.status.code < 0) status.CopyFrom(output.status);
  return status.code >= 0;
}

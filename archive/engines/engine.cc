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

int32_t ZRDecompressor::Outcome(ZRStorage& input, ZRStorage& output) {
  if (input.status.code < 0)
    status.CopyFrom(input.status);
  else if (output.status.code < 0 && status.code >= 0)
    status.CopyFrom(output.status);
  return status.code;
}

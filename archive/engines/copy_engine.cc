/*
 * Copies a stored member's bytes unchanged from the input storage to the output, one lent run at a
 * time. It counts them against the compressed length and the declared size, and fails with
 * ZR_ERR_BAD_ARCHIVE when the data end early, run past the declared size or fall short of it.
 */
#include "archive/engines/copy_engine.h"

#include <cstring>
#include <new>

#include "archive/storage/storage.h"

ZRDecompressor* ZRCopyEngine::Clone(int32_t code) const {
  if (code != -1 && code != ZR_ENGINE_COPY) return nullptr;
  return new (std::nothrow) ZRCopyEngine();
}

int32_t ZRCopyEngine::Decompress(ZRStorage& input, ZRStorage& output, int32_t compressedLength,
                                 int32_t expectedSize) {
  bytesOut = 0;
  ZRCopyGuard guard(&input, &output);
  if (!Start(input, output, compressedLength)) return Outcome(input, output);
  // Runs as long as both storages lend them (PeekInput, OutputRoom).
  for (int32_t remaining = compressedLength; remaining != 0;) {
    const unsigned char* from = nullptr;
    int32_t n = input.PeekInput(&from);
    if (n <= 0) {
      if (compressedLength != -1) {
        SetError(&status, ZR_ERR_BAD_ARCHIVE, "Member data end %d bytes early",
                 static_cast<int>(remaining));
      }
      break;
    }
    // This is checked only when more input is lent, so a member of length -1 fails here only if
    // the input holds bytes past the declared size.
    if (expectedSize >= 0 && bytesOut == expectedSize) {
      SetError(&status, ZR_ERR_BAD_ARCHIVE, "Member data exceed the declared size of %d bytes",
               static_cast<int>(expectedSize));
      break;
    }
    unsigned char* to = nullptr;
    int32_t room = output.OutputRoom(&to);
    if (room <= 0) break;  // the output failed; its status tells
    // Each copy is the smallest of the lent run, the room, the remaining length and the declared
    // bytes left: run 4096, room 1024, remaining 700 and 500 left gives 500.
    if (n > room) n = room;
    if (remaining > 0 && n > remaining) n = remaining;
    if (expectedSize >= 0 && n > expectedSize - bytesOut) n = expectedSize - bytesOut;
    std::memcpy(to, from, static_cast<size_t>(n));
    input.TakeInput(n);
    bytesOut += n;
    if (remaining > 0) remaining -= n;
    if (output.PutOutput(n) < 0) break;
  }
  if (status.code >= 0 && expectedSize >= 0 && bytesOut != expectedSize) {
    SetError(&status, ZR_ERR_BAD_ARCHIVE, "Member data came to %d bytes, %d were declared",
             static_cast<int>(bytesOut), static_cast<int>(expectedSize));
  }
  return Outcome(input, output);
}

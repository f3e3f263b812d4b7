// CRC-32 as the library keeps it: reflected, polynomial 0xEDB88320, the
// register held without the final inversion (the complement of the standard
// CRC; start from 0xFFFFFFFF and invert the end value to get the usual one).
// Every extracted byte passes here once, so runs of 64 bytes or more are
// folded by carry-less multiplication where the processor has it; the rest,
// and every run elsewhere, goes through zlib's crc32.
#ifndef VSFX_ARCHIVE_STORAGE_CRC32_H_
#define VSFX_ARCHIVE_STORAGE_CRC32_H_

#include <cstdint>

// Folds `count` bytes at `data` into the register `crc` and returns the
// new register; a `count` of 0 or less returns `crc` unchanged. Any
// alignment, any split: folding a run in pieces gives the same register.
uint32_t ZRUpdateCrc(uint32_t crc, const void* data, int32_t count);

#endif  // VSFX_ARCHIVE_STORAGE_CRC32_H_

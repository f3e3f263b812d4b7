// ZRXzCompressor: the compressor that writes xz members (ZIP method 95: one
// xz stream holding the member, CRC-32 as its integrity check), through
// liblzma's single-threaded stream encoder. liblzma reads straight from the
// areas the input storage lends (PeekInput) and encodes into the room the
// output storage lends (OutputRoom).
//
// Filters, chosen per member by the kind of file: x86 code (a PE file whose
// MZ header's e_lfanew points at "PE\0\0" and a machine field of i386 or
// AMD64 within the first kHeadSize bytes, or an ELF file for i386 or
// x86-64) goes through the x86 branch filter before LZMA2; anything else is
// LZMA2 alone. The filter turns relative call targets into absolute ones,
// so that calls of one function look alike. Measured at preset 6 on Wine's
// DLLs, the filter saves 0.55 % on i386 ones and 0.03 % on AMD64 ones, and
// this rule comes within 0.13 % of trying both on every file; on ELF
// libraries it saves 3.3 %, while on other files it costs 0.3 %.
//
// Memory: the level is xz's preset (0-9), but the dictionary is never
// larger than the input rounded up to the next size LZMA2 can state (so a
// small file needs a small dictionary to encode and to decode), and never
// over kMaxDictionary, level 8's own (level 9's 64 MiB is cut to it). With
// 32 MiB the encoder takes about 370 MiB (64 MiB would take about 670 MiB),
// and files of 8 MiB or less, which the builder compresses on all cores,
// take at most about 100 MiB each.
#ifndef VSFX_ARCHIVE_ENGINES_XZ_COMPRESSOR_H_
#define VSFX_ARCHIVE_ENGINES_XZ_COMPRESSOR_H_

#include "archive/engines/engine.h"

class ZRXzCompressor : public ZRCompressor {
 public:
  static constexpr uint32_t kMaxDictionary = 32u << 20;
  // How much of the input's start is read before the filters are chosen.
  static constexpr int32_t kHeadSize = 4096;

  // Levels outside 0..9 are taken as 6, xz's default preset.
  explicit ZRXzCompressor(int level = 6);

  // -1 and ZR_CODE_XZ give an engine with this prototype's level; anything
  // else: null.
  ZRCompressor* Clone(int32_t code) const override;
  int32_t Compress(ZRStorage& input, ZRStorage& output) override;

  // The dictionary a member of `inputSize` bytes gets at `level`.
  static uint32_t DictionaryFor(int level, int64_t inputSize);
  // What the encoder allocates for a member of `inputSize` bytes at `level`.
  static uint64_t EncoderMemory(int level, int64_t inputSize);
  // Whether `head` (the first bytes of a file) starts x86 code as the
  // filter rule above says.
  static bool IsProgram(const unsigned char* head, int32_t length);

  // Set by Compress: whether the x86 filter was used.
  bool x86 = false;
};

#endif  // VSFX_ARCHIVE_ENGINES_XZ_COMPRESSOR_H_

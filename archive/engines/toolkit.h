// ZRToolkit: the prototypes from which an archive makes the objects it needs
// for each member: compressors, decompressors and storages. The archive asks
// by code or kind and never names a concrete class.
//
// A toolkit is a value: copying it clones every prototype, and it owns its
// arrays and every prototype in them (each one a clone it made itself, so
// it never shares an object with what it was built from). Each array is
// null-terminated, or null when the toolkit holds no prototype of that
// kind; the order is the order of addition and is the search order.
#ifndef VSFX_ARCHIVE_ENGINES_TOOLKIT_H_
#define VSFX_ARCHIVE_ENGINES_TOOLKIT_H_

#include <cstdint>

#include "archive/engines/engine.h"

class ZRStorage;

class ZRToolkit {
 public:
  ZRToolkit() = default;
  explicit ZRToolkit(const ZRCompressor& prototype) { Add(prototype); }
  explicit ZRToolkit(const ZRDecompressor& prototype) { Add(prototype); }
  explicit ZRToolkit(const ZRStorage& prototype) { Add(prototype); }
  ZRToolkit(const ZRToolkit& other);
  ZRToolkit& operator=(const ZRToolkit& other);
  ~ZRToolkit();

  // Each appends a clone of the prototype (engines with Clone(-1), storages
  // with Clone("", -1)) and returns this toolkit, so additions chain. Out of
  // memory leaves the toolkit unchanged.
  ZRToolkit& Add(const ZRCompressor& prototype);
  ZRToolkit& Add(const ZRDecompressor& prototype);
  ZRToolkit& Add(const ZRStorage& prototype);

  // The first non-null answer of the prototypes, in order, to Clone(code)
  // or Clone(name, kind); null when none answers. The caller owns it.
  ZRCompressor* CreateCompressor(int32_t code) const;
  ZRDecompressor* CreateDecompressor(int32_t code) const;
  ZRStorage* CreateStorage(const char* name, int kind) const;

  ZRCompressor** compressors = nullptr;
  ZRDecompressor** decompressors = nullptr;
  ZRStorage** storages = nullptr;
};

// A toolkit holding clones of both prototypes, `first` before `second` when
// they are of one kind. Serves every pair of the three kinds.
template <typename First, typename Second>
ZRToolkit Combine(const First& first, const Second& second) {
  ZRToolkit result(first);
  result.Add(second);
  return result;
}

#endif  // VSFX_ARCHIVE_ENGINES_TOOLKIT_H_

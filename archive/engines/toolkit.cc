#include "archive/engines/toolkit.h"

#include <cstddef>
#include <new>
#include <utility>

#include "archive/storage/storage.h"

namespace {

ZRCompressor* CloneOf(const ZRCompressor& p) { return p.Clone(-1); }
ZRDecompressor* CloneOf(const ZRDecompressor& p) { return p.Clone(-1); }
ZRStorage* CloneOf(const ZRStorage& p) { return p.Clone("", -1); }

template <typename T>
int32_t Count(T** array) {
  int32_t n = 0;
  if (array != nullptr) {
    while (array[n] != nullptr) ++n;
  }
  return n;
}

// Toolkits hold a handful of prototypes; more than this is refused.
constexpr int32_t kMaxPrototypes = 1024;

// A new array of n slots plus the terminator, all null; null without memory.
template <typename T>
T** NewArray(int32_t n) {
  if (n < 0 || n > kMaxPrototypes) return nullptr;
  T** array = new (std::nothrow) T*[static_cast<size_t>(n) + 1];
  if (array != nullptr) {
    for (int32_t i = 0; i <= n; ++i) array[i] = nullptr;
  }
  return array;
}

// Appends a clone of `prototype`. The existing prototypes move over to the
// new array; they are not cloned again.
template <typename T>
void Append(T**& array, const T& prototype) {
  int32_t n = Count(array);
  T** grown = NewArray<T>(n + 1);
  if (grown == nullptr) return;
  for (int32_t i = 0; i < n; ++i) grown[i] = array[i];
  grown[n] = CloneOf(prototype);
  delete[] array;
  array = grown;
}

// A clone of every prototype up to the terminator. A clone that fails
// leaves a null, which ends the list there.
template <typename T>
T** CopyArray(T** source) {
  if (source == nullptr) return nullptr;
  int32_t n = Count(source);
  T** copy = NewArray<T>(n);
  if (copy == nullptr) return nullptr;
  for (int32_t i = 0; i < n; ++i) copy[i] = CloneOf(*source[i]);
  return copy;
}

template <typename T>
void FreeArray(T**& array) {
  if (array == nullptr) return;
  for (int32_t i = 0; array[i] != nullptr; ++i) delete array[i];
  delete[] array;
  array = nullptr;
}

}  // namespace

ZRToolkit::ZRToolkit(const ZRToolkit& other)
    : compressors(CopyArray(other.compressors)),
      decompressors(CopyArray(other.decompressors)),
      storages(CopyArray(other.storages)) {}

ZRToolkit& ZRToolkit::operator=(const ZRToolkit& other) {
  if (this != &other) {
    ZRToolkit copy(other);
    std::swap(compressors, copy.compressors);
    std::swap(decompressors, copy.decompressors);
    std::swap(storages, copy.storages);
  }
  return *this;
}

ZRToolkit::~ZRToolkit() {
  FreeArray(compressors);
  FreeArray(decompressors);
  FreeArray(storages);
}

ZRToolkit& ZRToolkit::Add(const ZRCompressor& prototype) {
  Append(compressors, prototype);
  return *this;
}

ZRToolkit& ZRToolkit::Add(const ZRDecompressor& prototype) {
  Append(decompressors, prototype);
  return *this;
}

ZRToolkit& ZRToolkit::Add(const ZRStorage& prototype) {
  Append(storages, prototype);
  return *this;
}

ZRCompressor* ZRToolkit::CreateCompressor(int32_t code) const {
  for (int32_t i = 0; compressors != nullptr && compressors[i] != nullptr; ++i) {
    if (ZRCompressor* made = compressors[i]->Clone(code)) return made;
  }
  return nullptr;
}

ZRDecompressor* ZRToolkit::CreateDecompressor(int32_t code) const {
  for (int32_t i = 0; decompressors != nullptr && decompressors[i] != nullptr; ++i) {
    if (ZRDecompressor* made = decompressors[i]->Clone(code)) return made;
  }
  return nullptr;
}

ZRStorage* ZRToolkit::CreateStorage(const char* name, int kind) const {
  for (int32_t i = 0; storages != nullptr && storages[i] != nullptr; ++i) {
    if (ZRStorage* made = storages[i]->Clone(name, kind)) return made;
  }
  return nullptr;
}

/*
 * Each function dereferences its storage without a null check, so callers must pass a live
 * storage. ZRNewFileStorage is the only function here that allocates a storage. ZRDestroyStorage
 * is the only one that deletes it.
 */
#include "archive/storage/storage_functions.h"

#include <new>

#include "archive/storage/file_storage.h"

ZRStorage* ZRNewFileStorage(const char* name) {
  // The nothrow form of new yields null when memory runs out, instead of throwing.
  return new (std::nothrow) ZRFileStorage(name, ZR_STORAGE_BUFFER_SIZE, ZR_CASE_INSENSITIVE);
}

// Deleting through the base pointer runs the concrete kind's destructor, because ZRStorage's
// destructor is virtual; a null storage is allowed.
void ZRDestroyStorage(ZRStorage* storage) { delete storage; }

int ZRStorageOpen(ZRStorage* storage) { return storage->Open(); }

int ZRStorageCreate(ZRStorage* storage, int32_t sizeHint) {
  // Only -2 is remapped; every other hint, for example 0 or 4096, is passed through unchanged.
  return storage->Create(sizeHint == -2 ? -1 : sizeHint);
}

int ZRStorageClose(ZRStorage* storage) { return storage->Close(); }

int32_t ZRStorageReadBytes(ZRStorage* storage, void* destination, int32_t count) {
  return storage->ReadBytes(destination, count);
}

int32_t ZRStorageWriteBytes(ZRStorage* storage, const void* source, int32_t count) {
  return storage->WriteBytes(source, count);
}

int ZRStorageWriteString(ZRStorage* storage, const char* text) {
  return storage->WriteString(text);
}

int32_t ZRStorageTell(ZRStorage* storage) { return storage->Tell(); }

int ZRStorageReadLE16(ZRStorage* storage, int16_t& value) { return storage->ReadLE16(value); }
int ZRStorageReadBE16(ZRStorage* storage, int16_t& value) { return storage->ReadBE16(value); }
int ZRStorageReadLE32(ZRStorage* storage, int32_t& value) { return storage->ReadLE32(value); }
int ZRStorageReadBE32(ZRStorage* storage, int32_t& value) { return storage->ReadBE32(value); }
int ZRStorageWriteLE16(ZRStorage* storage, int16_t value) { return storage->WriteLE16(value); }
int ZRStorageWriteBE16(ZRStorage* storage, int16_t value) { return storage->WriteBE16(value); }
int ZRStorageWriteLE32(ZRStorage* storage, int32_t value) { return storage->WriteLE32(value); }
int ZRStorageWriteBE32(ZRStorage* storage, int32_t value) { return storage->WriteBE32(value); }

uint16_t ZRStorageSetPackedAttributes(ZRStorage* storage, uint16_t packed) {
  // Returns whatever SetPacked returns, unchanged.
  return storage->attributes.SetPacked(packed);
}

uint16_t ZRStoragePackedAttributes(ZRStorage* storage) { return storage->attributes.Packed(); }

void ZRStorageStartCrc(ZRStorage* storage, uint32_t initial) { storage->StartCrc(initial); }

uint32_t ZRStorageTakeCrc(ZRStorage* storage) { return storage->TakeCrc(); }

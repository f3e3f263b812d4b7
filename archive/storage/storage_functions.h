// Plain functions over ZRStorage for callers outside the class hierarchy:
// each takes the storage first and forwards to the member of the same name
// unchanged. The one exception is ZRStorageCreate, which turns a size hint
// of -2 into -1. No code path of the program calls them; they complete the
// storage interface.
#ifndef VSFX_ARCHIVE_STORAGE_STORAGE_FUNCTIONS_H_
#define VSFX_ARCHIVE_STORAGE_STORAGE_FUNCTIONS_H_

#include <cstdint>

#include "archive/storage/storage.h"

// A new closed disk-file storage for `name` with the buffer size and case
// mode every file storage of the program has (4096, ZR_CASE_INSENSITIVE);
// null when memory runs out. The caller owns it.
ZRStorage* ZRNewFileStorage(const char* name);
// Destroys the storage object (closing an open file first), not its file.
void ZRDestroyStorage(ZRStorage* storage);

int ZRStorageOpen(ZRStorage* storage);
int ZRStorageCreate(ZRStorage* storage, int32_t sizeHint);
int ZRStorageClose(ZRStorage* storage);
int32_t ZRStorageReadBytes(ZRStorage* storage, void* destination, int32_t count);
int32_t ZRStorageWriteBytes(ZRStorage* storage, const void* source, int32_t count);
int ZRStorageWriteString(ZRStorage* storage, const char* text);
int32_t ZRStorageTell(ZRStorage* storage);

int ZRStorageReadLE16(ZRStorage* storage, int16_t& value);
int ZRStorageReadBE16(ZRStorage* storage, int16_t& value);
int ZRStorageReadLE32(ZRStorage* storage, int32_t& value);
int ZRStorageReadBE32(ZRStorage* storage, int32_t& value);
int ZRStorageWriteLE16(ZRStorage* storage, int16_t value);
int ZRStorageWriteBE16(ZRStorage* storage, int16_t value);
int ZRStorageWriteLE32(ZRStorage* storage, int32_t value);
int ZRStorageWriteBE32(ZRStorage* storage, int32_t value);

// SetPacked and Packed of the storage's attributes.
uint16_t ZRStorageSetPackedAttributes(ZRStorage* storage, uint16_t packed);
uint16_t ZRStoragePackedAttributes(ZRStorage* storage);

void ZRStorageStartCrc(ZRStorage* storage, uint32_t initial);
uint32_t ZRStorageTakeCrc(ZRStorage* storage);

#endif  // VSFX_ARCHIVE_STORAGE_STORAGE_FUNCTIONS_H_

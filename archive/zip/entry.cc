/*
 * Keeps entries in a circular ring around a sentinel head. An entry's constructor links it just
 * before the head, which is the end of the ring, and its destructor unlinks it, so deleting any
 * entry leaves the ring whole. GetNextEntry stops when it reaches the head, which marks both ends.
 * The list creates its sentinel first; if that allocation fails, head stays null, new entries stay
 * unlinked and the list reads as empty.
 */
#include "archive/zip/entry.h"

#include <cstring>
#include <new>

#include "archive/storage/storage.h"

ZREntry::ZREntry(ZREntryList& listArg, ZRStorage* storageArg, ZRCompressor* compressorArg,
                 ZRDecompressor* decompressorArg)
    : next(this),
      prev(this),
      list(&listArg),
      storage(storageArg),
      compressor(compressorArg),
      decompressor(decompressorArg) {
  // The sentinel has a null storage, and while it is being built list->head is still null, so it
  // links to nothing.
  if (storage != nullptr && list->head != nullptr) InsertBefore(list->head);
}

ZREntry::~ZREntry() {
  delete[] comment;
  delete storage;
  delete compressor;
  delete decompressor;
  // An entry whose next is itself is unlinked, so there are no neighbours to mend.
  if (next != this) {
    next->prev = prev;
    prev->next = next;
  }
}

ZREntry* ZREntry::GetNextEntry() const {
  // A lone entry has next == this and therefore has no successor.
  return next == this || next == list->head ? nullptr : next;
}

int ZREntry::SetComment(const char* text) {
  delete[] comment;
  comment = nullptr;
  if (text == nullptr) return 0;
  size_t length = std::strlen(text);
  comment = new (std::nothrow) char[length + 1];
  if (comment == nullptr) {
    // On failure comment stays null, so the previous comment is already gone.
    return SetError(&list->status, ZR_ERR_NO_MEMORY,
                    "Failed to allocate memory when adding comment to storage object %s",
                    storage != nullptr ? storage->name.Get() : "");
  }
  std::memcpy(comment, text, length + 1);
  return 0;
}

void ZREntry::InsertBefore(ZREntry* other) {
  next = other;
  prev = other->prev;
  other->prev->next = this;
  other->prev = this;
}

ZREntryList::ZREntryList(ZRMonitor* monitorArg, const ZRToolkit& toolkitArg)
    : head(nullptr),
      monitor(monitorArg != nullptr ? monitorArg : ZRDefaultMonitor()),
      toolkit(toolkitArg) {
  head = new (std::nothrow) ZREntry(*this, nullptr, nullptr, nullptr);
}

ZREntryList::~ZREntryList() {
  for (ZREntry* entry = GetFirstEntry(); entry != nullptr;) {
    ZREntry* following = entry->GetNextEntry();
    delete entry;
    entry = following;
  }
  delete head;
}

ZREntry* ZREntryList::GetFirstEntry() const {
  return head == nullptr ? nullptr : head->GetNextEntry();
}

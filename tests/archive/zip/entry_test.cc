// Entries and entry lists: the ring, ownership and comments.
#include "archive/zip/entry.h"

#include <gtest/gtest.h>

#include <climits>

#include "archive/engines/copy_engine.h"
#include "archive/storage/memory_storage.h"
#include "archive/zip/zip_archive.h"

namespace {

// Counts destructions, so that ownership shows.
struct Counted : MemoryStorage {
  // Each destruction adds one to the counter that `deaths` points at, so a test can share one
  // counter among many storages and engines and read how many died.
  explicit Counted(int* deaths) : deaths(deaths) {}
  ~Counted() override { ++*deaths; }
  int* deaths;
};
// Counts destructions like Counted, but for an engine, so one counter covers both kinds of object
// an entry may hold.
struct CountedEngine : ZRCopyEngine {
  explicit CountedEngine(int* deaths) : deaths(deaths) {}
  ~CountedEngine() override { ++*deaths; }
  int* deaths;
};

TEST(EntryList, EntriesKeepConstructionOrderAndUnlinkOnDeletion) {
  int deaths = 0;
  {
    ZREntryList list;
    EXPECT_EQ(nullptr, list.GetFirstEntry());
    EXPECT_EQ(ZRDefaultMonitor(), list.monitor);
    // Each entry built with a storage joins the list's ring at the end, so a is first and c is
    // last with no next entry.
    ZREntry* a = new ZREntry(list, new Counted(&deaths), nullptr, new CountedEngine(&deaths));
    ZREntry* b = new ZREntry(list, new Counted(&deaths), nullptr, nullptr);
    ZREntry* c = new ZREntry(list, new Counted(&deaths), nullptr, new CountedEngine(&deaths));
    EXPECT_EQ(a, list.GetFirstEntry());
    EXPECT_EQ(b, a->GetNextEntry());
    EXPECT_EQ(nullptr, c->GetNextEntry());
    // A fresh entry starts with mark 1, while its offset and compressed size start at -1.
    EXPECT_EQ(1, b->mark);
    EXPECT_EQ(-1, b->offset);
    EXPECT_EQ(-1, b->compressedSize);
    // Deleting b destroys only its storage, since it has no engine, and relinks a straight to c.
    delete b;
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(c, a->GetNextEntry());
    // An entry without a storage is in no ring.
    ZREntry loose(list, nullptr, nullptr, nullptr);
    EXPECT_EQ(nullptr, loose.GetNextEntry());
    EXPECT_EQ(c, a->GetNextEntry());
  }
  // a and c were never deleted by hand, so the list's destruction must have freed them: three
  // storages and two engines make five.
  EXPECT_EQ(5, deaths);  // every storage and engine exactly once
}

TEST(EntryList, CommentsAreCopiesAndNullRemovesThem) {
  ZREntryList list;
  ZREntry* e = new ZREntry(list, new MemoryStorage, nullptr, nullptr);
  EXPECT_EQ(nullptr, e->comment);
  char text[] = "first";
  // SetComment copies the text: changing `text[0]` afterwards leaves the stored comment as
  // "first".
  EXPECT_EQ(0, e->SetComment(text));
  text[0] = 'X';
  EXPECT_STREQ("first", e->comment);
  EXPECT_EQ(0, e->SetComment(""));
  EXPECT_STREQ("", e->comment);
  EXPECT_EQ(0, e->SetComment(nullptr));
  EXPECT_EQ(nullptr, e->comment);
}

TEST(Archive, SumOfCompressedSizesIsBounded) {
  MemoryStorage storage;
  ZRZipArchive archive(&storage);
  ZREntryList list;
  // Each entry's size is INT32_MAX - 5, so three of them would overflow 32 bits; the sum saturates
  // at INT32_MAX instead.
  for (int i = 0; i < 3; ++i) {
    ZREntry* e = new ZREntry(list, new MemoryStorage, nullptr, nullptr);
    e->compressedSize = INT32_MAX - 5;
  }
  EXPECT_EQ(INT32_MAX, archive.SumCompressedSizes(list));
  list.GetFirstEntry()->compressedSize = 10;
  // Mark 0 leaves the middle entry out, so the sum is 10 + 20 = 30.
  list.GetFirstEntry()->GetNextEntry()->mark = 0;
  list.GetFirstEntry()->GetNextEntry()->GetNextEntry()->compressedSize = 20;
  EXPECT_EQ(30, archive.SumCompressedSizes(list));
  // A -1 on the first entry makes the whole sum -1.
  list.GetFirstEntry()->compressedSize = -1;
  EXPECT_EQ(-1, archive.SumCompressedSizes(list));
}

TEST(Archive, OwnsOnlyTheStorageItMade) {
  int deaths = 0;
  Counted* mine = new Counted(&deaths);
  { ZRZipArchive archive(mine); }
  EXPECT_EQ(0, deaths);
  delete mine;
  // An archive made from a name owns its file storage; the file is not
  // touched until it is read.
  ZRZipArchive named("never opened.zip");
  // Construction from a name leaves the status code at 0 and names the storage with the given
  // string.
  EXPECT_EQ(0, named.status.code);
  EXPECT_STREQ("never opened.zip", named.storage->name.Get());
}

}  // namespace

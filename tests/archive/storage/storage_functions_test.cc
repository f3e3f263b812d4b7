// The plain functions over ZRStorage: each must do what its member does.
#include "archive/storage/storage_functions.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/storage/memory_storage.h"
#include "support/test_dir.h"

namespace {

// Everything a call can leave behind in a storage, as one text.
std::string State(MemoryStorage& s) {
  std::string state = std::to_string(s.Tell()) + "|" + std::to_string(s.status.code) + "|" +
                      std::to_string(s.crcActive) + "|" + std::to_string(s.crc) + "|" +
                      std::to_string(s.attributes.Packed()) + "|" +
                      std::to_string(s.sizeHint) + "|" + (s.buffer ? "open" : "closed");
  s.Close();
  return state + "|" + s.data;
}

// Each case runs a plain function on one storage and the member it stands
// for on another; both start as a closed storage over the same bytes, and
// must give the same result and leave the same state.
using Call = std::string (*)(ZRStorage* s);

TEST(StorageFunctions, ForwardToTheirMembers) {
  struct Case {
    const char* what;
    Call plain;
    Call member;
  };
  const Case cases[] = {
      {"Open", [](ZRStorage* s) { return std::to_string(ZRStorageOpen(s)); },
       [](ZRStorage* s) { return std::to_string(s->Open()); }},
      {"Create turns a hint of -2 into -1",
       [](ZRStorage* s) { return std::to_string(ZRStorageCreate(s, -2)); },
       [](ZRStorage* s) { return std::to_string(s->Create(-1)); }},
      {"Create passes other hints",
       [](ZRStorage* s) { return std::to_string(ZRStorageCreate(s, 77)); },
       [](ZRStorage* s) { return std::to_string(s->Create(77)); }},
      {"Close",
       [](ZRStorage* s) { return std::to_string(s->Open()) + std::to_string(ZRStorageClose(s)); },
       [](ZRStorage* s) { return std::to_string(s->Open()) + std::to_string(s->Close()); }},
      {"ReadBytes and Tell",
       [](ZRStorage* s) {
         char b[4] = {};
         s->Open();
         return std::to_string(ZRStorageReadBytes(s, b, 3)) + b + std::to_string(ZRStorageTell(s));
       },
       [](ZRStorage* s) {
         char b[4] = {};
         s->Open();
         return std::to_string(s->ReadBytes(b, 3)) + b + std::to_string(s->Tell());
       }},
      {"WriteBytes and WriteString",
       [](ZRStorage* s) {
         s->Create(-1);
         return std::to_string(ZRStorageWriteBytes(s, "xyz", 3)) +
                std::to_string(ZRStorageWriteString(s, "abc"));
       },
       [](ZRStorage* s) {
         s->Create(-1);
         return std::to_string(s->WriteBytes("xyz", 3)) + std::to_string(s->WriteString("abc"));
       }},
      {"fixed-width reads",
       [](ZRStorage* s) {
         int16_t a, b;
         int32_t c, d;
         s->Open();
         int r = ZRStorageReadLE16(s, a) + ZRStorageReadBE16(s, b) + ZRStorageReadLE32(s, c) +
                 ZRStorageReadBE32(s, d);
         return std::to_string(r) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                std::to_string(c) + " " + std::to_string(d);
       },
       [](ZRStorage* s) {
         int16_t a, b;
         int32_t c, d;
         s->Open();
         int r = s->ReadLE16(a) + s->ReadBE16(b) + s->ReadLE32(c) + s->ReadBE32(d);
         return std::to_string(r) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                std::to_string(c) + " " + std::to_string(d);
       }},
      {"fixed-width writes",
       [](ZRStorage* s) {
         s->Create(-1);
         return std::to_string(ZRStorageWriteLE16(s, 0x0102) + ZRStorageWriteBE16(s, 0x0304) +
                               ZRStorageWriteLE32(s, 0x05060708) +
                               ZRStorageWriteBE32(s, 0x090A0B0C));
       },
       [](ZRStorage* s) {
         s->Create(-1);
         return std::to_string(s->WriteLE16(0x0102) + s->WriteBE16(0x0304) +
                               s->WriteLE32(0x05060708) + s->WriteBE32(0x090A0B0C));
       }},
      {"packed attributes",
       [](ZRStorage* s) {
         return std::to_string(ZRStorageSetPackedAttributes(s, 0xC00F)) +
                std::to_string(ZRStoragePackedAttributes(s));
       },
       [](ZRStorage* s) {
         return std::to_string(s->attributes.SetPacked(0xC00F)) +
                std::to_string(s->attributes.Packed());
       }},
      {"CRC",
       [](ZRStorage* s) {
         s->Create(-1);
         ZRStorageStartCrc(s, 0x12345678u);
         s->WriteBytes("abc", 3);
         return std::to_string(ZRStorageTakeCrc(s));
       },
       [](ZRStorage* s) {
         s->Create(-1);
         s->StartCrc(0x12345678u);
         s->WriteBytes("abc", 3);
         return std::to_string(s->TakeCrc());
       }},
  };
  const std::string bytes = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C";
  for (const Case& c : cases) {
    MemoryStorage viaPlain(bytes), viaMember(bytes);
    EXPECT_EQ(c.member(&viaMember), c.plain(&viaPlain)) << c.what;
    EXPECT_EQ(State(viaMember), State(viaPlain)) << c.what;
  }
  // The hint itself, not only its agreement with the member.
  MemoryStorage s;
  ZRStorageCreate(&s, -2);
  EXPECT_EQ(-1, s.sizeHint);
}

TEST(StorageFunctions, NewFileStorageAndDestroy) {
  TestDir dir;
  std::string name = dir.Join("plain.bin");
  ZRStorage* s = ZRNewFileStorage(name.c_str());
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(ZR_STORAGE_FILE, s->kind);
  EXPECT_EQ(4096, s->bufferSize);
  EXPECT_EQ(ZR_CASE_INSENSITIVE, s->name.CaseMode());
  EXPECT_EQ(name, s->name.Get());
  EXPECT_EQ(nullptr, s->buffer);
  ASSERT_EQ(0, ZRStorageCreate(s, -2));
  ZRStorageWriteString(s, "kept");
  // Destroying an open file storage through the base runs its own clean-up:
  // the pending bytes reach the file.
  ZRDestroyStorage(s);
  EXPECT_EQ(std::string("\x00\x04kept", 6), dir.ReadFile("plain.bin"));
}

}  // namespace

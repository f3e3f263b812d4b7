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

std::string Str(long long value) { return std::to_string(value); }

// Each plain function beside the member it stands for, so that a case is
// written once: Via<true> calls the plain function, Via<false> the member.
template <bool kPlain>
struct Via {
  static constexpr bool plain = kPlain;
  static int Open(ZRStorage* s) { return kPlain ? ZRStorageOpen(s) : s->Open(); }
  static int Create(ZRStorage* s, int32_t hint) {
    return kPlain ? ZRStorageCreate(s, hint) : s->Create(hint);
  }
  static int Close(ZRStorage* s) { return kPlain ? ZRStorageClose(s) : s->Close(); }
  static int32_t ReadBytes(ZRStorage* s, void* to, int32_t n) {
    return kPlain ? ZRStorageReadBytes(s, to, n) : s->ReadBytes(to, n);
  }
  static int32_t WriteBytes(ZRStorage* s, const void* from, int32_t n) {
    return kPlain ? ZRStorageWriteBytes(s, from, n) : s->WriteBytes(from, n);
  }
  static int WriteString(ZRStorage* s, const char* text) {
    return kPlain ? ZRStorageWriteString(s, text) : s->WriteString(text);
  }
  static int32_t Tell(ZRStorage* s) { return kPlain ? ZRStorageTell(s) : s->Tell(); }
  static int ReadLE16(ZRStorage* s, int16_t& v) {
    return kPlain ? ZRStorageReadLE16(s, v) : s->ReadLE16(v);
  }
  static int ReadBE16(ZRStorage* s, int16_t& v) {
    return kPlain ? ZRStorageReadBE16(s, v) : s->ReadBE16(v);
  }
  static int ReadLE32(ZRStorage* s, int32_t& v) {
    return kPlain ? ZRStorageReadLE32(s, v) : s->ReadLE32(v);
  }
  static int ReadBE32(ZRStorage* s, int32_t& v) {
    return kPlain ? ZRStorageReadBE32(s, v) : s->ReadBE32(v);
  }
  static int WriteLE16(ZRStorage* s, int16_t v) {
    return kPlain ? ZRStorageWriteLE16(s, v) : s->WriteLE16(v);
  }
  static int WriteBE16(ZRStorage* s, int16_t v) {
    return kPlain ? ZRStorageWriteBE16(s, v) : s->WriteBE16(v);
  }
  static int WriteLE32(ZRStorage* s, int32_t v) {
    return kPlain ? ZRStorageWriteLE32(s, v) : s->WriteLE32(v);
  }
  static int WriteBE32(ZRStorage* s, int32_t v) {
    return kPlain ? ZRStorageWriteBE32(s, v) : s->WriteBE32(v);
  }
  static uint16_t SetPackedAttributes(ZRStorage* s, uint16_t packed) {
    return kPlain ? ZRStorageSetPackedAttributes(s, packed) : s->attributes.SetPacked(packed);
  }
  static uint16_t PackedAttributes(ZRStorage* s) {
    return kPlain ? ZRStoragePackedAttributes(s) : s->attributes.Packed();
  }
  static void StartCrc(ZRStorage* s, uint32_t initial) {
    if (kPlain) {
      ZRStorageStartCrc(s, initial);
    } else {
      s->StartCrc(initial);
    }
  }
  static uint32_t TakeCrc(ZRStorage* s) { return kPlain ? ZRStorageTakeCrc(s) : s->TakeCrc(); }
};

// Runs `steps` through the plain functions on one storage and through the
// members on another; both start as a closed storage over the same bytes,
// and must give the same result and leave the same state.
template <class Steps>
void ExpectAlike(const char* what, Steps steps) {
  const std::string bytes = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C";
  MemoryStorage viaPlain(bytes), viaMember(bytes);
  EXPECT_EQ(steps(Via<false>(), &viaMember), steps(Via<true>(), &viaPlain)) << what;
  EXPECT_EQ(State(viaMember), State(viaPlain)) << what;
}

TEST(StorageFunctions, ForwardToTheirMembers) {
  ExpectAlike("Open", [](auto via, ZRStorage* s) { return Str(via.Open(s)); });
  // The one function that does not pass its argument on unchanged.
  ExpectAlike("Create turns a hint of -2 into -1", [](auto via, ZRStorage* s) {
    return Str(via.Create(s, via.plain ? -2 : -1));
  });
  ExpectAlike("Create passes other hints",
              [](auto via, ZRStorage* s) { return Str(via.Create(s, 77)); });
  ExpectAlike("Close",
              [](auto via, ZRStorage* s) { return Str(via.Open(s)) + Str(via.Close(s)); });
  ExpectAlike("ReadBytes and Tell", [](auto via, ZRStorage* s) {
    char b[4] = {};
    s->Open();
    return Str(via.ReadBytes(s, b, 3)) + b + Str(via.Tell(s));
  });
  ExpectAlike("WriteBytes and WriteString", [](auto via, ZRStorage* s) {
    s->Create(-1);
    return Str(via.WriteBytes(s, "xyz", 3)) + Str(via.WriteString(s, "abc"));
  });
  ExpectAlike("fixed-width reads", [](auto via, ZRStorage* s) {
    int16_t a, b;
    int32_t c, d;
    s->Open();
    int r = via.ReadLE16(s, a) + via.ReadBE16(s, b) + via.ReadLE32(s, c) + via.ReadBE32(s, d);
    return Str(r) + " " + Str(a) + " " + Str(b) + " " + Str(c) + " " + Str(d);
  });
  ExpectAlike("fixed-width writes", [](auto via, ZRStorage* s) {
    s->Create(-1);
    return Str(via.WriteLE16(s, 0x0102) + via.WriteBE16(s, 0x0304) +
               via.WriteLE32(s, 0x05060708) + via.WriteBE32(s, 0x090A0B0C));
  });
  ExpectAlike("packed attributes", [](auto via, ZRStorage* s) {
    return Str(via.SetPackedAttributes(s, 0xC00F)) + Str(via.PackedAttributes(s));
  });
  ExpectAlike("CRC", [](auto via, ZRStorage* s) {
    s->Create(-1);
    via.StartCrc(s, 0x12345678u);
    s->WriteBytes("abc", 3);
    return Str(via.TakeCrc(s));
  });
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

// The resource-section rewrite and the identity's parts against the
// stand-in stubs that carry the stub's own resources (both image forms):
// a rebuilt section keeps every resource, the formats read back as they
// were written, and damaged inputs are refused with a reason.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builder/identity.h"
#include "builder/pe_image.h"
#include "builder/pe_resource.h"
#include "builder/resource_formats.h"
#include "builder/resource_tree.h"
#include "package/package_format.h"

namespace {

using namespace builder;

// Reads a whole file from STANDIN_DIR as raw bytes. A file that is missing or unreadable gives an
// empty vector rather than an error, so callers must assert that the content is non-empty or let
// the parser refuse it.
std::vector<unsigned char> ReadStandIn(const char* name) {
  std::ifstream in(std::string(STANDIN_DIR) + "/" + name, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
}

// The two stub images that carry resources, one per image form; each test that loops over this
// list runs once for each form.
const char* const kResourceStandIns[] = {"standin_res32.exe", "standin_res64.exe"};

// Checking the sizes first means that lookups from a into b are enough to catch an entry missing
// from b or an extra one in it. Each matching entry, keyed by type, name and language, must have
// the same bytes and code page.
void ExpectSameResources(const ResourceTree& a, const ResourceTree& b) {
  ASSERT_EQ(a.resources().size(), b.resources().size());
  for (const Resource& r : a.resources()) {
    const Resource* other = b.Find(r.type, r.name, r.language);
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on and
    // reports any later failures too.
    ASSERT_NE(nullptr, other) << "type " << r.type.number << " name " << r.name.number;
    EXPECT_EQ(r.data, other->data) << "type " << r.type.number << " name " << r.name.number;
    EXPECT_EQ(r.codePage, other->codePage);
  }
}

// Full round trip: read the tree, grow it, write it back into the image, then read it again and
// check both the image structure and the loader-style lookup.
TEST(ResourceRewrite, KeepsEveryResourceAndASoundImage) {
  for (const char* name : kResourceStandIns) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> image = ReadStandIn(name);
    ASSERT_FALSE(image.empty());
    ResourceTree before;
    std::string error;
    ASSERT_TRUE(ReadResources(image, &before, &error)) << error;
    // A larger section: a resource of 10000 bytes moves the end past a page.
    ResourceTree changed = before;
    // Adds a version resource under number 1 in US English, which makes the rewritten section
    // larger than the original.
    changed.Put(ResourceId::Number(kRtVersion), ResourceId::Number(1), kLanguageUsEnglish,
                std::vector<unsigned char>(10000, 0xAB));
    ASSERT_TRUE(ReplaceResources(&image, changed, &error)) << error;
    ResourceTree after;
    ASSERT_TRUE(ReadResources(image, &after, &error)) << error;
    // The comparison is against `changed` rather than `before`, because the rewritten image must
    // also hold the added resource.
    ExpectSameResources(changed, after);
    // The image is checked against its own length, so the headers, the section table and the image
    // size must still agree after the section grew.
    EXPECT_TRUE(CheckPeStructure(image, static_cast<int64_t>(image.size()), &error)) << error;
    // The descriptor is found where the loader would find it, with its bytes.
    ResourceLocation where;
    ASSERT_TRUE(LocateResource(image, package::kResourceName, &where,
                               &error))
        << error;
    // Reads the first little-endian 32-bit word at the descriptor's file offset, which must still
    // be 404 after the rewrite.
    EXPECT_EQ(404u, package::GetLE32(&image[where.fileOffset]));
    // The image ends exactly at the end of the file, which is the layout that the refusals in the
    // next test require.
    EXPECT_EQ(image.size(), where.imageEnd);
  }
}

// Two layouts that ReplaceResources must refuse, each with a message naming the reason.
TEST(ResourceRewrite, RefusesAProgramWithASectionAfterItsResources) {
  // The plain stand-ins are linked with the default layout: .reloc last.
  std::vector<unsigned char> image = ReadStandIn("standin32.exe");
  ResourceTree tree;
  std::string error;
  ASSERT_TRUE(ReadResources(image, &tree, &error)) << error;
  // The rewrite is tried on a copy, so that the byte-for-byte comparison below can show that a
  // refused rewrite changed nothing.
  std::vector<unsigned char> copy = image;
  // The tree is the image's own, so the refusal can only come from the layout, not from the
  // resources.
  EXPECT_FALSE(ReplaceResources(&copy, tree, &error));
  EXPECT_NE(std::string::npos, error.find("section .reloc after its resources")) << error;
  EXPECT_EQ(image, copy);
  // Nor one with bytes after its image (a payload, a signature).
  image = ReadStandIn("standin_res32.exe");
  // A single trailing byte is enough to cause a refusal.
  image.push_back(0);
  EXPECT_FALSE(ReplaceResources(&image, tree, &error));
  EXPECT_NE(std::string::npos, error.find("data after its resource section")) << error;
}

// The linker writes the checksum of the program it links: a known answer
// from an independent implementation, whatever the pieces it is fed in.
TEST(PeChecksumTest, MatchesTheLinkersChecksumInAnyPieces) {
  for (const char* name : kResourceStandIns) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> image = ReadStandIn(name);
    PeHeaders headers;
    std::string error;
    ASSERT_TRUE(ReadPeHeaders(image, &headers, &error)) << error;
    // A nonzero stored checksum shows that the linker filled the field, so it serves as a real
    // known answer.
    ASSERT_NE(0u, headers.checksum);
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, image.size()}) {
      // Takes the offset of the checksum field, since the value stored there cannot be part of the
      // sum it records.
      PeChecksum sum(headers.checksumOffset());
      for (size_t at = 0; at < image.size(); at += piece) {
        // std::min makes the last piece short: for example, 4096-byte pieces of a 10000-byte file
        // give 4096, 4096 and 1808. Sizes 1 and 3 split every multi-byte unit in turn, and the
        // result must not depend on any of these splits.
        sum.Add(&image[at], std::min(piece, image.size() - at));
      }
      EXPECT_EQ(headers.checksum, sum.Finish()) << "pieces of " << piece;
    }
  }
}

// Each dialog and string block must parse and then write back to exactly its original bytes,
// padding included.
TEST(ResourceFormats, StubDialogsAndStringsReadBackToTheSameBytes) {
  std::vector<unsigned char> image = ReadStandIn("standin_res32.exe");
  ResourceTree tree;
  std::string error;
  ASSERT_TRUE(ReadResources(image, &tree, &error)) << error;
  int dialogs = 0, blocks = 0;
  for (const Resource& r : tree.resources()) {
    if (r.type.number == kRtDialog) {
      DialogTemplate dialog;
      ASSERT_TRUE(ReadDialog(r.data, &dialog, &error)) << error;
      EXPECT_EQ(u"Vantorel Self-extracting Exe", dialog.title);
      EXPECT_EQ(r.data, WriteDialog(dialog));
      ++dialogs;
    }
    if (r.type.number == kRtString) {
      std::vector<std::u16string> strings;
      ASSERT_TRUE(ReadStringBlock(r.data, &strings));
      // Index 1 is the second slot of the string block.
      EXPECT_EQ(u"Vantorel Self-extracting EXE", strings[1]);
      EXPECT_EQ(r.data, WriteStringBlock(strings));
      ++blocks;
    }
  }
  // Fixed counts stop the test from passing with no checks made if the stub held no dialogs or
  // string blocks.
  EXPECT_EQ(2, dialogs);
  EXPECT_EQ(1, blocks);
}

TEST(ResourceFormats, VersionInfoReadsBack) {
  VersionInfo info;
  // 65535 and 0 are the extreme values of a 16-bit version field.
  const uint16_t version[4] = {1, 65535, 0, 7};
  std::copy(version, version + 4, info.fileVersion);
  std::copy(version, version + 4, info.productVersion);
  // A non-ASCII character checks that string values survive being stored as UTF-16.
  info.strings = {{u"CompanyName", u"\u00c9diteur"}, {u"FileVersion", u"1.65535.0.7"}};
  std::vector<unsigned char> data = WriteVersionInfo(info);
  VersionInfo back;
  ASSERT_TRUE(ReadVersionInfo(data, &back));
  EXPECT_TRUE(std::equal(version, version + 4, back.fileVersion));
  EXPECT_EQ(info.strings, back.strings);
  // Half of a valid resource must be refused, so the reader checks its declared lengths against
  // the bytes actually there.
  data.resize(data.size() / 2);
  EXPECT_FALSE(ReadVersionInfo(data, &back));
}

// A 16 x 16 icon of 4 bits: the header, a 40-byte bitmap header and its
// pixels and mask.
std::vector<unsigned char> SmallIco() {
  // The 6-byte header plus one 16-byte directory entry place the image at offset 6 + 16 = 22.
  std::vector<unsigned char> ico = {0, 0, 1, 0, 1, 0,           // reserved, type 1, one image
                                    16, 16, 16, 0, 1, 0, 4, 0,  // 16x16, 16 colours, 4 bits
                                    0, 0, 0, 0, 22, 0, 0, 0};   // size (below), offset 22
  // The 40-byte header, a 64-byte colour table (16 colours of 4 bytes), 128 bytes of pixels (16
  // rows of 8 bytes at 4 bits) and a 64-byte mask (16 rows of 1-bit pixels padded to 4 bytes) make
  // 296 bytes.
  std::vector<unsigned char> dib(40 + 64 + 128 + 64, 0);
  // Bitmap header fields at offsets 0, 4, 8, 12 and 14: header size, width, height, planes and
  // bits per pixel.
  dib[0] = 40;
  dib[4] = 16;
  dib[8] = 32;  // twice the height: image and mask
  dib[12] = 1;
  dib[14] = 4;
  // Writes the 296-byte size as a little-endian value into bytes 14 and 15 of the directory entry.
  ico[14] = static_cast<unsigned char>(dib.size());
  ico[15] = static_cast<unsigned char>(dib.size() >> 8);
  ico.insert(ico.end(), dib.begin(), dib.end());
  return ico;
}

TEST(ResourceFormats, DamagedIconFilesAreRefused) {
  std::vector<IconImage> images;
  std::string error;
  // An undamaged file must load first, so each refusal below comes from its one change.
  ASSERT_TRUE(ReadIcoFile(SmallIco(), &images, &error)) << error;
  ASSERT_EQ(1u, images.size());
  EXPECT_EQ(16, images[0].width);
  struct Case {
    const char* what;
    void (*damage)(std::vector<unsigned char>*);
    const char* reason;
  } cases[] = {
      {"empty", [](std::vector<unsigned char>* f) { f->clear(); }, "is empty"},
      {"no images", [](std::vector<unsigned char>* f) { (*f)[4] = 0; }, "holds no images"},
      {"a cursor", [](std::vector<unsigned char>* f) { (*f)[2] = 2; }, "not an icon file"},
      {"list cut", [](std::vector<unsigned char>* f) { f->resize(12); }, "cut short"},
      {"image past the end", [](std::vector<unsigned char>* f) { (*f)[15] = 9; },
       "image 1 lies outside the file"},
      {"no bitmap", [](std::vector<unsigned char>* f) { (*f)[22] = 7; },
       "neither a bitmap nor a PNG"},
      {"zero planes", [](std::vector<unsigned char>* f) { (*f)[22 + 12] = 0; },
       "neither a bitmap nor a PNG"},
  };
  // Each case damages a fresh copy of the 318-byte file (22 + 296). Setting byte 15 to 9 declares
  // 9 × 256 + 40 = 2344 bytes, far past the end. Byte 22 is the bitmap header's size field, and
  // byte 34 its planes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> file = SmallIco();
    c.damage(&file);
    images.clear();
    EXPECT_FALSE(ReadIcoFile(file, &images, &error));
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
  }
}

// A comment line, a blank line, spaces around the key and text, and a CRLF ending must all be
// dropped.
TEST(Texts, ParsesKeysAndRefusesWhatTheStubCannotShow) {
  std::vector<ReplacedText> texts;
  std::string error;
  ASSERT_TRUE(ParseTexts("\xEF\xBB\xBF# a comment\n\n  confirm = Installer %s ?  \r\n"
                         "corrupt=Line one\\nline two \\\\ 100%%\n",
                         &texts, &error))
      << error;
  ASSERT_EQ(2u, texts.size());
  EXPECT_EQ("confirm", texts[0].key);
  EXPECT_EQ("Installer %s ?", texts[0].utf8);
  EXPECT_EQ("Line one\r\nline two \\ 100%%", texts[1].utf8);
  // Line numbers in the messages count from 1, as the second case shows with its leading blank
  // line.
  struct Case {
    const char* contents;
    const char* reason;
  } cases[] = {
      {"confirm Installer %s\n", "line 1 is not \"key = text\""},
      {"\nconfirms = x\n", "line 2: unknown key \"confirms\""},
      {"corrupt = a\ncorrupt = b\n", "\"corrupt\" is given twice"},
      {"corrupt = \n", "\"corrupt\" has no text"},
      {"corrupt = a\\tb\n", "a backslash starts neither"},
      {"corrupt = \xC3\x28\n", "is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    texts.clear();
    EXPECT_FALSE(ParseTexts(c.contents, &texts, &error));
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
  }
}

// A replacement text must keep the stub original's conversions in the same order; %% does not
// count, and plain text without conversions is accepted.
TEST(Texts, PlaceholdersMustStayInTheirOrder) {
  std::vector<unsigned char> image = ReadStandIn("standin_res32.exe");
  ResourceTree tree;
  std::string error;
  ASSERT_TRUE(ReadResources(image, &tree, &error)) << error;
  struct Case {
    const char* key;
    const char* text;
    bool accepted;
  } cases[] = {
      {"cannot_create", "Datei %s: Fehler %d", true},
      {"cannot_create", "Fehler %d bei %s", false},  // swapped
      {"cannot_create", "Datei %s", false},          // one missing
      {"confirm", "%s installieren? 100%% sicher?", true},
      {"confirm", "%s installieren? %x", false},      // another conversion
      {"corrupt", "Besch\xC3\xA4" "digt: %s", false}, // one added
      {"progress_text", "Bitte warten", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.text);
    Identity identity;
    identity.texts.push_back({c.key, c.text});
    // Each case works on a fresh copy, so an accepted text cannot carry over into the next case.
    ResourceTree copy = tree;
    EXPECT_EQ(c.accepted, ApplyIdentity(identity, &copy, &error)) << error;
    if (!c.accepted) {
      // A refusal must name the key whose text was refused.
      EXPECT_NE(std::string::npos, error.find(c.key)) << error;
    }
  }
}

}  // namespace

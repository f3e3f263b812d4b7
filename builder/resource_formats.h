// The contents of the resources a package's identity lives in, read and
// written: string-table blocks, dialog templates, icon files and groups, and
// the version resource. All numbers little-endian; "sz" is a UTF-16 string
// ending in a 0 unit; "align 4" pads with zeros to a multiple of 4 from the
// resource's start.
//
// String-table block (type 6, name = id / 16 + 1): 16 strings in a row, each
//   +0 2 length in UTF-16 units (0: no string), then the units, no 0 unit.
//
// Dialog template (type 5; the classic form, not the extended one, which
//   starts with 1, 0xFFFF):
//   +0 4 style (0x40 DS_SETFONT: a font follows the title), +4 4 extended
//   style, +8 2 item count, +10 2x4 x, y, cx, cy; then menu and class (each
//   a "sz or ordinal": 0 = none, 0xFFFF + 2-byte ordinal, else sz), title
//   sz, [2 point size, typeface sz]. Each item, at align 4: +0 4 style, +4 4
//   extended style, +8 2x4 x, y, cx, cy, +16 2 id; class and text (sz or
//   ordinal), then 2 bytes of extra-data length and that many bytes.
//
// Icon file (.ico): +0 2 reserved 0, +2 2 type 1, +4 2 count; then 16-byte
//   entries: +0 width, +1 height (0 = 256), +2 colour count, +3 reserved,
//   +4 2 planes, +6 2 bits per pixel, +8 4 image size, +12 4 image offset.
//   Each image is a DIB (a 40-byte or larger BITMAPINFOHEADER: +0 4 its
//   size, +4 4 width, +8 4 height (twice the icon's, with the mask), +12 2
//   planes 1, +14 2 bits per pixel) or a PNG file.
// Icon group (type 14): the file's 6-byte header, then 14-byte entries: the
//   file entry's first 12 bytes, then +12 2 the id of the RT_ICON (type 3)
//   resource that holds the image.
//
// Version resource (type 16, name 1): nested blocks, each at align 4:
//   +0 2 length (the block with its children, without trailing padding),
//   +2 2 value length (bytes for binary values, UTF-16 units with the 0 for
//   text), +4 2 type (0 binary, 1 text), +6 key sz, align 4, value, align 4,
//   children.
//   "VS_VERSION_INFO": value = fixed file info (52 bytes: +0 signature
//     0xFEEF04BD, +4 structure version 0x10000, +8 file version MS, +12 LS,
//     +16 product version MS, +20 LS, +24 flags mask 0x3F, +28 flags 0,
//     +32 OS 0x40004 (Windows NT, 32-bit), +36 type 1 (application),
//     +40 subtype 0, +44 date 0, 0); children:
//     "StringFileInfo" -> "040904B0" (US English, Unicode) -> one text block
//       per field ("CompanyName" = "Vantorel", ...)
//     "VarFileInfo" -> "Translation" (binary 4 bytes: 0x0409, 1200)
#ifndef VSFX_BUILDER_RESOURCE_FORMATS_H_
#define VSFX_BUILDER_RESOURCE_FORMATS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "builder/resource_tree.h"

namespace builder {

// --- String-table blocks ----------------------------------------------------

// The 16 strings of a block (all empty for an empty block); false when the
// block is damaged.
bool ReadStringBlock(const ResourceData& data, std::vector<std::u16string>* strings);
std::vector<unsigned char> WriteStringBlock(const std::vector<std::u16string>& strings);

// --- Dialog templates -------------------------------------------------------

struct DialogItem {
  std::vector<unsigned char> fixed;     // the 18 bytes from style to id
  std::vector<unsigned char> itemClass; // sz or ordinal, as stored
  bool textIsOrdinal = false;
  std::vector<unsigned char> textOrdinal;  // 4 bytes when textIsOrdinal
  std::u16string text;
  std::vector<unsigned char> extra;     // with its 2-byte length
  uint16_t id() const { return static_cast<uint16_t>(fixed[16] | fixed[17] << 8); }
};

struct DialogTemplate {
  std::vector<unsigned char> fixed;  // the 18 bytes from style to cy
  std::vector<unsigned char> menu, dialogClass;
  std::u16string title;
  std::vector<unsigned char> font;   // point size and typeface, when DS_SETFONT
  std::vector<DialogItem> items;
};

// False with a reason when the template is damaged or extended.
bool ReadDialog(const ResourceData& data, DialogTemplate* dialog,
                std::string* error);
std::vector<unsigned char> WriteDialog(const DialogTemplate& dialog);

// --- Icons ------------------------------------------------------------------

struct IconImage {
  uint8_t width = 0, height = 0, colours = 0;  // 0 width/height: 256
  uint16_t planes = 0, bitCount = 0;
  std::vector<unsigned char> data;
};

// The images of an .ico file. False with a reason ("holds no images",
// "image 2 lies outside the file", "has images that overlap": images that
// add up to more than the file holds are refused, so no image is copied
// twice).
bool ReadIcoFile(const std::vector<unsigned char>& file, std::vector<IconImage>* images,
                 std::string* error);

struct IconGroupEntry {
  uint8_t width = 0, height = 0, colours = 0;
  uint16_t planes = 0, bitCount = 0;
  uint32_t bytes = 0;
  uint16_t iconId = 0;
};

bool ReadIconGroup(const ResourceData& data, std::vector<IconGroupEntry>* entries);
std::vector<unsigned char> WriteIconGroup(const std::vector<IconGroupEntry>& entries);

// "32x32, 4 bits": how an icon image is shown to a person.
std::string DescribeIcon(const IconGroupEntry& entry);

// --- Version resource -------------------------------------------------------

struct VersionInfo {
  uint16_t fileVersion[4] = {0, 0, 0, 0};
  uint16_t productVersion[4] = {0, 0, 0, 0};
  // Name and value of each text field, in the order stored.
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

std::vector<unsigned char> WriteVersionInfo(const VersionInfo& info);
// False when the resource is damaged or not a version resource.
bool ReadVersionInfo(const ResourceData& data, VersionInfo* info);

}  // namespace builder

#endif  // VSFX_BUILDER_RESOURCE_FORMATS_H_

/*
 * Reads and writes the binary resource formats the builder edits: string table blocks, classic
 * dialog templates, icon files and groups, and version information. Every reader goes through
 * Cursor, which fails rather than read past a given end; writers append little-endian values.
 * Dialogs keep the parts they do not interpret as raw bytes, so WriteDialog puts back the layout
 * ReadDialog took. Version information becomes a tree of VersionBlock, and each block's length is
 * patched in after its children are written.
 */
#include "builder/resource_formats.h"

#include <cstring>

#include "builder/resource_tree.h"
#include "package/package_format.h"

namespace builder {

namespace {

using package::GetLE16;
using package::GetLE32;

class Cursor {
 public:
  // The end is clamped to the data's size, so a larger end, or the default one, never lets a read
  // pass the data.
  explicit Cursor(const ResourceData& data, size_t at = 0, size_t end = SIZE_MAX)
      : data_(data), at_(at), end_(end < data.size() ? end : data.size()) {}

  // Align4 may move at_ past end_, and the first test makes every read fail from then on rather
  // than wrap.
  bool Has(size_t n) const { return at_ <= end_ && n <= end_ - at_; }
  bool Bytes(size_t n, std::vector<unsigned char>* out) {
    if (!Has(n)) return false;
    size_t old = out->size();
    out->resize(old + n);
    if (n != 0) std::memcpy(out->data() + old, &data_[at_], n);
    at_ += n;
    return true;
  }
  bool U16(uint16_t* v) {
    if (!Has(2)) return false;
    *v = GetLE16(&data_[at_]);
    at_ += 2;
    return true;
  }
  // A 0-terminated UTF-16 string.
  bool Sz(std::u16string* text) {
    uint16_t c;
    // The 0 unit is consumed but not kept. Running out of data before it fails.
    while (U16(&c)) {
      if (c == 0) return true;
      text->push_back(static_cast<char16_t>(c));
    }
    return false;
  }
  // A "sz or ordinal", kept as stored.
  bool SzOrOrdinal(std::vector<unsigned char>* raw) {
    if (!Has(2)) return false;
    uint16_t first = GetLE16(&data_[at_]);
    // 0xFFFF is followed by a 16-bit ordinal, and the 4 bytes are kept as stored. Otherwise the
    // string's bytes, its 0 included, are copied raw.
    if (first == 0xFFFF) return Bytes(4, raw);
    size_t start = at_;
    std::u16string text;
    if (!Sz(&text)) return false;
    raw->insert(raw->end(), data_.begin() + start, data_.begin() + at_);
    return true;
  }
  void Align4() { at_ = (at_ + 3) & ~size_t{3}; }
  size_t at() const { return at_; }

 private:
  const ResourceData& data_;
  size_t at_, end_;
};

void Put16(std::vector<unsigned char>* out, uint32_t v) {
  out->push_back(static_cast<unsigned char>(v & 0xFF));
  out->push_back(static_cast<unsigned char>(v >> 8 & 0xFF));
}

void Put32(std::vector<unsigned char>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PadTo4(std::vector<unsigned char>* out) {
  while (out->size() % 4 != 0) out->push_back(0);
}

bool IsPng(const unsigned char* p, size_t n) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The image must hold at least the 8-byte signature and the 25-byte IHDR chunk, but only the
  // signature is compared.
  if (n < 8 + 25) return false;  // signature and the IHDR chunk
  for (int i = 0; i < 8; ++i) {
    if (p[i] != kSignature[i]) return false;
  }
  return true;
}

bool IsDib(const unsigned char* p, size_t n) {
  if (n < 40) return false;
  uint32_t headerSize = GetLE32(p);
  int32_t width = static_cast<int32_t>(GetLE32(p + 4));
  int32_t height = static_cast<int32_t>(GetLE32(p + 8));
  uint16_t planes = GetLE16(p + 12), bits = GetLE16(p + 14);
  bool knownBits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  // The height may reach twice the width limit, as an icon bitmap's height counts its mask as
  // well.
  return headerSize >= 40 && headerSize < n && width > 0 && width <= 1024 && height > 0 &&
         height <= 2048 && planes == 1 && knownBits;
}

// One block of the version resource: a key, a value and children.
struct VersionBlock {
  std::u16string key;
  bool text = false;
  std::vector<unsigned char> value;  // text values with their 0 unit
  std::vector<VersionBlock> children;
};

void WriteBlock(const VersionBlock& block, std::vector<unsigned char>* out) {
  // Each block starts on a 4-byte boundary. Its length word is written as 0 and patched once the
  // children are in.
  PadTo4(out);
  size_t start = out->size();
  Put16(out, 0);
  // A text value is counted in 16-bit units, its 0 included, and a binary one in bytes.
  Put16(out, static_cast<uint32_t>(block.text ? block.value.size() / 2 : block.value.size()));
  Put16(out, block.text ? 1 : 0);
  AppendUtf16(block.key, true, out);
  PadTo4(out);
  out->insert(out->end(), block.value.begin(), block.value.end());
  for (const VersionBlock& child : block.children) WriteBlock(child, out);
  // The length runs up to the last child's end; it leaves out the padding a following sibling
  // adds.
  size_t length = out->size() - start;
  (*out)[start] = static_cast<unsigned char>(length & 0xFF);
  (*out)[start + 1] = static_cast<unsigned char>(length >> 8);
}

VersionBlock TextBlock(const std::u16string& key, const std::u16string& value) {
  VersionBlock b;
  b.key = key;
  b.text = true;
  AppendUtf16(value, true, &b.value);
  return b;
}

uint32_t High(const uint16_t v[4]) { return uint32_t{v[0]} << 16 | v[1]; }
uint32_t Low(const uint16_t v[4]) { return uint32_t{v[2]} << 16 | v[3]; }

// Reads the block at `at` (inside `end`) and its children, to `depth`.
bool ReadBlock(const ResourceData& data, size_t at, size_t end, int depth,
               VersionBlock* block) {
  Cursor c(data, at, end);
  uint16_t length, valueLength, type;
  // A block shorter than its 6-byte header, or one that runs past its parent's end, is rejected.
  if (!c.U16(&length) || !c.U16(&valueLength) || !c.U16(&type) || length < 6 ||
      at + length > end || !c.Sz(&block->key)) {
    return false;
  }
  size_t blockEnd = at + length;
  Cursor v(data, c.at(), blockEnd);
  v.Align4();
  block->text = type == 1;
  size_t valueBytes = type == 1 ? 2u * valueLength : valueLength;
  if (!v.Bytes(valueBytes, &block->value)) return false;
  size_t next = (v.at() + 3) & ~size_t{3};
  // Children follow the value on 4-byte boundaries as long as a 6-byte header still fits, and none
  // are read below depth 4. The length check rejects anything under 6 bytes, so each pass moves
  // forward.
  while (depth < 4 && next + 6 <= blockEnd) {
    VersionBlock child;
    if (!ReadBlock(data, next, blockEnd, depth + 1, &child)) return false;
    uint16_t childLength = GetLE16(&data[next]);
    block->children.push_back(child);
    next = (next + childLength + 3) & ~size_t{3};
  }
  return true;
}

std::u16string TextOf(const std::vector<unsigned char>& value) {
  std::u16string text;
  // Stops at the first 0 unit or at a lone trailing byte.
  for (size_t i = 0; i + 1 < value.size(); i += 2) {
    char16_t c = static_cast<char16_t>(value[i] | value[i + 1] << 8);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

}  // namespace

bool ReadStringBlock(const ResourceData& data, std::vector<std::u16string>* strings) {
  strings->assign(16, std::u16string());
  Cursor c(data);
  for (int i = 0; i < 16; ++i) {
    uint16_t length;
    // Running out before a length word is accepted only for an empty block, which gives 16 empty
    // strings. A block cut partway through fails.
    if (!c.U16(&length)) return data.empty();
    std::vector<unsigned char> units;
    if (!c.Bytes(2u * length, &units)) return false;
    for (size_t k = 0; k < units.size(); k += 2) {
      (*strings)[i].push_back(static_cast<char16_t>(units[k] | units[k + 1] << 8));
    }
  }
  return true;
}

std::vector<unsigned char> WriteStringBlock(const std::vector<std::u16string>& strings) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i < 16; ++i) {
    // Each string is counted and has no terminator. Slots past the end of `strings` are written
    // with length 0.
    const std::u16string text = i < strings.size() ? strings[i] : std::u16string();
    Put16(&out, static_cast<uint32_t>(text.size()));
    AppendUtf16(text, false, &out);
  }
  return out;
}

bool ReadDialog(const ResourceData& data, DialogTemplate* dialog,
                std::string* error) {
  *error = "a dialog template is damaged";
  // dlgVer 1 followed by signature 0xFFFF marks the extended form.
  if (data.size() >= 4 && GetLE16(&data[0]) == 1 && GetLE16(&data[2]) == 0xFFFF) {
    *error = "a dialog template is of the extended form, which is not supported";
    return false;
  }
  Cursor c(data);
  // The 18 fixed bytes are style (4), extended style (4), item count (2), then position and size
  // (8), so the count sits at offset 8.
  if (!c.Bytes(18, &dialog->fixed) || !c.SzOrOrdinal(&dialog->menu) ||
      !c.SzOrOrdinal(&dialog->dialogClass) || !c.Sz(&dialog->title)) {
    return false;
  }
  // The point size and face name are kept as raw bytes, exactly as stored.
  if (GetLE32(&dialog->fixed[0]) & 0x40) {  // DS_SETFONT
    size_t start = c.at();
    std::u16string face;
    uint16_t points;
    if (!c.U16(&points) || !c.Sz(&face)) return false;
    dialog->font.assign(data.begin() + start, data.begin() + c.at());
  }
  uint16_t count = GetLE16(&dialog->fixed[8]);
  for (uint16_t i = 0; i < count; ++i) {
    DialogItem item;
    c.Align4();
    if (!c.Bytes(18, &item.fixed) || !c.SzOrOrdinal(&item.itemClass) || !c.Has(2)) return false;
    // The text is kept either as its 4-byte ordinal or as a string.
    item.textIsOrdinal = GetLE16(&data[c.at()]) == 0xFFFF;
    if (item.textIsOrdinal ? !c.Bytes(4, &item.textOrdinal) : !c.Sz(&item.text)) return false;
    uint16_t extra;
    if (!c.U16(&extra)) return false;
    // The extra count word goes at the front of item.extra, so writing extra back gives both count
    // and data.
    Put16(&item.extra, extra);
    if (!c.Bytes(extra, &item.extra)) return false;
    dialog->items.push_back(item);
  }
  error->clear();
  return true;
}

std::vector<unsigned char> WriteDialog(const DialogTemplate& dialog) {
  std::vector<unsigned char> out(dialog.fixed);
  out.insert(out.end(), dialog.menu.begin(), dialog.menu.end());
  out.insert(out.end(), dialog.dialogClass.begin(), dialog.dialogClass.end());
  AppendUtf16(dialog.title, true, &out);
  out.insert(out.end(), dialog.font.begin(), dialog.font.end());
  for (const DialogItem& item : dialog.items) {
    // Matches Align4 in ReadDialog, since each item begins on a 4-byte boundary.
    PadTo4(&out);
    out.insert(out.end(), item.fixed.begin(), item.fixed.end());
    out.insert(out.end(), item.itemClass.begin(), item.itemClass.end());
    if (item.textIsOrdinal) {
      out.insert(out.end(), item.textOrdinal.begin(), item.textOrdinal.end());
    } else {
      AppendUtf16(item.text, true, &out);
    }
    out.insert(out.end(), item.extra.begin(), item.extra.end());
  }
  return out;
}

bool ReadIcoFile(const std::vector<unsigned char>& file, std::vector<IconImage>* images,
                 std::string* error) {
  if (file.empty()) {
    *error = "is empty";
    return false;
  }
  if (file.size() < 6 || GetLE16(&file[0]) != 0 || GetLE16(&file[2]) != 1) {
    *error = "is not an icon file (no icon header)";
    return false;
  }
  uint16_t count = GetLE16(&file[4]);
  if (count == 0) {
    *error = "holds no images";
    return false;
  }
  // Each directory entry is 16 bytes: width, height, colours, reserved, planes, bit count, byte
  // size and file offset.
  if (file.size() < 6 + 16ull * count) {
    *error = "is cut short in its list of " + std::to_string(count) + " images";
    return false;
  }
  // Images that share bytes would be copied once each: together they may
  // hold no more than the file holds past its list.
  const uint64_t room = file.size() - (6 + 16ull * count);
  uint64_t total = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const unsigned char* e = &file[6 + 16 * i];
    uint32_t size = GetLE32(e + 8), offset = GetLE32(e + 12);
    std::string which = "image " + std::to_string(i + 1);
    // Comparing size with file.size() - offset keeps offset plus size from overflowing.
    if (size == 0 || offset > file.size() || size > file.size() - offset) {
      *error = which + " lies outside the file";
      return false;
    }
    if (!IsPng(&file[offset], size) && !IsDib(&file[offset], size)) {
      *error = which + " is neither a bitmap nor a PNG image";
      return false;
    }
    total += size;
    if (total > room) {
      *error = "has images that overlap (together " + std::to_string(total) +
               " bytes or more, in a file of " + std::to_string(file.size()) + ")";
      return false;
    }
    IconImage image;
    image.width = e[0];
    image.height = e[1];
    image.colours = e[2];
    image.planes = GetLE16(e + 4);
    image.bitCount = GetLE16(e + 6);
    image.data.assign(file.begin() + offset, file.begin() + offset + size);
    images->push_back(std::move(image));
  }
  return true;
}

bool ReadIconGroup(const ResourceData& data, std::vector<IconGroupEntry>* entries) {
  // A 6-byte header with type 1 at offset 2, then 14-byte entries that end in the icon's resource
  // id instead of a file offset.
  if (data.size() < 6 || GetLE16(&data[2]) != 1) return false;
  uint16_t count = GetLE16(&data[4]);
  if (data.size() < 6 + 14ull * count) return false;
  for (uint16_t i = 0; i < count; ++i) {
    const unsigned char* e = &data[6 + 14 * i];
    IconGroupEntry entry;
    entry.width = e[0];
    entry.height = e[1];
    entry.colours = e[2];
    entry.planes = GetLE16(e + 4);
    entry.bitCount = GetLE16(e + 6);
    entry.bytes = GetLE32(e + 8);
    entry.iconId = GetLE16(e + 12);
    entries->push_back(entry);
  }
  return true;
}

std::vector<unsigned char> WriteIconGroup(const std::vector<IconGroupEntry>& entries) {
  std::vector<unsigned char> out;
  Put16(&out, 0);
  Put16(&out, 1);
  Put16(&out, static_cast<uint32_t>(entries.size()));
  for (const IconGroupEntry& e : entries) {
    out.push_back(e.width);
    out.push_back(e.height);
    out.push_back(e.colours);
    // The reserved byte is always written as 0.
    out.push_back(0);
    Put16(&out, e.planes);
    Put16(&out, e.bitCount);
    Put32(&out, e.bytes);
    Put16(&out, e.iconId);
  }
  return out;
}

std::string DescribeIcon(const IconGroupEntry& e) {
  // A width or height of 0 means 256. Without a bit count, 16 colours give 4 bits, 2 give 1, and
  // anything else gives 8, so a 0x0 entry with 16 colours reads "256x256, 4 bits".
  int width = e.width == 0 ? 256 : e.width, height = e.height == 0 ? 256 : e.height;
  int bits = e.bitCount != 0 ? e.bitCount : e.colours == 16 ? 4 : e.colours == 2 ? 1 : 8;
  return std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(bits) +
         " bits";
}

std::vector<unsigned char> WriteVersionInfo(const VersionInfo& info) {
  VersionBlock root;
  root.key = u"VS_VERSION_INFO";
  // The 13 fixed words start with the signature ReadVersionInfo checks, and they hold the file
  // version's High and Low halves before the product version's.
  const uint32_t fixed[13] = {0xFEEF04BD, 0x10000, High(info.fileVersion), Low(info.fileVersion),
                              High(info.productVersion), Low(info.productVersion), 0x3F, 0,
                              0x40004, 1, 0, 0, 0};
  for (uint32_t v : fixed) Put32(&root.value, v);
  VersionBlock table;
  // This key and the Translation pair both name language 0x0409 with code page 1200, which is
  // 0x04B0.
  table.key = u"040904B0";
  table.text = true;
  for (const auto& field : info.strings) table.children.push_back(TextBlock(field.first, field.second));
  VersionBlock strings;
  strings.key = u"StringFileInfo";
  strings.text = true;
  strings.children.push_back(table);
  VersionBlock translation;
  translation.key = u"Translation";
  Put16(&translation.value, 0x0409);
  Put16(&translation.value, 1200);
  VersionBlock vars;
  vars.key = u"VarFileInfo";
  vars.text = true;
  vars.children.push_back(translation);
  root.children.push_back(strings);
  root.children.push_back(vars);
  std::vector<unsigned char> out;
  WriteBlock(root, &out);
  return out;
}

bool ReadVersionInfo(const ResourceData& data, VersionInfo* info) {
  VersionBlock root;
  if (!ReadBlock(data, 0, data.size(), 0, &root) || root.key != u"VS_VERSION_INFO" ||
      root.value.size() < 52 || GetLE32(&root.value[0]) != 0xFEEF04BD) {
    return false;
  }
  const unsigned char* f = root.value.data();
  uint32_t words[4] = {GetLE32(f + 8), GetLE32(f + 12), GetLE32(f + 16), GetLE32(f + 20)};
  for (int i = 0; i < 2; ++i) {
    info->fileVersion[2 * i] = static_cast<uint16_t>(words[i] >> 16);
    info->fileVersion[2 * i + 1] = static_cast<uint16_t>(words[i] & 0xFFFF);
    info->productVersion[2 * i] = static_cast<uint16_t>(words[2 + i] >> 16);
    info->productVersion[2 * i + 1] = static_cast<uint16_t>(words[2 + i] & 0xFFFF);
  }
  // Only the first table of each StringFileInfo block is read. Its fields are appended in order,
  // so a repeated key appears twice.
  for (const VersionBlock& child : root.children) {
    if (child.key != u"StringFileInfo") continue;
    for (const VersionBlock& table : child.children) {
      for (const VersionBlock& field : table.children) {
        info->strings.emplace_back(field.key, TextOf(field.value));
      }
      break;  // the first language's table
    }
  }
  return true;
}

}  // namespace builder

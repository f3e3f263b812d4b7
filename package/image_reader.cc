#include "package/image_reader.h"

#include "package/package_format.h"

namespace package {

namespace {

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Where an entry stands against the one looked for: -1 below, 0 the same,
// 1 above.
int Order(uint32_t a, uint32_t b) { return a < b ? -1 : a == b ? 0 : 1; }

// The name at `at` (of `length` units) against `name` (ASCII).
int CompareName(const ResourceDirectory& tree, uint32_t at, uint32_t length, const char* name) {
  for (uint32_t i = 0;; ++i) {
    uint32_t wanted = static_cast<unsigned char>(name[i]);
    if (i == length) return wanted == 0 ? 0 : -1;
    if (wanted == 0) return 1;
    int order = Order(tree.NameUnit(at, i), wanted);
    if (order != 0) return order;
  }
}

// The entry of the directory at `dir` that names `name` (or, with a null
// name, carries the id `id`), as the loader would find it: its target.
// The loader finds an entry by halving the directory, comparing what it is
// asked for with the entry in the middle. It surely finds the entry when
// every entry before it is below and every one after it above; the order
// among the others does not matter. One pass checks exactly that: the
// orders met read -1 ... -1, 0, 1 ... 1, else kResourceOrderBroken. Without
// the entry, kResourceMissing (the loader cannot find what is not there).
// A comparison costs at most the length of the name looked for.
ImageProblem FindEntry(const ResourceDirectory& tree, uint32_t dir, const char* name,
                       uint32_t id, uint32_t* target) {
  uint32_t named = 0, ids = 0;
  if (!tree.Counts(dir, &named, &ids)) return kResourceTreeDamaged;
  const uint32_t first = name != nullptr ? 0 : named;
  const uint32_t count = name != nullptr ? named : ids;
  int last = -1;
  bool found = false, broken = false;
  for (uint32_t i = first; i < first + count; ++i) {
    ResourceEntry entry = tree.Entry(dir, i);
    if (entry.named() != (name != nullptr)) return kResourceTreeDamaged;
    int order;
    if (name != nullptr) {
      uint32_t length = 0;
      if (!tree.Name(entry.nameOffset(), &length)) return kResourceTreeDamaged;
      order = CompareName(tree, entry.nameOffset(), length, name);
    } else {
      order = Order(entry.name, id);
    }
    // Below, then the one, then above: anything else may hide it.
    if (order < last || (order == 0 && found)) broken = true;
    last = order;
    if (order == 0) {
      found = true;
      *target = entry.target;
    }
  }
  if (!found) return kResourceMissing;
  return broken ? kResourceOrderBroken : kImageSound;
}

}  // namespace

const char* DescribeImageProblem(ImageProblem problem) {
  switch (problem) {
    case kImageSound:
      return "is sound";
    case kNoMzHeader:
      return "is not a Windows program (no MZ header)";
    case kNoPeHeader:
      return "is not a Windows program (no PE header)";
    case kOptionalHeaderShort:
      return "is not a Windows program (optional header cut short)";
    case kUnknownOptionalHeader:
      return "is not a Windows program (unknown optional header)";
    case kSectionTableShort:
      return "is not a Windows program (section table cut short)";
    case kNoResourceDirectory:
      return "has no resource directory";
    case kResourceDirectoryOutside:
      return "has its resource directory outside the image";
    case kResourceMissing:
      return "has no such resource";
    case kResourceTreeDamaged:
      return "its resource directory is damaged";
    case kResourceOrderBroken:
      return "its resource directory is not in the order the loader searches";
    case kResourceLanguages:
      return "it is not stored in exactly one language";
    case kResourceDataOutside:
      return "its data lie outside the image";
  }
  return "is damaged";
}

uint16_t ImageBytes::U16(uint32_t offset) const { return GetLE16(data_ + offset); }
uint32_t ImageBytes::U32(uint32_t offset) const { return GetLE32(data_ + offset); }

ImageProblem ReadImageHeaders(const ImageBytes& bytes, ImageHeaders* h) {
  if (!bytes.Has(0, 64) || bytes.U16(0) != 0x5A4D) return kNoMzHeader;  // "MZ"
  uint32_t pe = bytes.U32(0x3C);
  if (!bytes.Has(pe, 24) || bytes.U32(pe) != 0x00004550) return kNoPeHeader;  // "PE\0\0"
  h->peOffset = pe;
  h->sectionCount = bytes.U16(pe + 6);
  h->symbolTable = bytes.U32(pe + 12);
  h->symbolCount = bytes.U32(pe + 16);
  h->optionalSize = bytes.U16(pe + 20);
  h->optional = pe + 24;  // inside: Has(pe, 24)
  if (!bytes.Has(h->optional, 2) || !bytes.Has(h->optional, h->optionalSize)) {
    return kOptionalHeaderShort;
  }
  uint16_t magic = bytes.U16(h->optional);
  if (magic != 0x10B && magic != 0x20B) return kUnknownOptionalHeader;
  h->pe32plus = magic == 0x20B;
  const uint32_t countAt = h->pe32plus ? 108 : 92;
  if (h->optionalSize < countAt + 4) return kOptionalHeaderShort;
  h->sectionAlignment = bytes.U32(h->optional + 32);
  h->fileAlignment = bytes.U32(h->optional + 36);
  h->sizeOfImage = bytes.U32(h->optional + 56);
  h->sizeOfHeaders = bytes.U32(h->optional + 60);
  h->checksum = bytes.U32(h->optional + 64);
  h->directories = h->optional + countAt + 4;
  uint32_t room = (h->optionalSize - countAt - 4) / 8;
  h->directoryCount = Min(bytes.U32(h->optional + countAt), room);
  h->sectionTable = h->optional + h->optionalSize;
  // The headers lie in the first page (a mapped image's reader sees no more
  // before it knows SizeOfImage; asked of a file too, for one verdict).
  const uint32_t tableSize = 40 * h->sectionCount;
  if (h->sectionCount == 0 || !bytes.Has(h->sectionTable, tableSize) ||
      h->sectionTable + tableSize > kHeaderPage) {
    return kSectionTableShort;
  }
  // The image is SizeOfImage bytes long in memory, its headers included
  // (asked of a file too, so that both give one verdict).
  if (h->sizeOfImage < h->sectionTable + tableSize) return kSectionTableShort;
  h->bytes = bytes.mapped() ? bytes.Bounded(h->sizeOfImage) : bytes;
  return kImageSound;
}

ImageSection SectionOf(const ImageHeaders& headers, uint32_t index) {
  const ImageBytes& b = headers.bytes;
  uint32_t at = headers.sectionTable + 40 * index;
  ImageSection s;
  for (int i = 0; i < 8; ++i) s.name[i] = static_cast<char>(*b.At(at + i));
  s.name[8] = '\0';
  s.virtualSize = b.U32(at + 8);
  s.virtualAddress = b.U32(at + 12);
  s.rawSize = b.U32(at + 16);
  s.rawOffset = b.U32(at + 20);
  s.characteristics = b.U32(at + 36);
  s.header = at;
  return s;
}

void DataDirectory(const ImageHeaders& headers, uint32_t index, uint32_t* rva, uint32_t* size) {
  *rva = *size = 0;
  if (index >= headers.directoryCount) return;
  *rva = headers.bytes.U32(headers.directories + 8 * index);
  *size = headers.bytes.U32(headers.directories + 8 * index + 4);
}

bool LocateRva(const ImageHeaders& headers, uint32_t rva, uint32_t size, uint32_t* offset) {
  const ImageBytes& b = headers.bytes;
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    const uint32_t at = headers.sectionTable + 40 * i;
    const uint32_t virtualSize = b.U32(at + 8), start = b.U32(at + 12);
    const uint32_t rawSize = b.U32(at + 16), rawOffset = b.U32(at + 20);
    const uint32_t backed = Min(virtualSize != 0 ? virtualSize : rawSize, rawSize);
    if (rva < start || rva - start >= backed) continue;
    const uint32_t delta = rva - start;
    // Inside the backed part, which lies inside the image.
    if (size > backed - delta || backed > headers.sizeOfImage ||
        start > headers.sizeOfImage - backed) {
      return false;
    }
    uint32_t where = rva;
    if (!b.mapped()) {
      if (rawOffset > b.size() || delta > b.size() - rawOffset) return false;
      where = rawOffset + delta;
    }
    if (!b.Has(where, size)) return false;
    *offset = where;
    return true;
  }
  return false;
}

ImageProblem ResourceDirectory::Open(const ImageHeaders& headers) {
  headers_ = &headers;
  DataDirectory(headers, kResourceDirectoryIndex, &rva_, &size_);
  if (rva_ == 0 || size_ < 16) return kNoResourceDirectory;
  if (!LocateRva(headers, rva_, size_, &base_)) return kResourceDirectoryOutside;
  return kImageSound;
}

bool ResourceDirectory::Counts(uint32_t at, uint32_t* named, uint32_t* ids) const {
  if (!Has(at, 16)) return false;
  *named = headers_->bytes.U16(base_ + at + 12);
  *ids = headers_->bytes.U16(base_ + at + 14);
  return Has(at + 16, 8 * (*named + *ids));
}

ResourceEntry ResourceDirectory::Entry(uint32_t at, uint32_t index) const {
  uint32_t entry = base_ + at + 16 + 8 * index;
  ResourceEntry e;
  e.name = headers_->bytes.U32(entry);
  e.target = headers_->bytes.U32(entry + 4);
  return e;
}

bool ResourceDirectory::Name(uint32_t at, uint32_t* length) const {
  if (!Has(at, 2)) return false;
  *length = headers_->bytes.U16(base_ + at);
  return Has(at + 2, 2 * *length);
}

uint16_t ResourceDirectory::NameUnit(uint32_t at, uint32_t i) const {
  return headers_->bytes.U16(base_ + at + 2 + 2 * i);
}

bool ResourceDirectory::DataEntry(uint32_t at, ResourceDataEntry* data) const {
  if (!Has(at, 16)) return false;
  data->rva = headers_->bytes.U32(base_ + at);
  data->size = headers_->bytes.U32(base_ + at + 4);
  data->codePage = headers_->bytes.U32(base_ + at + 8);
  return true;
}

ImageProblem FindPackageResource(const ImageHeaders& headers, const char* name,
                                 PackageResource* found) {
  ResourceDirectory tree;
  ImageProblem problem = tree.Open(headers);
  if (problem != kImageSound) return problem;
  uint32_t byType = 0, byName = 0;
  problem = FindEntry(tree, 0, nullptr, static_cast<uint32_t>(kResourceType), &byType);
  if (problem != kImageSound) return problem;
  if ((byType & 0x80000000u) == 0) return kResourceTreeDamaged;
  problem = FindEntry(tree, byType & 0x7FFFFFFFu, name, 0, &byName);
  if (problem != kImageSound) return problem;
  if ((byName & 0x80000000u) == 0) return kResourceTreeDamaged;
  uint32_t languages = byName & 0x7FFFFFFFu, named = 0, ids = 0;
  if (!tree.Counts(languages, &named, &ids)) return kResourceTreeDamaged;
  if (named + ids != 1) return kResourceLanguages;
  ResourceEntry language = tree.Entry(languages, 0);
  if (language.named() || language.toDirectory()) return kResourceTreeDamaged;
  ResourceDataEntry data;
  if (!tree.DataEntry(language.target, &data)) return kResourceTreeDamaged;
  uint32_t offset = 0;
  if (!LocateRva(headers, data.rva, data.size, &offset)) return kResourceDataOutside;
  found->rva = data.rva;
  found->size = data.size;
  found->offset = offset;
  found->bytes = headers.bytes.At(offset);
  return kImageSound;
}

}  // namespace package

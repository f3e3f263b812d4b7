// The one reader of a Windows program image's headers and resource
// directory, shared by the stub (over its own image as the loader mapped it)
// and the builder (over a file's bytes), and the one lookup of a package
// resource (type 1024: "MYRESOURCE", the descriptor; "VSFXOPTIONS", the
// options record) that the stub, `list`, `verify`, `extract` and `build`
// all call, so that they all find the same bytes or all call the package
// damaged. No allocation and no Windows headers: the stub links it.
//
// The path from the image's start to the resource data (PE32 and PE32+):
//
//   offset 0x3C     4  e_lfanew: offset of the "PE\0\0" signature
//   e_lfanew        4  "PE\0\0"
//   +4             20  COFF header: +2 section count, +8 symbol table offset,
//                      +12 symbol count (18 bytes each, then a string table
//                      of the size in its first 4 bytes), +16 optional
//                      header size
//   +24             n  optional header: +0 magic 0x10B (PE32) or 0x20B
//                      (PE32+); +32 SectionAlignment, +36 FileAlignment,
//                      +56 SizeOfImage, +60 SizeOfHeaders, +64 CheckSum;
//                      count of data directories at +92 / +108, then the
//                      directories (8 bytes: RVA, size) at +96 / +112;
//                      index 2 = resources, index 4 = the certificate table
//   +24+n       40*k   section table: +0 name (8), +8 virtual size, +12
//                      virtual address, +16 raw size, +20 file offset of
//                      the raw data, +36 characteristics
//
// The resource tree (offsets relative to the resource directory's start,
// the RVA of data directory 2; every structure lies inside its size):
//
//   directory   16 bytes: +12 count of named entries, +14 count of id
//               entries; then the entries, 8 bytes each, named ones first
//   entry       +0 name: high bit set = offset of a counted UTF-16 string
//               (+0 length in units, then the units), else a numeric id;
//               +4 high bit set = offset of the next level's directory,
//               else offset of a data entry
//   data entry  +0 RVA of the data, +4 size, +8 code page, +12 reserved
//
//   level 1 type  ->  level 2 name  ->  level 3 language  ->  data entry
//
// Where an RVA's bytes are: inside the part of a section that the file
// backs, [VirtualAddress, VirtualAddress + min(VirtualSize, raw size)) (a
// virtual size of 0 counting as the raw size), which must end within
// SizeOfImage. In a file that part is found at the section's raw offset;
// in a mapped image at the RVA itself. So the file and the mapped image
// give the same verdict on the same bytes.
#ifndef VSFX_PACKAGE_IMAGE_READER_H_
#define VSFX_PACKAGE_IMAGE_READER_H_

#include <cstddef>
#include <cstdint>

namespace package {

// Data directories: index 2 the resource directory, 4 the certificate table
// (its "RVA" is a file offset).
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kCertificateDirectoryIndex = 4;

// The headers, through the section table, lie in an image's first page:
// the loader maps it, and a mapped image's reader sees no more before it
// knows SizeOfImage. A file whose headers run past it is refused alike.
constexpr uint32_t kHeaderPage = 4096;

// What is wrong with an image, or kImageSound. The lookup's own verdicts
// (kResourceMissing and below) say why a resource cannot be taken.
enum ImageProblem {
  kImageSound = 0,
  kNoMzHeader,
  kNoPeHeader,
  kOptionalHeaderShort,
  kUnknownOptionalHeader,
  kSectionTableShort,
  kNoResourceDirectory,       // no data directory 2, or an empty one
  kResourceDirectoryOutside,  // its bytes are not the file's, inside the image
  kResourceMissing,           // the tree holds no such resource
  kResourceTreeDamaged,       // an entry, name or data entry outside the tree
  kResourceOrderBroken,       // entries around it out of the loader's order
  kResourceLanguages,         // not exactly one language
  kResourceDataOutside,       // its data are not backed by a section of the image
};

// A one-line reason, in the builder's words ("is not a Windows program
// (no MZ header)", "its data lie outside the image").
const char* DescribeImageProblem(ImageProblem problem);

// The bytes an image is read from, every read bounded: the bytes of a file
// (its first 4 GiB: no image is larger), or the image the loader mapped at
// `base`, bounded by its SizeOfImage once ReadImageHeaders has read it
// (before, by the first page, which holds the headers). Offsets are 32-bit,
// and every sum of two is checked against the size before it is formed.
class ImageBytes {
 public:
  static ImageBytes File(const unsigned char* data, uint64_t size) {
    return ImageBytes(data, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size),
                      false);
  }
  static ImageBytes Mapped(const void* base) {
    return ImageBytes(static_cast<const unsigned char*>(base), kHeaderPage, true);
  }

  bool Has(uint32_t offset, uint32_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  // The caller has checked Has(offset, 2 or 4).
  uint16_t U16(uint32_t offset) const;
  uint32_t U32(uint32_t offset) const;
  const unsigned char* At(uint32_t offset) const { return data_ + offset; }
  bool mapped() const { return mapped_; }
  uint32_t size() const { return size_; }
  // The same bytes bounded anew (a mapped image by its SizeOfImage).
  ImageBytes Bounded(uint32_t size) const { return ImageBytes(data_, size, mapped_); }

 private:
  ImageBytes(const unsigned char* data, uint32_t size, bool mapped)
      : data_(data), size_(size), mapped_(mapped) {}

  const unsigned char* data_;
  uint32_t size_;
  bool mapped_;
};

struct ImageHeaders {
  ImageBytes bytes = ImageBytes::File(nullptr, 0);  // bounded, see ImageBytes
  bool pe32plus = false;
  uint32_t peOffset = 0;
  uint32_t optional = 0;  // offset of the optional header
  uint32_t optionalSize = 0;
  uint32_t sectionAlignment = 0, fileAlignment = 0, sizeOfImage = 0, sizeOfHeaders = 0;
  uint32_t checksum = 0;
  uint32_t directories = 0;     // offset of the data directories
  uint32_t directoryCount = 0;  // as many as the optional header holds
  uint32_t sectionTable = 0;
  uint32_t sectionCount = 0;    // > 0
  uint32_t symbolTable = 0, symbolCount = 0;
};

struct ImageSection {
  char name[9];  // terminated
  uint32_t virtualSize, virtualAddress, rawSize, rawOffset, characteristics;
  uint32_t header;  // offset of its section header
};

// Reads the MZ and PE headers and places the section table.
ImageProblem ReadImageHeaders(const ImageBytes& bytes, ImageHeaders* headers);
// Section `index` (< sectionCount) of the table.
ImageSection SectionOf(const ImageHeaders& headers, uint32_t index);
// Data directory `index`: RVA and size, 0 and 0 when the header has none.
void DataDirectory(const ImageHeaders& headers, uint32_t index, uint32_t* rva, uint32_t* size);
// Where the `size` bytes at `rva` are in headers.bytes: true when they lie
// inside the file-backed part of one section (see the top of this file).
bool LocateRva(const ImageHeaders& headers, uint32_t rva, uint32_t size, uint32_t* offset);

struct ResourceEntry {
  uint32_t name = 0, target = 0;
  bool named() const { return (name & 0x80000000u) != 0; }
  bool toDirectory() const { return (target & 0x80000000u) != 0; }
  uint32_t nameOffset() const { return name & 0x7FFFFFFFu; }
  uint32_t targetOffset() const { return target & 0x7FFFFFFFu; }
};

struct ResourceDataEntry {
  uint32_t rva = 0, size = 0, codePage = 0;
};

// The resource tree of an image: every read inside the directory's size.
class ResourceDirectory {
 public:
  // kImageSound, kNoResourceDirectory or kResourceDirectoryOutside.
  ImageProblem Open(const ImageHeaders& headers);

  // The directory at `at`: its counts, false when it or its entries lie
  // outside the tree.
  bool Counts(uint32_t at, uint32_t* named, uint32_t* ids) const;
  // Entry `index` of the directory at `at` (Counts checked it is inside).
  ResourceEntry Entry(uint32_t at, uint32_t index) const;
  // The counted string at `at`: false when it lies outside the tree.
  bool Name(uint32_t at, uint32_t* length) const;
  // Unit `i` of the name at `at` (Name checked it is inside).
  uint16_t NameUnit(uint32_t at, uint32_t i) const;
  bool DataEntry(uint32_t at, ResourceDataEntry* data) const;

  uint32_t rva() const { return rva_; }
  uint32_t size() const { return size_; }

 private:
  bool Has(uint32_t at, uint32_t length) const {
    return at <= size_ && length <= size_ - at;
  }

  const ImageHeaders* headers_ = nullptr;
  uint32_t base_ = 0;  // in headers_->bytes
  uint32_t rva_ = 0, size_ = 0;
};

struct PackageResource {
  uint32_t rva = 0, size = 0;
  uint32_t offset = 0;  // of the first data byte in headers.bytes
  const unsigned char* bytes = nullptr;
};

// Finds the resource `name` of type kResourceType as the Windows loader
// would, or calls it damaged where the loader might take another or none.
// The loader looks the type up among the root's id entries and the name
// among the type directory's named entries by halving them: every entry
// before the one found must be below it and every one after above it
// (else kResourceOrderBroken: the loader might miss it); names compare by
// their UTF-16 units, exactly (the loader asks for the name in capitals,
// so a lower-case name is not the resource); the name must have exactly
// one language (else kResourceLanguages: the loader picks one by the
// user's languages), pointing at a data entry; its data must lie inside
// the image (LocateRva, else kResourceDataOutside). kImageSound with the
// resource; kNoResourceDirectory or kResourceMissing when there is none.
ImageProblem FindPackageResource(const ImageHeaders& headers, const char* name,
                                 PackageResource* found);

}  // namespace package

#endif  // VSFX_PACKAGE_IMAGE_READER_H_

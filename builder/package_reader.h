// Reading a package as the stub reads it: the descriptor from the resource,
// then the payload records one after another, with every check the stub
// makes and the ones it leaves out.
#ifndef VSFX_BUILDER_PACKAGE_READER_H_
#define VSFX_BUILDER_PACKAGE_READER_H_

#include <cstdint>
#include <string>

#include "builder/pe_resource.h"
#include "package/package_format.h"

namespace builder {

struct PayloadEntry {
  int index = 0;             // 1-based record number
  std::string name;          // unscrambled, code page bytes
  std::string folderPart;    // up to and with the last '\'
  std::string namePart;
  std::string relative;      // name without the prefix: where it lands
  uint16_t dosDate = 0, dosTime = 0;
  int64_t zipOffset = 0;     // file offset of the ZIP image
  int32_t zipLength = 0;
};

// What a ZIP image's one member says of itself.
struct ImageMember {
  std::string name;
  int32_t size = 0;
  int32_t compressedSize = 0;
  uint32_t crc = 0;          // the standard CRC-32
  bool deflated = false;
};

class PackageReader {
 public:
  explicit PackageReader(unsigned codePage) : codePage_(codePage) {}
  ~PackageReader();
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  // Opens the package and checks its descriptor (size, version, counts,
  // offsets, terminated texts). A file shorter than the descriptor says is
  // reported by the record it cuts. False with a reason that names the
  // file.
  bool Open(const std::string& path, std::string* error);

  // Reads the next record's header and name and checks them: lengths in
  // range and inside the package, a name that starts with the prefix and
  // stays inside the install folder. False at the end (with *error empty)
  // or on damage (with a reason that names the record).
  bool Next(PayloadEntry* entry, std::string* error);
  // After the last record: the records end where the descriptor says, and
  // their blocks add up to its count. False with a reason.
  bool CheckEnd(std::string* error);

  // Reads the image's directory: exactly one member, named by the record's
  // name part. With `decode` the member is also decoded (into nothing) and
  // its size and CRC-32 checked. False with the library's code and text.
  bool ReadImage(const PayloadEntry& entry, bool decode, ImageMember* member,
                 std::string* error);

  // Extracts the record's member to `path` (which must not exist yet) and
  // gives it the recorded time. False with a reason.
  bool ExtractImage(const PayloadEntry& entry, const std::string& path, std::string* error);

  const package::Descriptor& descriptor() const { return descriptor_; }
  const ResourceLocation& resource() const { return resource_; }
  int64_t fileLength() const { return fileLength_; }
  const std::string& path() const { return path_; }

 private:
  bool ReadAt(int64_t offset, void* buffer, long length);
  std::string RecordName(const PayloadEntry& entry) const;
  // Why a record does not fit in the file: cut short, or past the payload.
  std::string CutShort(const PayloadEntry& entry) const;

  unsigned codePage_;
  std::string path_;
  int handle_ = -1;
  int64_t fileLength_ = 0;
  ResourceLocation resource_;
  package::Descriptor descriptor_;
  int64_t position_ = 0;  // of the next record
  int index_ = 0;
  int64_t blocks_ = 0;
};

}  // namespace builder

#endif  // VSFX_BUILDER_PACKAGE_READER_H_

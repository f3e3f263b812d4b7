// Reading a package as the stub reads it: the descriptor from the resource,
// then the payload records one after another, with every check the stub
// makes and the ones it leaves out.
#ifndef VSFX_BUILDER_PACKAGE_READER_H_
#define VSFX_BUILDER_PACKAGE_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "builder/pe_resource.h"
#include "package/package_format.h"
#include "package/package_rules.h"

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
  // The longest working folder (TEMP, "\~EXBnnnn\") the record's paths fit
  // below.
  int longestWorkingFolder = 0;
};

// What a ZIP image's one member says of itself.
struct ImageMember {
  std::string name;
  int32_t size = 0;
  int32_t compressedSize = 0;
  uint32_t crc = 0;          // the standard CRC-32
  uint16_t attributes = 0;   // ZRFileAttributes flags, packed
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
  // range and inside the package, and the name judged by the package rules
  // as the installer judges it. False at the end (with *error empty) or on
  // a problem (with a reason that names the record and the problem's class;
  // see problemClass()).
  bool Next(PayloadEntry* entry, std::string* error);
  // After the last record: no two records clash (package rules), the
  // records end where the descriptor says, and their blocks add up to its
  // count. False with a reason.
  bool CheckEnd(std::string* error);

  // Reads the image's directory: exactly one member, named by the record's
  // name part. With `decode` the member is also decoded (into nothing) and
  // its size and CRC-32 checked. False with the library's code and text.
  bool ReadImage(const PayloadEntry& entry, bool decode, ImageMember* member,
                 std::string* error);

  // Extracts the record's member to `path` (which must not exist yet) and
  // gives it the record's time as the installer does
  // (package::RecordTimeUtc, all three times). False with a reason.
  bool ExtractImage(const PayloadEntry& entry, const std::string& path, std::string* error);

  // Whether an Authenticode signature follows the payload: the security
  // directory names a certificate table that starts at or after the
  // package's end, lies inside the file and opens with a WIN_CERTIFICATE of
  // signed data.
  bool SignatureFollows();

  // The package's options record: none (a stub older than the record),
  // blank (every option off) or set; a damaged one fails Open.
  enum OptionsRecord { kNoOptionsRecord, kOptionsRecordBlank, kOptionsRecordSet };
  OptionsRecord optionsRecord() const { return optionsState_; }
  const package::PackageOptions& options() const { return options_; }

  // The PE checksum of the whole file as it is (builder/pe_image.h); false
  // when the file cannot be read.
  bool Checksum(uint32_t* value);

  const package::Descriptor& descriptor() const { return descriptor_; }
  // The program image before the payload (at most its first 16 MiB).
  const std::vector<unsigned char>& image() const { return image_; }
  const ResourceLocation& resource() const { return resource_; }
  int64_t fileLength() const { return fileLength_; }
  const std::string& path() const { return path_; }
  // The class of the last problem found: damaged, or a name the installer
  // cannot write.
  package::ProblemClass problemClass() const { return problemClass_; }

 private:
  bool ReadAt(int64_t offset, void* buffer, long length);
  bool ReadOptions(const std::vector<unsigned char>& head, std::string* error);
  std::string RecordName(const PayloadEntry& entry) const;
  // Why a record does not fit in the file: cut short, or past the payload.
  std::string CutShort(const PayloadEntry& entry) const;
  // The reason for a name problem, with its class.
  std::string Judged(const PayloadEntry& entry, package::Problem problem);
  void AddClashKeys(const PayloadEntry& entry);
  bool CheckClashes(std::string* error);
  static bool SameFolded(void* context, const package::ClashKey& a, const package::ClashKey& b);

  unsigned codePage_;
  std::string path_;
  int handle_ = -1;
  int64_t fileLength_ = 0;
  ResourceLocation resource_;
  std::vector<unsigned char> image_;
  package::Descriptor descriptor_;
  OptionsRecord optionsState_ = kNoOptionsRecord;
  package::PackageOptions options_;
  int64_t position_ = 0;  // of the next record
  int index_ = 0;
  int64_t blocks_ = 0;
  package::ProblemClass problemClass_ = package::kDamaged;
  // The clash rule's keys, and per record its name below the prefix as
  // code points and as stored.
  std::vector<package::ClashKey> clashKeys_;
  std::vector<std::u32string> relatives_;
  std::vector<std::string> names_;
};

}  // namespace builder

#endif  // VSFX_BUILDER_PACKAGE_READER_H_

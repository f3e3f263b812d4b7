// Writing a package: one ZIP image per file through the archive library,
// compressed on all cores but written in the planned order, behind a copy of
// the stub whose descriptor resource is filled in.
#ifndef VSFX_BUILDER_PACKAGE_WRITER_H_
#define VSFX_BUILDER_PACKAGE_WRITER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder/pe_resource.h"
#include "builder/validation.h"

namespace builder {

// A complete single-member ZIP image of one planned file, written with
// ZRWriteZipArchive: deflated at `level` (1-9), or stored when deflating
// does not make it smaller or `level` is 0.
struct ZipImage {
  std::vector<unsigned char> bytes;
  int32_t size = 0;            // of the member
  int32_t compressedSize = 0;
  bool stored = false;
};
bool MakeZipImage(const PlannedFile& file, int level, ZipImage* image, std::string* error);

struct PackageOutcome {
  int64_t inputBytes = 0;
  int64_t payloadBytes = 0;  // the appended records
  int64_t packageBytes = 0;
};

// Writes `plan` behind `stub` (whose descriptor resource is at `resource`)
// into a temporary file beside `output` and renames it into place with the
// run permission. `progress` is told the files written so far. On failure
// no temporary file is left and `output` is untouched.
bool WritePackage(const std::vector<unsigned char>& stub, const ResourceLocation& resource,
                  PackagePlan& plan, int level, const std::string& output,
                  const std::function<void(size_t done, size_t total)>& progress,
                  PackageOutcome* outcome, std::string* error);

}  // namespace builder

#endif  // VSFX_BUILDER_PACKAGE_WRITER_H_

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

// How the members are compressed. Deflate at `level` 1-9 (0 stores); xz
// with xz's preset `level` 0-9 (archive/engines/xz_compressor.h: the x86
// filter for x86 code, dictionaries fitted to the file and capped); or
// stored. Either way a member that compression does not shrink is stored.
enum class Method { kDeflate, kXz, kStore };
struct Compression {
  // From a level alone: deflate, as packages have always been made.
  Compression(int levelArg = 9, Method methodArg = Method::kDeflate)  // NOLINT: implicit
      : method(methodArg), level(levelArg) {}
  Method method;
  int level;
};
// "deflate", "xz" or "store"; false for any other name.
bool ParseMethod(const std::string& name, Method* method);

// A complete single-member ZIP image of one planned file, written with
// ZRWriteZipArchive.
struct ZipImage {
  std::vector<unsigned char> bytes;
  int32_t size = 0;            // of the member
  int32_t compressedSize = 0;
  bool stored = false;
};
// Makes the image in memory. False with *error (naming the file) when the
// file cannot be read or the memory cannot be had.
bool MakeZipImage(const PlannedFile& file, const Compression& compression, ZipImage* image,
                  std::string* error);

// How far WritePackage is: the files' bytes read so far (inside a large
// file too), of all, and the files written.
struct WriteProgress {
  int64_t bytesDone = 0, bytesTotal = 0;
  size_t filesDone = 0, filesTotal = 0;
};

struct PackageOutcome {
  int64_t inputBytes = 0;
  int64_t payloadBytes = 0;  // the appended records
  int64_t packageBytes = 0;
};

// How much of the work may wait in memory, whatever the files' sizes.
// Files larger than `directFrom` bytes are compressed by the writing thread
// straight into the package file (a stored fallback rewrites the image in
// place). The others are compressed ahead by worker threads into memory,
// where the images made but not yet written take at most `aheadBytes`,
// counted by the room each needs at worst; one image at a time is let
// through whatever its size; an xz encoder's memory (up to about 100 MiB
// for a file at `directFrom`) counts as part of its image's room. The
// package's bytes do not depend on either.
struct WriteLimits {
  int64_t directFrom = int64_t{8} << 20;
  int64_t aheadBytes = int64_t{64} << 20;
};

// Writes `plan` behind `stub` (whose descriptor resource is at `resource`)
// into a temporary file beside `output` and renames it into place with the
// run permission. `progress` is told how far it is after each file and,
// while a file is compressed straight into the package, after each buffer
// of it read (bytesDone may step back when a file is read again to be
// stored). On failure,
// or an interruption by SIGINT or SIGTERM, no temporary file is left and
// `output` is untouched.
bool WritePackage(const std::vector<unsigned char>& stub, const ResourceLocation& resource,
                  PackagePlan& plan, const Compression& compression,
                  const std::string& output,
                  const std::function<void(const WriteProgress&)>& progress,
                  PackageOutcome* outcome, std::string* error,
                  const WriteLimits& limits = WriteLimits());

}  // namespace builder

#endif  // VSFX_BUILDER_PACKAGE_WRITER_H_

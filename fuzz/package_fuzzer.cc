// libFuzzer target: an arbitrary file as a package, read the way `vsfx list`,
// `verify` and `extract` read one before they write anything: Open (the
// package's one resource lookup that finds the descriptor and the options
// record, and the descriptor's checks), the identity that `list` shows
// (ViewIdentity: the whole resource tree and the resource formats), the PE
// structure check of `verify` (CheckPeStructure), then every record with
// Next and its ZIP image with ReadImage, decoded into nothing, then
// CheckEnd. Before all that, the input is also laid out as the loader would
// map it, where it would (the stub's view of its own image), and the
// package lookup must give the file and the mapped image the same verdict.
//
// The input is written to "package.exe" in a scratch folder of its own,
// made once per process in VSFX_FUZZ_SCRATCH (else the temporary folder);
// nothing else is written. The input's last byte picks the code page the
// names are read in, so that the double-byte code pages' walk is fuzzed too.
//
// Besides the sanitizers, the fuzzer checks what a caller relies on: a
// failure always comes with a reason, and a record that Next accepts lies
// inside the file and names a file that stays inside the install folder.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/zip/safe_name.h"
#include "builder/identity.h"
#include "builder/package_reader.h"
#include "builder/pe_image.h"
#include "package/image_reader.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Die(const char* what, const std::string& detail) {
  std::fprintf(stderr, "package_fuzzer: %s: %s\n", what, detail.c_str());
  std::abort();
}

const std::string& ScratchFile() {
  static const std::string* path = [] {
    const char* folder = std::getenv("VSFX_FUZZ_SCRATCH");
    fs::path where =
        folder != nullptr && *folder != '\0' ? fs::path(folder) : fs::temp_directory_path();
    std::string base = fs::absolute(where).string() + "/vsfx-package-fuzz-" +
                       std::to_string(getpid());
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(base, ec);
    if (ec) Die("cannot create", base);
    static std::string removed;
    removed = base;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(removed, ignored);
    });
    return new std::string(base + "/package.exe");
  }();
  return *path;
}

void CheckRecord(const builder::PackageReader& reader, const builder::PayloadEntry& entry) {
  if (entry.zipOffset < 0 || entry.zipLength <= 0 ||
      entry.zipOffset + entry.zipLength > reader.fileLength()) {
    Die("a record's image lies outside the file", std::to_string(entry.index));
  }
  if (entry.namePart.empty() || !ZRIsSafeMemberName(entry.relative.c_str())) {
    Die("a record was accepted whose name leaves the install folder", entry.relative);
  }
}

// The input as the loader would map it: SizeOfImage bytes, the first page
// (the headers) and each section's file-backed part at its RVA. False when
// the loader would refuse the layout (sections out of order, overlapping
// the headers' page or each other, or not inside the file and the image),
// or it is larger than a fuzz input should cost.
bool MapLikeTheLoader(const uint8_t* data, size_t size, std::vector<unsigned char>* image) {
  package::ImageHeaders h;
  if (package::ReadImageHeaders(package::ImageBytes::File(data, size), &h) !=
          package::kImageSound ||
      h.sizeOfImage > (8u << 20)) {
    return false;
  }
  image->assign(std::max<uint32_t>(h.sizeOfImage, 4096), 0);
  std::memcpy(image->data(), data, std::min<size_t>(size, 4096));
  uint64_t end = 4096;
  for (uint32_t i = 0; i < h.sectionCount; ++i) {
    package::ImageSection s = package::SectionOf(h, i);
    uint64_t backed = std::min(s.virtualSize != 0 ? s.virtualSize : s.rawSize, s.rawSize);
    uint64_t span = std::max<uint64_t>(s.virtualSize, s.rawSize);
    if (s.virtualAddress < end || s.virtualAddress + span > h.sizeOfImage ||
        uint64_t{s.rawOffset} + backed > size) {
      return false;
    }
    std::memcpy(image->data() + s.virtualAddress, data + s.rawOffset, backed);
    end = s.virtualAddress + span;
  }
  return true;
}

void CompareWithTheMappedImage(const uint8_t* data, size_t size) {
  std::vector<unsigned char> mapped;
  if (!MapLikeTheLoader(data, size, &mapped)) return;
  for (const char* name : {package::kResourceName, package::kOptionsResourceName}) {
    package::ImageHeaders file, memory;
    package::PackageResource inFile, inMemory;
    package::ImageProblem a =
        package::ReadImageHeaders(package::ImageBytes::File(data, size), &file);
    package::ImageProblem b =
        package::ReadImageHeaders(package::ImageBytes::Mapped(mapped.data()), &memory);
    if (a == package::kImageSound) a = package::FindPackageResource(file, name, &inFile);
    if (b == package::kImageSound) b = package::FindPackageResource(memory, name, &inMemory);
    if (a != b) {
      Die("the file and the mapped image disagree",
          std::string(name) + ": " + package::DescribeImageProblem(a) + " / " +
              package::DescribeImageProblem(b));
    }
    if (a == package::kImageSound &&
        (inFile.size != inMemory.size ||
         std::memcmp(inFile.bytes, inMemory.bytes, inFile.size) != 0)) {
      Die("the file and the mapped image give other bytes", name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchFile();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    Die("cannot write", path);
  }
  CompareWithTheMappedImage(data, size);
  static const unsigned kCodePages[] = {1252, 932, 936, 949, 950, 1251, 437};
  unsigned codePage = size == 0 ? 1252 : kCodePages[data[size - 1] % 7];

  builder::PackageReader reader(codePage);
  std::string error;
  if (!reader.Open(path, &error)) {
    if (error.empty()) Die("Open failed without a reason", "");
    return 0;
  }
  // What list and verify read of the program image, each failure with a
  // reason; neither may stop the records from being read.
  builder::IdentityView view;
  std::string imageProblem;
  if (!builder::ViewIdentity(reader.image(), &view, &imageProblem) && imageProblem.empty()) {
    Die("ViewIdentity failed without a reason", "");
  }
  imageProblem.clear();
  if (!builder::CheckPeStructure(reader.image(), reader.descriptor().payloadOffset,
                                 &imageProblem) &&
      imageProblem.empty()) {
    Die("CheckPeStructure failed without a reason", "");
  }
  builder::PayloadEntry entry;
  while (reader.Next(&entry, &error)) {
    CheckRecord(reader, entry);
    builder::ImageMember member;
    std::string imageError;
    if (!reader.ReadImage(entry, true, &member, &imageError) && imageError.empty()) {
      Die("ReadImage failed without a reason", std::to_string(entry.index));
    }
  }
  if (error.empty() && !reader.CheckEnd(&error) && error.empty()) {
    Die("CheckEnd failed without a reason", "");
  }
  return 0;
}

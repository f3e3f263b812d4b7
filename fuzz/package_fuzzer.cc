// libFuzzer target: an arbitrary file as a package, read the way `vsfx list`,
// `verify` and `extract` read one before they write anything: Open (the PE
// resource walk that finds the descriptor, and the descriptor's checks), then
// every record with Next and its ZIP image with ReadImage, decoded into
// nothing, then CheckEnd.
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

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "archive/zip/safe_name.h"
#include "builder/package_reader.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchFile();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    Die("cannot write", path);
  }
  static const unsigned kCodePages[] = {1252, 932, 936, 949, 950, 1251, 437};
  unsigned codePage = size == 0 ? 1252 : kCodePages[data[size - 1] % 7];

  builder::PackageReader reader(codePage);
  std::string error;
  if (!reader.Open(path, &error)) {
    if (error.empty()) Die("Open failed without a reason", "");
    return 0;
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

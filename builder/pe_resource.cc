/*
 * Finds a named package resource in a program's file bytes by way of the shared image reader and
 * its resource lookup. It turns the reader's outcome into found, missing or damaged, together with
 * a one-line reason. When the resource is found, it also records where the image ends in the file,
 * the certificate table and the CheckSum field's offset.
 */
#include "builder/pe_resource.h"

#include <algorithm>

#include "package/image_reader.h"
#include "package/package_format.h"

namespace builder {

namespace {

// Where the image ends in the file: the section table, every section's raw
// data, and a COFF symbol table with its string table.
uint64_t ImageEnd(const package::ImageHeaders& headers) {
  const package::ImageBytes& bytes = headers.bytes;
  // The image ends at the latest of three points: the end of the 40-byte section headers, the end
  // of any section's raw data, and the end of the symbol and string tables.
  uint64_t end = headers.sectionTable + 40ull * headers.sectionCount;
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    package::ImageSection s = package::SectionOf(headers, i);
    if (s.rawSize != 0) end = std::max<uint64_t>(end, uint64_t{s.rawOffset} + s.rawSize);
  }
  if (headers.symbolTable != 0) {
    // Symbols are 18 bytes each, and the string table's first 4 bytes hold its own length. Ten
    // symbols at 0x5000 put the strings at 0x50B4, and a length of 0x20 ends them at 0x50D4. If
    // the length word is not there, the end is the table's start.
    uint64_t strings = headers.symbolTable + 18ull * headers.symbolCount;
    end = std::max(end, bytes.Has(strings, 4) ? strings + bytes.U32(strings) : strings);
  }
  return end;
}

}  // namespace

Located LookUpResource(const std::vector<unsigned char>& image, const char* name,
                     ResourceLocation* location, std::string* error) {
  package::ImageHeaders headers;
  package::ImageProblem problem =
      package::ReadImageHeaders(package::ImageBytes::File(image.data(), image.size()), &headers);
  if (problem != package::kImageSound) {
    *error = package::DescribeImageProblem(problem);
    return Located::kDamaged;
  }
  package::PackageResource found;
  problem = package::FindPackageResource(headers, name, &found);
  const std::string what = std::string("resource \"") + name + "\" of type " +
                           std::to_string(package::kResourceType);
  // A missing directory or resource counts as missing, which a caller may allow. A directory
  // outside its section, or any other fault, counts as damaged. Only that last group adds the
  // resource's name to the reader's description.
  switch (problem) {
    case package::kImageSound:
      break;
    case package::kNoResourceDirectory:
      *error = package::DescribeImageProblem(problem);
      return Located::kMissing;
    case package::kResourceMissing:
      *error = "has no " + what;
      return Located::kMissing;
    case package::kResourceDirectoryOutside:
      *error = package::DescribeImageProblem(problem);
      return Located::kDamaged;
    default:
      *error = "has a damaged " + what + " (" + package::DescribeImageProblem(problem) + ")";
      return Located::kDamaged;
  }
  location->fileOffset = static_cast<uint32_t>(found.offset);
  location->size = found.size;
  location->rva = found.rva;
  location->pe32plus = headers.pe32plus;
  location->imageEnd = ImageEnd(headers);
  package::DataDirectory(headers, package::kCertificateDirectoryIndex,
                         &location->certificateOffset, &location->certificateSize);
  // The same optional-header offset as PeHeaders::checksumOffset.
  location->checksumOffset = static_cast<uint32_t>(headers.optional + 64);
  return Located::kFound;
}

bool LocateResource(const std::vector<unsigned char>& image, const char* name,
                    ResourceLocation* location, std::string* error) {
  return LookUpResource(image, name, location, error) == Located::kFound;
}

}  // namespace builder

// Finds a package resource (type 1024: the descriptor, the options record)
// in a Windows program's file bytes, through the package's one reader of
// the headers and the resource directory and its one lookup
// (package/image_reader.h, which draws the layout), so that `list`,
// `verify`, `extract` and `build` take exactly the bytes the stub takes, or
// call the package damaged where the stub does. Both image forms are read:
// PE32 (i686) and PE32+ (x86_64).
#ifndef VSFX_BUILDER_PE_RESOURCE_H_
#define VSFX_BUILDER_PE_RESOURCE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

struct ResourceLocation {
  uint32_t fileOffset = 0;  // of the resource's first data byte
  uint32_t size = 0;
  uint32_t rva = 0;         // of the same byte, in memory
  bool pe32plus = false;    // x86_64 image
  // Where the program image ends in the file: past the raw data of every
  // section and the COFF symbol table, if any. Bytes after it (a package's
  // payload, a signature) are not the loader's.
  uint64_t imageEnd = 0;
  // The certificate table the security directory names (0, 0: none).
  uint32_t certificateOffset = 0, certificateSize = 0;
  // File offset of the optional header's CheckSum field.
  uint32_t checksumOffset = 0;
  // Set by the builder for a stub whose resources it rewrote: the package's
  // checksum is then computed over the whole file as it is written.
  bool stampChecksum = false;
};

// What LocateResource found: the resource, none, or a damaged image or tree
// (the stub refuses such a package as damaged).
enum class Located { kFound, kMissing, kDamaged };

// Looks up the package resource `name` (package::kResourceName or
// kOptionsResourceName) as package::FindPackageResource does. kFound with
// the location, whose bytes lie wholly inside `image`; else a one-line
// reason in *error ("is not a Windows program (...)", "has no resource
// ...", "has a damaged resource ... (its data lie outside the image)").
Located LookUpResource(const std::vector<unsigned char>& image, const char* name,
                     ResourceLocation* location, std::string* error);
// LookUpResource, true only when found.
bool LocateResource(const std::vector<unsigned char>& image, const char* name,
                    ResourceLocation* location, std::string* error);

}  // namespace builder

#endif  // VSFX_BUILDER_PE_RESOURCE_H_

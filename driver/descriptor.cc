#include "driver/descriptor.h"
#include "driver/results.h"
#include "driver/run_state.h"
#include "resources/resource.h"

#include <string.h>

#include "package/image_reader.h"

// The stub's resource script names the type by the #define; the builder
// writes and finds the descriptor by the package format's constant.
static_assert(RT_PACKAGE_DESCRIPTOR == package::kResourceType,
              "resource.h and package_format.h give the descriptor different types");

namespace {

// The resource `name` of type 1024 in the stub's own image, as the loader
// mapped it (the instance is the image's base): through the package's one
// lookup, never through FindResource, so that the stub takes exactly the
// bytes `vsfx list` and `verify` judge and never reads outside its image.
// RESULT_OK with the resource; RESULT_NO_DESCRIPTOR when there is none;
// RESULT_BAD_DESCRIPTOR when the lookup calls it damaged.
int FindOwnResource(HINSTANCE instance, const char* name, package::PackageResource* found) {
  package::ImageHeaders headers;
  if (package::ReadImageHeaders(package::ImageBytes::Mapped(instance), &headers) !=
      package::kImageSound) {
    return RESULT_BAD_DESCRIPTOR;
  }
  switch (package::FindPackageResource(headers, name, found)) {
    case package::kImageSound:
      return RESULT_OK;
    case package::kNoResourceDirectory:
    case package::kResourceMissing:
      return RESULT_NO_DESCRIPTOR;
    default:
      return RESULT_BAD_DESCRIPTOR;
  }
}

}  // namespace

int LoadPackageDescriptor(HINSTANCE instance, package::Descriptor* descriptor) {
  package::PackageResource found;
  int result = FindOwnResource(instance, package::kResourceName, &found);
  if (result != RESULT_OK) return result;
  // The record may be followed by filler; a shorter resource is no record.
  if (found.size < package::kDescriptorSize) return RESULT_NO_DESCRIPTOR;
  const unsigned char* bytes = found.bytes;
  if (package::GetLE32(bytes + package::kOffRecordSize) != package::kDescriptorSize ||
      package::GetLE32(bytes + package::kOffVersion) != package::kDescriptorVersion) {
    return RESULT_BAD_DESCRIPTOR;
  }
  // Decoding forces a terminator into the last byte of every text field.
  package::DecodeDescriptor(bytes, descriptor);
  memcpy(runState.packagePassword, descriptor->password, sizeof runState.packagePassword);
  runState.totalBlocks = descriptor->totalBlocks;
  if (descriptor->fileCount <= 0) return RESULT_NO_FILES;
  // The 100 % mark of the bar; anything else would divide by zero.
  if (runState.totalBlocks <= 0) return RESULT_BAD_DESCRIPTOR;
  return RESULT_OK;
}

int LoadPackageOptions(HINSTANCE instance, package::PackageOptions* options) {
  *options = package::PackageOptions();
  package::PackageResource found;
  int result = FindOwnResource(instance, package::kOptionsResourceName, &found);
  if (result == RESULT_NO_DESCRIPTOR) return RESULT_OK;
  if (result != RESULT_OK) return result;
  return package::DecodeOptions(found.bytes, found.size, options) == package::kOptionsDamaged
             ? RESULT_BAD_DESCRIPTOR
             : RESULT_OK;
}

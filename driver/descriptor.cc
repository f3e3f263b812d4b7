#include "driver/descriptor.h"
#include "driver/results.h"
#include "driver/run_state.h"
#include "resources/resource.h"

#include <string.h>

// The stub's resource script names the type by the #define; the builder
// writes and finds the descriptor by the package format's constant.
static_assert(RT_PACKAGE_DESCRIPTOR == package::kResourceType,
              "resource.h and package_format.h give the descriptor different types");

int LoadPackageDescriptor(HINSTANCE instance, package::Descriptor* descriptor) {
  HRSRC info = FindResourceA(instance, package::kResourceName,
                             MAKEINTRESOURCEA(RT_PACKAGE_DESCRIPTOR));
  if (info == nullptr) return RESULT_NO_DESCRIPTOR;
  // The record may be followed by filler; a shorter resource is no record.
  if (SizeofResource(instance, info) < package::kDescriptorSize) return RESULT_NO_DESCRIPTOR;
  HGLOBAL loaded = LoadResource(instance, info);
  if (loaded == nullptr) return RESULT_NO_DESCRIPTOR;
  const unsigned char* bytes = static_cast<const unsigned char*>(LockResource(loaded));
  if (bytes == nullptr) return RESULT_NO_DESCRIPTOR;
  if (package::GetLE32(bytes + package::kOffRecordSize) != package::kDescriptorSize ||
      package::GetLE32(bytes + package::kOffVersion) != package::kDescriptorVersion) {
    return RESULT_BAD_DESCRIPTOR;
  }
  // Decoding forces a terminator into the last byte of every text field.
  package::DecodeDescriptor(bytes, descriptor);
  memcpy(runState.packagePassword, descriptor->password, sizeof runState.packagePassword);
  runState.totalBlocks = descriptor->totalBlocks;
  if (descriptor->fileCount <= 0) return RESULT_NO_FILES;
  return RESULT_OK;
}

int LoadPackageOptions(HINSTANCE instance, package::PackageOptions* options) {
  *options = package::PackageOptions();
  HRSRC info = FindResourceA(instance, package::kOptionsResourceName,
                             MAKEINTRESOURCEA(RT_PACKAGE_DESCRIPTOR));
  if (info == nullptr) return RESULT_OK;
  HGLOBAL loaded = LoadResource(instance, info);
  const unsigned char* bytes =
      loaded != nullptr ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
  if (bytes == nullptr) return RESULT_BAD_DESCRIPTOR;
  return package::DecodeOptions(bytes, SizeofResource(instance, info), options) ==
                 package::kOptionsDamaged
             ? RESULT_BAD_DESCRIPTOR
             : RESULT_OK;
}

// The package descriptor resource (descriptor.cc).
#ifndef VSFX_DRIVER_DESCRIPTOR_H_
#define VSFX_DRIVER_DESCRIPTOR_H_

#include <windows.h>

#include "package/package_format.h"

// Both resources are found in the stub's own image (`instance`, its base)
// by the package's one lookup (package/image_reader.h), which never reads
// outside the image: a resource the lookup calls damaged (its data outside
// the image, two languages, names out of the loader's order) is
// RESULT_BAD_DESCRIPTOR.
//
// Loads the resource "MYRESOURCE" of type 1024, checks size, version and
// block count and decodes it (texts unscrambled, each terminated within
// its field). Sets runState.packagePassword and runState.totalBlocks as
// side effects. RESULT_NO_DESCRIPTOR when there is none.
int LoadPackageDescriptor(HINSTANCE instance, package::Descriptor* descriptor);
// Loads the resource "VSFXOPTIONS" of type 1024 into *options: every
// option off when there is none or it is blank. RESULT_BAD_DESCRIPTOR when
// it is damaged (package::DecodeOptions).
int LoadPackageOptions(HINSTANCE instance, package::PackageOptions* options);

#endif  // VSFX_DRIVER_DESCRIPTOR_H_

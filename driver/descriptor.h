// The package descriptor resource (descriptor.cc).
#ifndef VSFX_DRIVER_DESCRIPTOR_H_
#define VSFX_DRIVER_DESCRIPTOR_H_

#include <windows.h>

#include "package/package_format.h"

// Loads the resource "MYRESOURCE" of type 1024, checks size and version
// and decodes it (texts unscrambled, each terminated within its field).
// Sets runState.packagePassword and runState.totalBlocks as side effects.
int LoadPackageDescriptor(HINSTANCE instance, package::Descriptor* descriptor);
// Loads the resource "VSFXOPTIONS" of type 1024 into *options: every
// option off when there is none or it is blank. RESULT_BAD_DESCRIPTOR when
// it is damaged.
int LoadPackageOptions(HINSTANCE instance, package::PackageOptions* options);

#endif  // VSFX_DRIVER_DESCRIPTOR_H_

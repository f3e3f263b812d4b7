// The package descriptor resource (descriptor.cc).
#ifndef VSFX_DRIVER_DESCRIPTOR_H_
#define VSFX_DRIVER_DESCRIPTOR_H_

#include <windows.h>

#include "package/package_format.h"

// Loads the resource "MYRESOURCE" of type 1024, checks size and version
// and decodes it (texts unscrambled, each terminated within its field).
// Sets runState.packagePassword and runState.totalBlocks as side effects.
int LoadPackageDescriptor(HINSTANCE instance, package::Descriptor* descriptor);

#endif  // VSFX_DRIVER_DESCRIPTOR_H_

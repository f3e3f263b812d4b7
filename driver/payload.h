// The extraction pass over the appended records (payload.cc).
#ifndef VSFX_DRIVER_PAYLOAD_H_
#define VSFX_DRIVER_PAYLOAD_H_

#include <windows.h>

#include "package/package_format.h"

// The run's work once the working folder is claimed, for the descriptor
// that LoadPackageDescriptor read and judged: asks the confirmation question (unless silent or the package names no
// product) and the password, judges every record (JudgePackage), extracts
// them one by one below runState.workingFolder, and on success runs the
// setup program (LaunchSetup, which also cleans up). Returns RESULT_OK or
// the first failure's Result. On a failure it only closes its handles:
// what it wrote stays for the entry's clean-up (RemoveExtractedFiles), and
// runState.pendingTempCopy names a temporary copy still on disk. It shows
// messages 5, 6 and 9 where those steps fail; the entry reports the rest.
int ExtractPayload(const package::Descriptor& descriptor);

#endif  // VSFX_DRIVER_PAYLOAD_H_

// Extracting one ZIP image through the archive library (zip_image.cc).
#ifndef VSFX_DRIVER_ZIP_IMAGE_H_
#define VSFX_DRIVER_ZIP_IMAGE_H_

#include <stdint.h>

// Extracts the one member of the ZIP image at `tempCopy` into the current
// folder, but only when the image's directory holds exactly one entry
// named `expectedName`; nothing is created before that is known. Returns
// 1 on success, 0 when the directory is not that one entry, or -1 with
// runState.extractFailure set. While it runs, runState.sessionEnding stops the library
// within one buffer (its stop query). A `stampSeconds` other than
// kKeepExtractedTimes (seconds since 1970-01-01 UTC) becomes the file's
// creation, last-access and last-write time as the library closes it.
const int64_t kKeepExtractedTimes = INT64_MIN;
int ExtractZipImage(const char* tempCopy, const char* expectedName,
                    int64_t stampSeconds = kKeepExtractedTimes);

#endif  // VSFX_DRIVER_ZIP_IMAGE_H_

// Reading the records appended to the executable and forming their
// confined paths (payload_record.cc).
#ifndef VSFX_DRIVER_PAYLOAD_RECORD_H_
#define VSFX_DRIVER_PAYLOAD_RECORD_H_

#include <windows.h>

#include "driver/run_state.h"
#include "package/package_rules.h"

// The executable opened for reading, denying other writers.
struct PackageFile {
  HANDLE handle;
  LONGLONG length;
};
BOOL OpenPackageFile(PackageFile* file);
void ClosePackageFile(PackageFile* file);
BOOL SeekPackageFile(PackageFile* file, LONGLONG position);
// Reads exactly `count` bytes; false on a short read.
BOOL ReadExact(PackageFile* file, void* buffer, DWORD count);

// The paths of one record, all below the working folder.
struct RecordPaths {
  char name[NAME_SIZE];                   // as stored, unscrambled
  char relativeFolder[NAME_SIZE];         // folder part without the strip prefix
  char namePart[NAME_SIZE];
  char targetFolder[RECORD_PATH_SIZE];    // working folder + relative folder
  char tempCopy[RECORD_PATH_SIZE];        // target folder + "~VR_CMPX.~~~"
  char finalPath[RECORD_PATH_SIZE];       // target folder + name part
  package::NameParts parts;               // where the parts lie in `name`
  package::Problem problem;               // what the package rules found
};
// Reads nameLength and the name and unscrambles it. RESULT_OK,
// RESULT_READ_FAILED or RESULT_BAD_LENGTH.
int ReadRecordName(PackageFile* file, char name[NAME_SIZE], int* nameLength);
// Judges the name of `length` bytes (-1: up to its terminator) by the
// package rules (package/package_rules.h) in the system code page, checks
// its paths against the limits below `workingFolder`, and forms them.
// RESULT_OK; RESULT_UNSAFE_NAME for a damaged name, RESULT_UNWRITABLE_NAME
// for one Windows cannot create, RESULT_PATH_TOO_LONG; the paths are formed
// as far as the name allows in every case.
int FormRecordPaths(const char* name, const char* stripPrefix, const char* workingFolder,
                    RecordPaths* paths, int length = -1);
// Reads the date-and-time value and zipLength. RESULT_OK,
// RESULT_READ_FAILED or RESULT_BAD_LENGTH (zipLength not positive).
int ReadRecordTail(PackageFile* file, DWORD* dosDateTime, LONG* zipLength);

#endif  // VSFX_DRIVER_PAYLOAD_RECORD_H_

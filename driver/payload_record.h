// Walking the records appended to the executable and forming their
// confined paths (payload_record.cc).
#ifndef VSFX_DRIVER_PAYLOAD_RECORD_H_
#define VSFX_DRIVER_PAYLOAD_RECORD_H_

#include <windows.h>

#include "driver/run_state.h"
#include "package/package_format.h"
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
// A walk over the package's records in their order, for each pass (the
// judging, the extraction, the clean-up): every record is read and checked
// here once, so the passes see the same records and stop at the same one.
struct RecordWalk {
  PackageFile* file;
  LONGLONG next;  // file offset of the next record's head
  LONGLONG end;   // descriptor.packageSize: no image runs past it
};
// One record as the walk hands it on, its image not read.
struct PayloadRecord {
  LONGLONG start;            // file offset of its head
  int nameLength;            // 1..kMaxNameLength
  char name[NAME_SIZE];      // unscrambled and terminated
  package::RecordTail tail;  // dosDate, dosTime (local time), zipLength > 0
};
// Starts a walk at the descriptor's first record. RESULT_OK, or
// RESULT_WRONG_SIZE when the file's length is unknown, or shorter than the
// package or than the payload's offset.
int StartRecordWalk(PackageFile* file, const package::Descriptor& descriptor, RecordWalk* walk);
// Reads the record at walk->next (head, name, tail) into *record and leaves
// the file at its ZIP image, walk->next past the image. RESULT_OK;
// RESULT_READ_FAILED when a field cannot be read, RESULT_BAD_LENGTH for a
// name length outside 1..kMaxNameLength or a zipLength not positive,
// RESULT_BLOCK_READ_FAILED for an image that runs past the package's end.
// A walk copied with `next` set to a record's start reads it again.
int NextRecord(RecordWalk* walk, PayloadRecord* record);

// Judges the name of `length` bytes (-1: up to its terminator) by the
// package rules (package/package_rules.h) in the system code page, checks
// its paths against the limits below `workingFolder`, and forms them.
// RESULT_OK; RESULT_UNSAFE_NAME for a damaged name, RESULT_UNWRITABLE_NAME
// for one Windows cannot create, RESULT_PATH_TOO_LONG; the paths are formed
// as far as the name allows in every case.
int FormRecordPaths(const char* name, const char* stripPrefix, const char* workingFolder,
                    RecordPaths* paths, int length = -1);

#endif  // VSFX_DRIVER_PAYLOAD_RECORD_H_

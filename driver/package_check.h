// The judging pass over every record before anything is written
// (package_check.cc).
#ifndef VSFX_DRIVER_PACKAGE_CHECK_H_
#define VSFX_DRIVER_PACKAGE_CHECK_H_

#include "driver/payload_record.h"
#include "package/package_format.h"

// Judges every record before anything is written, from a walk that
// StartRecordWalk started (which it does not move): each name by the package
// rules and against the path limits below the working folder, and the
// records together by the clash rule. Images are skipped, not read. Shows
// message 5 or 9 for a name Windows cannot create (and sets
// runState.lastWriteError); the entry reports the rest. RESULT_OK when every name
// is sound or the records' structure (NextRecord) breaks first (the extraction pass
// then reports that as it reaches it); RESULT_UNSAFE_NAME,
// RESULT_DEST_FILE_FAILED, RESULT_FOLDER_FAILED or RESULT_PATH_TOO_LONG
// (with runState.failedFileName set).
int JudgePackage(const RecordWalk& walk, const package::Descriptor& descriptor);

#endif  // VSFX_DRIVER_PACKAGE_CHECK_H_

// Removing what this run extracted (cleanup.cc).
#ifndef VSFX_DRIVER_CLEANUP_H_
#define VSFX_DRIVER_CLEANUP_H_

#include <windows.h>

// Deletes this run's files, emptied folders, a pending temporary copy (and
// library temporaries beside it) and the working folder if this run made
// it. Runs the record walk as far as the records are sound; the working
// folder is removed whatever the walk found. Safe to run more than once.
int RemoveExtractedFiles(HINSTANCE instance);
// Removes each level of `relativeFolder` (empty or ending in '\') below
// `workingFolder`, deepest first, where it is empty; a level that still
// holds anything stays, and with it the levels above. `workingFolder`
// itself is never removed here. Failures are ignored.
void RemoveEmptyFolders(const char* workingFolder, const char* relativeFolder);
// Runs RemoveExtractedFiles unless it already ran for a session end.
void CleanUpOnce();

#endif  // VSFX_DRIVER_CLEANUP_H_

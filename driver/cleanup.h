// Removing what this run extracted (cleanup.cc).
#ifndef VSFX_DRIVER_CLEANUP_H_
#define VSFX_DRIVER_CLEANUP_H_

#include <windows.h>

// Deletes this run's files, emptied folders, a pending temporary copy (and
// library temporaries beside it) and the working folder if this run made
// it. Runs the record walk as far as the records are sound; the working
// folder is removed whatever the walk found. Safe to run more than once.
int RemoveExtractedFiles(HINSTANCE instance);
void RemoveEmptyFolders(const char* workingFolder, const char* relativeFolder);
// Runs RemoveExtractedFiles unless it already ran for a session end.
void CleanUpOnce();

#endif  // VSFX_DRIVER_CLEANUP_H_

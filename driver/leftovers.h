// Working-folder markers and the removal of what killed runs left behind
// (leftovers.cc). Used only by packages built with --remove-leftovers.
//
// The marker of the working folder B\~EXBnnnn\ is the file B\~EXBnnnn.run,
// created by the run right after it claimed the folder and held open
// without delete sharing until its clean-up. While a run lives, nobody can
// take its marker; once it has ended (killed, crashed, or a clean-up that
// could not delete everything), the next run can, and removes the folder.
#ifndef VSFX_DRIVER_LEFTOVERS_H_
#define VSFX_DRIVER_LEFTOVERS_H_

#include <windows.h>

// Removes every folder B\~EXBnnnn whose marker this call can take (`base`
// ends with '\'): its files and folders, then the marker once the folder is
// gone. Nothing is followed: a marker or folder that is a link or junction
// is refused, a link inside is removed itself, never entered, and every
// entry is checked by an open handle (its final path) and deleted through
// it. Folders without a marker belong to someone else and are never
// touched.
void RemoveLeftovers(const char* base);
// Creates and holds the marker of `workingFolder` (ending with '\'), a new
// file. False when it cannot (the name is taken); the run then goes on
// unmarked.
BOOL MarkWorkingFolder(const char* workingFolder);
// Ends this run's hold on its marker. After the clean-up (`cleanupRan`) the
// marker stays when the working folder is still there, for the next run to
// remove; otherwise (the folder is gone, or its files are left on purpose)
// it is deleted through this run's handle. Later calls do nothing.
void ReleaseMarker(BOOL cleanupRan);
// The clean-up could not delete `path` (a program still runs from it):
// one line in the silent log naming it.
void NoteLeftBehind(const char* path);

#endif  // VSFX_DRIVER_LEFTOVERS_H_

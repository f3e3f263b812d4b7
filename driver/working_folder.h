// Claiming the working folder and creating folder chains below it
// (working_folder.cc).
#ifndef VSFX_DRIVER_WORKING_FOLDER_H_
#define VSFX_DRIVER_WORKING_FOLDER_H_

#include <windows.h>

#include "driver/run_state.h"

enum FolderChoice { FOLDER_CHOSEN, FOLDER_NONE, FOLDER_CANNOT_OPEN_SELF };
// Claims a fresh "~EXBnnnn" folder under TEMP or else the Windows folder
// into runState.workingFolder (ending with '\'). A folder counts as claimed only
// when this call created it, so two packages never share one.
FolderChoice SelectWorkingFolder();
// Tries one base folder; false when it is missing, too long, removable,
// short of `neededBytes`, or holds no creatable name. With the package
// option to remove leftovers, first removes those of killed runs there and
// marks the folder it claims (leftovers.h).
BOOL TryWorkingFolder(const char* base, ULONGLONG neededBytes, char out[WORKING_FOLDER_SIZE]);
// Free bytes of the volume holding `root`, 0 when unknown.
ULONGLONG FreeDiskBytes(const char* root);
// Creates each level of `relativeFolder` (empty or ending in '\') below
// `workingFolder`; on failure shows message 9 and returns false.
BOOL CreateFolderChain(const char* workingFolder, const char* relativeFolder);
// Whether a file can be made in `folder`: creates the probe file
// "p~~~~~~~.zxw" there and deletes it again. A file of that name already
// in `folder` is emptied by the creation and then deleted, whatever the
// answer. False when the probe's path does not fit or it cannot be made.
// (CreateFolderChain accepts an existing level whose creation Windows
// refused as access denied when this says true.)
BOOL IsFolderWritable(const char* folder);

#endif  // VSFX_DRIVER_WORKING_FOLDER_H_

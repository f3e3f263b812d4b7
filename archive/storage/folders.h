// Making the folders a path needs, for extraction and for file creation.
#ifndef VSFX_ARCHIVE_STORAGE_FOLDERS_H_
#define VSFX_ARCHIVE_STORAGE_FOLDERS_H_

// Told each folder ZRMakeFolders created, parents first; `folder` is valid
// only during the call.
typedef void (*ZRFolderMade)(const char* folder, void* context);

// Makes every folder of `path` up to its last '/' or '\' ("a", "a/b" and
// nothing more for "a/b/c.txt"; "a" and "a/b" for "a/b/"), parents first.
// The root of the path is never made: leading separators and a drive
// ("C:", any part ending with ':'). A folder standing there already is
// fine; a file standing there fails with EEXIST. Returns 0, or the errno of
// the first folder that could not be made (ENOMEM when no copy of `path`
// can be had). `made` (may be null) is called with `context` for each
// folder this call created, not for those that stood there.
int ZRMakeFolders(const char* path, ZRFolderMade made, void* context);

#endif  // VSFX_ARCHIVE_STORAGE_FOLDERS_H_

// ZRFileStorage: the storage kind for a file in the file system. It fills
// and drains the ZRStorage buffer through a platform file handle, reads a
// file's time and attributes on Open and applies them on Close after Create,
// claims temporary names, creates missing folders, and renames, backs up and
// deletes the file by name.
#ifndef VSFX_ARCHIVE_STORAGE_FILE_STORAGE_H_
#define VSFX_ARCHIVE_STORAGE_FILE_STORAGE_H_

#include "archive/storage/storage.h"

class ZRFileStorage : public ZRStorage {
 public:
  // Every file storage of the program uses ZR_STORAGE_BUFFER_SIZE and
  // ZR_CASE_INSENSITIVE. The name is a path as the file system takes it.
  ZRFileStorage(const char* name, int32_t bufferSize = ZR_STORAGE_BUFFER_SIZE,
                int caseMode = ZR_CASE_INSENSITIVE);
  // Closes an open file first (with time stamping, as Close).
  ~ZRFileStorage() override;

  // Opens an existing file for reading and writing, or for reading only
  // when writing is refused; takes its size, time and attributes.
  int Open() override;
  // Creates or empties the named file, making missing folders; with an
  // empty name claims the first free "~zr~NNN.tmp" in the current folder.
  int Create(int32_t sizeHint = -1) override;
  // Flushes; after Create with a time stamp set, stamps the last-write time
  // (local time of `timeDate` moved to UTC by the standard-time bias) while
  // the file is open, then closes it and applies the attribute flags.
  // Closing twice is harmless.
  int Close() override;
  int32_t RefillBuffer(int32_t position) override;
  int FlushOutput() override;
  int Seek(int32_t position) override;

  // Renaming works on closed storages. None of them deletes a file unless
  // the rename that follows can succeed with the source intact, and a name
  // changes only when the file really moved.
  int Rename(const char* newName, int deleteFirst) override;
  int RevertName(int deleteFirst) override;
  int MakeBackup(int deleteFirst) override;
  int Delete() override;
  ZRStorage* Clone(const char* name, int kind) const override;

  // Names the storage "~zr~NNN.tmp" for `index` (0..999).
  virtual void SetTempName(int index);
  // Creates every folder on the name's path; 1 on success, else 0.
  virtual int MakeParentDirectories();

  int handle = -1;

 private:
  int ReadDiskAttributes();
  void WriteDiskAttributes();
  void StampTime();
};

#endif  // VSFX_ARCHIVE_STORAGE_FILE_STORAGE_H_

// ZRFileStorage's work on a closed file by its name: renaming (with the
// target replaced in the same step when asked), moving a name back, making
// a ".bak" backup, and deleting.
#include <errno.h>

#include <cstring>

#include "archive/storage/file_storage.h"
#include "platform/platform.h"

namespace {

bool Exists(const char* name) {
  platform::FileInfo info;
  return platform::Stat(name, &info) == 0;
}

}  // namespace

int ZRFileStorage::RenameFile(const char* from, const char* to, bool replace) {
  if ((replace ? platform::RenameReplacing(from, to) : platform::Rename(from, to)) == 0) return 0;
  int error = platform::LastError();
  // Deleting the target and renaming happen in one step, so a failure is
  // put down to the step it stands for: the deletion when the target is
  // what refused (a folder, or a read-only file where that forbids
  // deletion), the rename otherwise.
  bool targetRefused = false;
  if (replace && (error == EACCES || error == EPERM || error == EISDIR || error == EEXIST ||
                  error == ENOTEMPTY || error == EBUSY)) {
    platform::EntryInfo entry;
    unsigned bits = 0;
    targetRefused = platform::StatEntry(to, &entry) == 0 &&
                    (entry.kind == platform::kEntryFolder ||
                     (platform::GetAttributes(to, &bits) == 0 &&
                      (bits & platform::kAttrReadOnly) != 0));
  }
  if (targetRefused) {
    return SetError(&status, ZR_ERR_RENAME, "Error deleting %s before renaming %s.  errno = %d",
                    to, from, error);
  }
  return SetError(&status, ZR_ERR_RENAME, "Error renaming %s to %s.  errno = %d", from, to,
                  error);
}

int ZRFileStorage::Rename(const char* newName, int deleteFirst) {
  if (status.code < 0) return status.code;
  // Copies: assigning the name below frees the texts these would point at.
  ZRName from(newName != nullptr ? name.Get() : name.GetPrevious(), ZR_CASE_SENSITIVE);
  ZRName to(newName != nullptr ? newName : name.Get(), ZR_CASE_SENSITIVE);
  if (from.Failed() || to.Failed()) {
    return SetError(&status, ZR_ERR_RENAME, "Error renaming %s to %s.  errno = %d", from.Get(),
                    to.Get(), ENOMEM);
  }
  bool sameName = name.CaseMode() == ZR_CASE_SENSITIVE
                      ? std::strcmp(to.Get(), from.Get()) == 0
                      : ZRName(to.Get(), ZR_CASE_INSENSITIVE).Equals(from.Get());
  if (deleteFirst && sameName) {
    return SetError(&status, ZR_ERR_RENAME,
                    "Error attempting to rename %s to %s.  Can't rename to the same name!",
                    to.Get(), from.Get());
  }
  // Delete-first replaces the target in the rename itself; never when both
  // names reach the same file (another case or a short name), which the
  // replacing step would delete or leave under both names.
  bool replace = deleteFirst && !platform::SameFile(from.Get(), to.Get());
  if (RenameFile(from.Get(), to.Get(), replace) < 0) return status.code;
  if (newName != nullptr) name.Assign(to.Get());
  return 0;
}

int ZRFileStorage::RevertName(int deleteFirst) {
  if (status.code < 0) return status.code;
  ZRName current(name.Get(), ZR_CASE_SENSITIVE);
  ZRName previous(name.GetPrevious(), ZR_CASE_SENSITIVE);
  if (current.Failed() || previous.Failed()) {
    return SetError(&status, ZR_ERR_RENAME, "Error renaming %s to %s.  errno = %d", current.Get(),
                    previous.Get(), ENOMEM);
  }
  // Without a file under the current name there is nothing to move back,
  // and whatever carries the previous name must stay.
  if (Exists(current.Get())) {
    bool replace = deleteFirst && !platform::SameFile(previous.Get(), current.Get());
    if (RenameFile(current.Get(), previous.Get(), replace) < 0) return status.code;
  }
  name.Assign(previous.Get());
  return 0;
}

int ZRFileStorage::MakeBackup(int deleteFirst) {
  if (status.code < 0) return status.code;
  ZRName original(name.Get(), ZR_CASE_SENSITIVE);
  name.ChangeExtension(".bak");
  int result = Rename(nullptr, deleteFirst);
  // A backup that did not happen leaves the name on the file as it is.
  if (result < 0 && !original.Failed()) name.Assign(original.Get());
  return result;
}

int ZRFileStorage::Delete() {
  if (platform::Unlink(name.Get()) != 0) {
    return SetError(&status, ZR_ERR_DELETE, "Error deleting file %s, errno = %d ", name.Get(),
                    platform::LastError());
  }
  return 0;
}

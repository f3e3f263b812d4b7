#include "archive/storage/folders.h"

#include <errno.h>

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Makes the folder `path` unless one stands there; 0 or an errno.
int MakeOne(const char* path, ZRFolderMade made, void* context) {
  if (platform::MakeDir(path) == 0) {
    if (made != nullptr) made(path, context);
    return 0;
  }
  int error = platform::LastError();
  platform::FileInfo info;
  if (platform::Stat(path, &info) == 0 && info.directory) return 0;
  return error != 0 ? error : EEXIST;
}

// True when the first `length` bytes of `path` are its root: separators
// alone, or a drive.
bool IsRoot(const char* path, size_t length) {
  if (length == 0 || path[length - 1] == ':') return true;
  for (size_t i = 0; i < length; ++i) {
    if (!IsSeparator(path[i])) return false;
  }
  return true;
}

}  // namespace

int ZRMakeFolders(const char* path, ZRFolderMade made, void* context) {
  size_t length = std::strlen(path);
  size_t last = length;  // the last separator
  while (last > 0 && !IsSeparator(path[last - 1])) --last;
  if (last == 0) return 0;
  --last;
  if (IsRoot(path, last)) return 0;
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return ENOMEM;
  std::memcpy(copy, path, length + 1);
  // The deepest folder first: its parents usually stand already (archives
  // list a folder's parents before it), and then one call does.
  copy[last] = '\0';
  int error = MakeOne(copy, made, context);
  copy[last] = path[last];
  if (error != 0) {  // else each folder in turn, parents first
    error = 0;
    for (size_t i = 1; error == 0 && i <= last; ++i) {
      if (!IsSeparator(copy[i]) || IsRoot(copy, i)) continue;
      copy[i] = '\0';
      error = MakeOne(copy, made, context);
      copy[i] = path[i];
    }
  }
  delete[] copy;
  return error;
}

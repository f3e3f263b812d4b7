// Reading the records appended to the executable (layout drawn in
// package/package_format.h) and turning a record's name into paths that
// stay below the working folder. The extraction pass and the clean-up pass
// both go through here, so the clean-up deletes exactly the names that the
// extraction could have written.
#include "driver/driver.h"
#include "driver/path_helpers.h"

#include "archive/zip/safe_name.h"

#include <string.h>

BOOL OpenPackageFile(PackageFile* file) {
  file->handle = CreateFileA(g.modulePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  file->length = -1;
  if (file->handle == INVALID_HANDLE_VALUE) return FALSE;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file->handle, &size)) file->length = size.QuadPart;
  return TRUE;
}

void ClosePackageFile(PackageFile* file) {
  if (file->handle != INVALID_HANDLE_VALUE) CloseHandle(file->handle);
  file->handle = INVALID_HANDLE_VALUE;
}

BOOL SeekPackageFile(PackageFile* file, LONGLONG position) {
  LARGE_INTEGER to;
  to.QuadPart = position;
  return position >= 0 && SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN);
}

BOOL ReadExact(PackageFile* file, void* buffer, DWORD count) {
  DWORD done = 0;
  return ReadFile(file->handle, buffer, count, &done, nullptr) && done == count;
}

int ReadRecordName(PackageFile* file, char name[NAME_SIZE]) {
  unsigned char field[4];
  if (!ReadExact(file, field, sizeof field)) return RESULT_READ_FAILED;
  int32_t length = static_cast<int32_t>(package::GetLE32(field));
  if (length < 1 || length > package::kMaxNameLength) return RESULT_BAD_LENGTH;
  if (!ReadExact(file, name, static_cast<DWORD>(length))) return RESULT_READ_FAILED;
  package::UnscrambleField(reinterpret_cast<unsigned char*>(name), length);
  name[length] = '\0';
  return RESULT_OK;
}

int ReadRecordTail(PackageFile* file, DWORD* dosDateTime, LONG* zipLength) {
  unsigned char fields[8];
  if (!ReadExact(file, fields, sizeof fields)) return RESULT_READ_FAILED;
  *dosDateTime = package::GetLE32(fields);
  *zipLength = static_cast<LONG>(package::GetLE32(fields + 4));
  return *zipLength > 0 ? RESULT_OK : RESULT_BAD_LENGTH;
}

namespace {

bool IsSingleByte(const char* p, char c) {
  return !IsDBCSLeadByte(static_cast<BYTE>(*p)) && *p == c;
}

bool Contains(const char* text, char c) {
  for (const char* p = text; *p != '\0'; p = CharNextA(p)) {
    if (IsSingleByte(p, c)) return true;
  }
  return false;
}

// A component of dots and blanks alone: Windows reads it as the folder
// itself or, with two dots or more, as its parent.
bool IsDotsOnly(const char* component) {
  for (const char* p = component; *p != '\0'; ++p) {
    if (*p != '.' && *p != ' ') return false;
  }
  return true;
}

// Whether a path below the working folder stays there: no drive or stream
// (':'), no leading separator, no empty component, and no component that
// is "." or "..", a device name, or that Windows would read as one of
// them. Only a final separator may end it.
bool StaysBelow(const char* path) {
  if (*path == '\0') return true;
  char component[NAME_SIZE];
  int length = 0;
  for (const char* p = path;; p = CharNextA(p)) {
    if (*p == '\0' || IsSingleByte(p, '\\')) {
      component[length] = '\0';
      if (length == 0) return *p == '\0' && p != path;
      if (IsDotsOnly(component) || !ZRIsSafeMemberName(component)) return false;
      if (*p == '\0') return true;
      length = 0;
      continue;
    }
    if (IsSingleByte(p, ':')) return false;
    int width = static_cast<int>(CharNextA(p) - p);
    if (length + width >= NAME_SIZE) return false;
    memcpy(component + length, p, width);
    length += width;
  }
}

}  // namespace

int FormRecordPaths(const char* name, const char* stripPrefix, const char* workingFolder,
                    RecordPaths* paths) {
  // The builder writes no '/'. Windows would take one as a separator, but
  // folder creation and clean-up split at '\' alone, so a folder made
  // from "a/b" would outlive the clean-up.
  if (lstrlenA(name) >= NAME_SIZE || Contains(name, '/')) return RESULT_UNSAFE_NAME;
  lstrcpynA(paths->name, name, NAME_SIZE);
  char folderPart[NAME_SIZE];
  SplitAtLastSeparator(name, folderPart, paths->namePart, NAME_SIZE, '\\');
  // The prefix's bytes are dropped without comparison, but never past the
  // folder part and never inside a double-byte character (whose trail byte
  // could turn into a leading '\').
  int strip = lstrlenA(stripPrefix);
  if (strip > lstrlenA(folderPart) || !IsCharBoundary(folderPart, strip)) {
    return RESULT_UNSAFE_NAME;
  }
  lstrcpynA(paths->relativeFolder, folderPart + strip, NAME_SIZE);
  const char* file = paths->namePart;
  if (!StaysBelow(paths->relativeFolder) || file[0] == '\0' || Contains(file, '\\') ||
      !StaysBelow(file) || lstrcmpiA(file, package::kTemporaryCopyName) == 0) {
    return RESULT_UNSAFE_NAME;
  }
  if (!JoinStrings(paths->targetFolder, RECORD_PATH_SIZE, workingFolder, paths->relativeFolder) ||
      !JoinStrings(paths->tempCopy, RECORD_PATH_SIZE, paths->targetFolder,
                   package::kTemporaryCopyName) ||
      !JoinStrings(paths->finalPath, RECORD_PATH_SIZE, paths->targetFolder, file)) {
    return RESULT_UNSAFE_NAME;
  }
  return RESULT_OK;
}

// Reading the records appended to the executable (layout drawn in
// package/package_format.h) and turning a record's name into paths that
// stay below the working folder. The extraction pass and the clean-up pass
// both go through here, so the clean-up deletes exactly the names that the
// extraction could have written.
#include "driver/payload_record.h"
#include "driver/results.h"
#include "driver/run_state.h"
#include "driver/path_helpers.h"

#include "package/package_rules.h"

#include <string.h>

BOOL OpenPackageFile(PackageFile* file) {
  file->handle = CreateFileA(runState.modulePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

int ReadRecordName(PackageFile* file, char name[NAME_SIZE], int* nameLength) {
  unsigned char field[package::kRecordHeadSize];
  if (!ReadExact(file, field, sizeof field)) return RESULT_READ_FAILED;
  int32_t length = package::DecodeRecordHead(field);
  if (length < 1 || length > package::kMaxNameLength) return RESULT_BAD_LENGTH;
  if (!ReadExact(file, name, static_cast<DWORD>(length))) return RESULT_READ_FAILED;
  package::UnscrambleField(reinterpret_cast<unsigned char*>(name), length);
  name[length] = '\0';
  *nameLength = length;
  return RESULT_OK;
}

int ReadRecordTail(PackageFile* file, DWORD* dosDateTime, LONG* zipLength) {
  unsigned char fields[package::kRecordTailSize];
  if (!ReadExact(file, fields, sizeof fields)) return RESULT_READ_FAILED;
  package::RecordTail tail;
  package::DecodeRecordTail(fields, &tail);
  *dosDateTime = MAKELONG(tail.dosDate, tail.dosTime);
  *zipLength = tail.zipLength;
  return *zipLength > 0 ? RESULT_OK : RESULT_BAD_LENGTH;
}

namespace {

// The system code page's lead bytes, as the path helpers see them.
const package::LeadBytes& SystemLeadBytes() {
  static package::LeadBytes lead;
  static bool made = false;
  if (!made) {
    for (int b = 0; b < 256; ++b) {
      if (IsDBCSLeadByte(static_cast<BYTE>(b))) lead.Set(static_cast<unsigned char>(b));
    }
    made = true;
  }
  return lead;
}

}  // namespace

int FormRecordPaths(const char* name, const char* stripPrefix, const char* workingFolder,
                    RecordPaths* paths, int length) {
  if (length < 0) length = lstrlenA(name);
  if (length < 1 || length >= NAME_SIZE) return RESULT_UNSAFE_NAME;
  package::NameParts& parts = paths->parts;
  paths->problem = package::JudgeName(name, length, stripPrefix, SystemLeadBytes(), &parts);
  if (paths->problem == package::kNoProblem) {
    paths->problem = package::CheckPathLengths(lstrlenA(workingFolder), parts);
  }
  // The parts are filled as far as judging got, for the messages.
  memcpy(paths->name, name, length);
  paths->name[length] = '\0';
  int folderLength = parts.namePartStart - parts.relativeStart;
  memcpy(paths->relativeFolder, name + parts.relativeStart, folderLength);
  paths->relativeFolder[folderLength] = '\0';
  lstrcpynA(paths->namePart, name + parts.namePartStart, NAME_SIZE);
  if (!JoinStrings(paths->targetFolder, RECORD_PATH_SIZE, workingFolder, paths->relativeFolder) ||
      !JoinStrings(paths->tempCopy, RECORD_PATH_SIZE, paths->targetFolder,
                   package::kTemporaryCopyName) ||
      !JoinStrings(paths->finalPath, RECORD_PATH_SIZE, paths->targetFolder, paths->namePart)) {
    return RESULT_UNSAFE_NAME;
  }
  switch (package::ClassOf(paths->problem)) {
    case package::kSound:
      return RESULT_OK;
    case package::kUnwritable:
      return RESULT_UNWRITABLE_NAME;
    case package::kTooLong:
      return RESULT_PATH_TOO_LONG;
    default:
      return RESULT_UNSAFE_NAME;
  }
}

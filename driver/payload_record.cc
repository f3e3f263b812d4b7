// Walking the records appended to the executable (layout drawn in
// package/package_format.h) and turning a record's name into paths that
// stay below the working folder. The judging, the extraction and the
// clean-up pass all go through here, so the clean-up deletes exactly the
// names that the extraction could have written.
#include "driver/payload_record.h"
#include "driver/results.h"
#include "driver/run_state.h"
#include "driver/path_helpers.h"

#include "package/package_rules.h"

#include <string.h>

// Opens runState.modulePath for reading and shares it only with readers, so nothing can write to
// the package while it is open. An unknown size still returns TRUE with length -1, which
// StartRecordWalk then refuses as RESULT_WRONG_SIZE.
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
  // Setting the handle back to INVALID_HANDLE_VALUE makes a second close do nothing.
  if (file->handle != INVALID_HANDLE_VALUE) CloseHandle(file->handle);
  file->handle = INVALID_HANDLE_VALUE;
}

BOOL SeekPackageFile(PackageFile* file, LONGLONG position) {
  LARGE_INTEGER to;
  to.QuadPart = position;
  // A negative position is refused before SetFilePointerEx is called.
  return position >= 0 && SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN);
}

BOOL ReadExact(PackageFile* file, void* buffer, DWORD count) {
  DWORD done = 0;
  // A short read, such as one at the end of the file, fails just as a read error does.
  return ReadFile(file->handle, buffer, count, &done, nullptr) && done == count;
}

int StartRecordWalk(PackageFile* file, const package::Descriptor& descriptor, RecordWalk* walk) {
  // The unknown length -1 fails the first test. For example, a 1000-byte file with payloadOffset
  // 1200 fails the third.
  if (file->length < 0 || descriptor.payloadOffset < 0 || file->length < descriptor.payloadOffset ||
      file->length < descriptor.packageSize) {
    return RESULT_WRONG_SIZE;
  }
  walk->file = file;
  walk->next = descriptor.payloadOffset;
  walk->end = descriptor.packageSize;
  return RESULT_OK;
}

int NextRecord(RecordWalk* walk, PayloadRecord* record) {
  // The buffer holds the longest allowed name plus the tail, so the second read fits once the
  // length has passed its check.
  unsigned char fields[package::kMaxNameLength + package::kRecordTailSize];
  record->start = walk->next;
  if (!SeekPackageFile(walk->file, walk->next) ||
      !ReadExact(walk->file, fields, package::kRecordHeadSize)) {
    return RESULT_READ_FAILED;
  }
  int32_t length = package::DecodeRecordHead(fields);
  // This range check must come before the read below, because it is what keeps that read inside
  // `fields`.
  if (length < 1 || length > package::kMaxNameLength) return RESULT_BAD_LENGTH;
  // The name and the tail in one read.
  if (!ReadExact(walk->file, fields, static_cast<DWORD>(length + package::kRecordTailSize))) {
    return RESULT_READ_FAILED;
  }
  package::UnscrambleField(fields, length);
  memcpy(record->name, fields, static_cast<size_t>(length));
  record->name[length] = '\0';
  record->nameLength = length;
  package::DecodeRecordTail(fields + length, &record->tail);
  if (record->tail.zipLength <= 0) return RESULT_BAD_LENGTH;
  // With next at 1000 and a 12-byte name, the image starts at 1012 plus the head and tail sizes.
  LONGLONG image = walk->next + package::kRecordHeadSize + length + package::kRecordTailSize;
  // On every failure walk->next stays where it was, so the passes that share this walk stop at the
  // same record.
  if (image + record->tail.zipLength > walk->end) return RESULT_BLOCK_READ_FAILED;
  walk->next = image + record->tail.zipLength;
  return RESULT_OK;
}

namespace {

// The system code page's lead bytes, as the path helpers see them.
const package::LeadBytes& SystemLeadBytes() {
  // The table is filled on the first call and reused after that.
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
  // A length of -1 means the name is measured up to its terminator.
  if (length < 0) length = lstrlenA(name);
  // Rejecting NAME_SIZE bytes or more keeps the copies below, terminator included, inside the
  // NAME_SIZE buffers.
  if (length < 1 || length >= NAME_SIZE) return RESULT_UNSAFE_NAME;
  package::NameParts& parts = paths->parts;
  paths->problem = package::JudgeName(name, length, stripPrefix, SystemLeadBytes(), &parts);
  if (paths->problem == package::kNoProblem) {
    // Path lengths are checked only for a name that the rules pass.
    paths->problem = package::CheckPathLengths(lstrlenA(workingFolder), parts);
  }
  // The parts are filled as far as judging got, for the messages.
  memcpy(paths->name, name, length);
  paths->name[length] = '\0';
  // Even after a failed judgement, the offsets hold what judging reached, so the folder and name
  // parts can still be formed for messages.
  int folderLength = parts.namePartStart - parts.relativeStart;
  memcpy(paths->relativeFolder, name + parts.relativeStart, folderLength);
  paths->relativeFolder[folderLength] = '\0';
  lstrcpynA(paths->namePart, name + parts.namePartStart, NAME_SIZE);
  // A joined path that overflows RECORD_PATH_SIZE is reported as RESULT_UNSAFE_NAME, whatever the
  // judgement was.
  if (!JoinStrings(paths->targetFolder, RECORD_PATH_SIZE, workingFolder, paths->relativeFolder) ||
      !JoinStrings(paths->tempCopy, RECORD_PATH_SIZE, paths->targetFolder,
                   package::kTemporaryCopyName) ||
      !JoinStrings(paths->finalPath, RECORD_PATH_SIZE, paths->targetFolder, paths->namePart)) {
    return RESULT_UNSAFE_NAME;
  }
  // Each class of problem maps to one Result. Any class not listed here counts as unsafe.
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

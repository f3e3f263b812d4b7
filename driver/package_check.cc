// The judging pass: every record's name and paths, and the records
// together, before the extraction pass creates a folder or a file. A
// package that fails here leaves nothing behind but the empty working
// folder, which the clean-up removes.
#include "driver/package_check.h"
#include "driver/messages.h"
#include "driver/payload_record.h"
#include "driver/results.h"
#include "driver/run_state.h"
#include "driver/path_helpers.h"
#include "resources/resource.h"

namespace {

// The keys of the clash rule, on the process heap (their number follows the
// records actually read, not the descriptor's count).
struct KeyList {
  package::ClashKey* keys;
  int count;
  int capacity;
};

bool Reserve(KeyList* list, int more) {
  if (list->count + more <= list->capacity) return true;
  int capacity = list->capacity > 0 ? list->capacity : 1024;
  while (capacity < list->count + more) capacity *= 2;
  SIZE_T bytes = static_cast<SIZE_T>(capacity) * sizeof(package::ClashKey);
  void* grown = list->keys == nullptr ? HeapAlloc(GetProcessHeap(), 0, bytes)
                                      : HeapReAlloc(GetProcessHeap(), 0, list->keys, bytes);
  if (grown == nullptr) return false;
  list->keys = static_cast<package::ClashKey*>(grown);
  list->capacity = capacity;
  return true;
}

// The record's name below the prefix as code points of the system code
// page (what the clash rule folds).
int RelativeCodePoints(const RecordPaths& paths, uint32_t out[NAME_SIZE]) {
  WCHAR wide[NAME_SIZE];
  int n = MultiByteToWideChar(CP_ACP, 0, paths.name + paths.parts.relativeStart,
                              paths.parts.length - paths.parts.relativeStart, wide, NAME_SIZE);
  for (int i = 0; i < n; ++i) out[i] = wide[i];
  return n;
}

// The walk the records were judged in, to read two of them again.
struct ReReader {
  RecordWalk walk;
  const char* stripPrefix;
};

// Reads the record at `offset` again and gives its name's code points.
int CodePointsAt(const ReReader& reader, int64_t offset, RecordPaths* paths,
                 uint32_t out[NAME_SIZE]) {
  // Static, off the stack: never active twice (see run_state.h).
  static PayloadRecord record;
  RecordWalk walk = reader.walk;
  walk.next = offset;
  if (NextRecord(&walk, &record) != RESULT_OK) return -1;
  FormRecordPaths(record.name, reader.stripPrefix, runState.workingFolder, paths,
                  record.nameLength);
  return RelativeCodePoints(*paths, out);
}

bool SameFolded(void* context, const package::ClashKey& a, const package::ClashKey& b) {
  const ReReader& reader = *static_cast<ReReader*>(context);
  // Static, off the stack: never active twice (see run_state.h).
  static RecordPaths pathsA, pathsB;
  static uint32_t pointsA[NAME_SIZE], pointsB[NAME_SIZE];
  int na = CodePointsAt(reader, a.record, &pathsA, pointsA);
  int nb = CodePointsAt(reader, b.record, &pathsB, pointsB);
  return na >= a.length && nb >= b.length && package::FoldedEqual(pointsA, pointsB, a.length);
}

// Message 9 for the folder holding the unwritable component, or message 5
// for the file, each with ERROR_INVALID_NAME, as the creation would fail.
int ReportUnwritable(const RecordPaths& paths) {
  runState.lastWriteError = ERROR_INVALID_NAME;
  int at = paths.parts.problemAt - paths.parts.relativeStart;
  if (paths.parts.problemAt < paths.parts.namePartStart) {
    int end = 0;
    for (int n = 1; (end = FindNthSeparator(paths.relativeFolder, '\\', n)) != 0; ++n) {
      if (end >= at) break;
    }
    char level[NAME_SIZE], folder[RECORD_PATH_SIZE];
    lstrcpynA(level, paths.relativeFolder, end + 1);
    JoinStrings(folder, RECORD_PATH_SIZE, runState.workingFolder, level);
    ReportString(nullptr, IDS_NO_DIRECTORY, MB_OK, folder);
    return RESULT_FOLDER_FAILED;
  }
  ReportString(runState.progressDialog, IDS_CANNOT_CREATE, MB_OK, paths.finalPath,
               ERROR_INVALID_NAME);
  return RESULT_DEST_FILE_FAILED;
}

// What a name problem found by FormRecordPaths becomes.
int ReportNameProblem(int result, const RecordPaths& paths) {
  if (result == RESULT_UNWRITABLE_NAME) return ReportUnwritable(paths);
  if (result == RESULT_PATH_TOO_LONG) {
    lstrcpynA(runState.failedFileName, paths.name + paths.parts.relativeStart, NAME_SIZE);
  }
  return result;
}

// Judges the records one by one and gathers their clash keys. RESULT_OK
// with *complete false when the records' structure breaks.
int JudgeRecords(RecordWalk walk, const package::Descriptor& descriptor, KeyList* keys,
                 bool* complete) {
  // Static, off the stack: never active twice (see run_state.h).
  static PayloadRecord record;
  static RecordPaths paths;
  static uint32_t points[NAME_SIZE];
  *complete = false;
  for (int i = 0; i < descriptor.fileCount; ++i) {
    if (NextRecord(&walk, &record) != RESULT_OK) return RESULT_OK;
    int result = FormRecordPaths(record.name, descriptor.stripPrefix, runState.workingFolder,
                                 &paths, record.nameLength);
    if (result != RESULT_OK) return ReportNameProblem(result, paths);
    if (!Reserve(keys, NAME_SIZE + 1)) {
      runState.extractFailure = FAILURE_NO_MEMORY;
      lstrcpynA(runState.failedFileName, paths.namePart, NAME_SIZE);
      return RESULT_EXTRACT_FAILED;
    }
    int count = RelativeCodePoints(paths, points);
    keys->count += package::MakeClashKeys(points, count, record.start, keys->keys + keys->count,
                                          NAME_SIZE + 1);
  }
  *complete = true;
  return RESULT_OK;
}

}  // namespace

int JudgePackage(const RecordWalk& walk, const package::Descriptor& descriptor) {
  KeyList keys = {nullptr, 0, 0};
  bool complete = false;
  int result = JudgeRecords(walk, descriptor, &keys, &complete);
  if (result == RESULT_OK && complete) {
    ReReader reader = {walk, descriptor.stripPrefix};
    int64_t first, second;
    if (package::FindClash(keys.keys, keys.count, SameFolded, &reader, &first, &second) !=
        package::kNoProblem) {
      result = RESULT_UNSAFE_NAME;
    }
  }
  if (keys.keys != nullptr) HeapFree(GetProcessHeap(), 0, keys.keys);
  return result;
}

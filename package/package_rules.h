// What a package may hold: the one judgement of stored names that the
// installer, `vsfx build`, `vsfx verify` and `vsfx extract` all apply, so
// that what the builder writes and verify calls sound is what the installer
// installs.
//
// A name is judged as stored: code page bytes, folders separated by
// single-byte backslashes, the folder part beginning with the strip prefix,
// whose bytes are dropped without comparison. Three classes of answer:
//
//   DAMAGED      no builder of ours writes it; the installer refuses the
//                package as corrupt (exit 1392) before it writes anything:
//                a '/', a zero byte, a prefix longer than the folder part or
//                ending inside a double-byte character, an empty, "." or
//                dots-and-blanks component, a leading separator, a ':'
//                (drive or stream), a device name, a component named like
//                the temporary copy, a name ending in a lone lead byte (the
//                installer would create it under one name and look it up
//                under another), no file name; and, over the whole
//                package, two records of one name (without regard to
//                case) or a file where another record needs a folder.
//   UNWRITABLE   a name Windows cannot create: the characters * ? < > | "
//                and control characters, a component ending in a dot or a
//                blank (Windows would drop them and create another name).
//                The installer reports it as a file or folder it cannot
//                create (error 123, exit 82), before it writes anything.
//   TOO_LONG     a path below the working folder that the ANSI file
//                functions cannot take (CheckPathLengths; exit 206).
//
// Portable and small: no exceptions, no allocation, no library strings;
// the installer links it into its size-optimised image.
#ifndef VSFX_PACKAGE_PACKAGE_RULES_H_
#define VSFX_PACKAGE_PACKAGE_RULES_H_

#include <cstddef>
#include <cstdint>

#include "archive/zip/safe_name.h"

namespace package {

enum ProblemClass { kSound, kDamaged, kUnwritable, kTooLong };

enum Problem {
  kNoProblem,
  // Damaged.
  kZeroByte,
  kSlash,
  kPrefixOutsideFolder,
  kPrefixSplitsCharacter,
  kNoFileName,
  kEmptyComponent,
  kDotsComponent,
  kLeadingSeparator,
  kDriveOrStream,
  kDeviceName,
  kTemporaryCopyComponent,
  kLoneLeadByte,
  kSameName,
  kFileWhereFolderNeeded,
  // Unwritable.
  kForbiddenCharacter,
  kControlCharacter,
  kTrailingDotOrBlank,
  // Too long.
  kPathTooLong,
};

ProblemClass ClassOf(Problem problem);
// A short English reason, e.g. "a component is empty".
const char* ProblemText(Problem problem);

// Which bytes start a double-byte character in the package's code page.
struct LeadBytes {
  unsigned char bits[32];
  bool Has(unsigned char byte) const { return (bits[byte >> 3] >> (byte & 7)) & 1; }
  void Set(unsigned char byte) { bits[byte >> 3] |= static_cast<unsigned char>(1 << (byte & 7)); }
};
// The lead bytes of a Windows code page (932, 936, 949 and 950 have some;
// every other page none).
void LeadBytesOf(unsigned codePage, LeadBytes* out);

// Where the parts of a judged name lie, as byte offsets into it: the
// relative folder (the folder part without the prefix, empty or ending in
// '\') is [relativeStart, namePartStart), the name part [namePartStart,
// length).
// problemAt is where the component that a problem lies in starts (or
// where judging stopped).
struct NameParts {
  int relativeStart;
  int namePartStart;
  int length;
  int problemAt;
};

// Judges one stored name of `length` bytes (which may hold a zero byte)
// against `prefix` (zero-terminated). Fills `parts` when the name is sound
// (and as far as it got otherwise).
Problem JudgeName(const char* name, int length, const char* prefix, const LeadBytes& lead,
                  NameParts* parts);

// The rules for one folder or file name of `length` bytes (no separator in
// it), as JudgeName applies them to each component below the prefix, for
// a caller that judges a name before it is stored: the builder judges its
// UTF-8 source names (whose multi-byte characters hold no ASCII byte, so
// every rule reads them as it reads code page bytes). `spelling` says how
// the superscript digits of a device name (COM and a superscript 1) are
// written. Damaged rules come first, then the first unwritable character.
Problem JudgeComponent(const char* component, int length, ZRSuperscriptSpelling spelling);

// The installer's path limits, in characters without the terminator: a
// file path (MAX_PATH - 1) and a folder that CreateDirectoryA creates
// (MAX_PATH - 12, room for an 8.3 name inside).
constexpr int kMaxFilePath = 259;
constexpr int kMaxFolderPath = 247;
// A working folder is TEMP, '\', "~EXBnnnn" and '\'.
constexpr int kWorkingFolderAddition = 10;
// Whether a record's paths fit below a working folder of
// `workingFolderLength` bytes (its final '\' included): every folder the
// installer creates, the temporary copy beside the file and the file.
// kNoProblem or kPathTooLong.
Problem CheckPathLengths(int workingFolderLength, const NameParts& parts);
// The longest working folder (final '\' included) under which the record
// fits; the builder warns when TEMP folders of common length do not.
int LongestWorkingFolderFor(const NameParts& parts);

// --- Case folding and clashes ------------------------------------------------

// Upper case as Windows compares names, for the scripts whose letters have
// case: Latin (basic, Latin-1, Extended-A), Greek and Cyrillic. Other code
// points are unchanged.
uint32_t FoldCodePoint(uint32_t cp);

// One path that a record occupies, for the clash rule: its file (the whole
// name below the prefix) or one of the folders it needs. `length` counts
// the path's code points; `record` is the caller's handle of the record,
// by which it can read the name again.
struct ClashKey {
  uint64_t hash;
  int64_t record;
  int32_t length;
  int32_t isFile;
};
// Writes the keys of one record from its name below the prefix, as code
// points (a separator is U+005C): one for the file, one per folder. Returns
// how many were written (at most 1 + the number of separators; never more
// than `room`).
int MakeClashKeys(const uint32_t* codePoints, int count, int64_t record, ClashKey* out,
                  int room);
// Whether the first `length` code points of two names are equal folded.
bool FoldedEqual(const uint32_t* a, const uint32_t* b, int length);

// Asked when two keys have the same hash: whether their paths are equal
// folded (the caller reads both names again and calls FoldedEqual).
typedef bool (*ClashCompare)(void* context, const ClashKey& a, const ClashKey& b);
// Sorts `keys` and finds the first clash: two files of one folded path
// (kSameName) or a file whose path another record needs as a folder
// (kFileWhereFolderNeeded). Equal hashes are compared exactly, so a
// collision never refuses a sound package. On a clash *first and *second
// are the two keys' records.
Problem FindClash(ClashKey* keys, int count, ClashCompare compare, void* context,
                  int64_t* first, int64_t* second);

// Called for a clash: `file` is a file's key, `other` the key of another
// record's file (two files of one name) or folder (a file where that record
// needs a folder) with the same folded path. Returns whether to go on.
typedef bool (*ClashFound)(void* context, const ClashKey& file, const ClashKey& other);
// Sorts `keys` and reports every clash to `found`, by the rule FindClash
// applies (for a caller that names them all): each file's key with every
// later key of its path. False when `found` stopped it.
bool FindClashes(ClashKey* keys, int count, ClashCompare compare, void* context,
                 ClashFound found, void* foundContext);

}  // namespace package

#endif  // VSFX_PACKAGE_PACKAGE_RULES_H_

/*
 * Judges stored names for every package tool: JudgeName marks each byte single or double with the
 * code page's lead bytes, places the strip prefix and the last separator, then runs JudgeBytes on
 * each component below the prefix, and JudgeComponent runs the same JudgeBytes on one component.
 * Clash detection is separate: MakeClashKeys hashes a record's folded folder and file paths, and
 * FindClashes sorts all keys so that equal paths meet, asking the caller to confirm each equal
 * hash.
 */
#include "package/package_rules.h"

#include <algorithm>
#include <cstring>

#include "archive/zip/safe_name.h"
#include "package/package_format.h"

namespace package {

namespace {

const char kForbidden[] = "*?<>|\"";

// The length must equal strlen(b) first, so a component that merely begins with the name does not
// match; only ASCII letters are folded.
bool EqualsNoCaseAscii(const char* a, int length, const char* b) {
  if (static_cast<size_t>(length) != std::strlen(b)) return false;
  for (int i = 0; i < length; ++i) {
    char c = a[i];
    char d = b[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 0x20);
    if (c != d) return false;
  }
  return true;
}

bool IsSingle(const bool* single, int i) { return single == nullptr || single[i]; }

// The rules for one component [begin, end) of the path below the prefix.
// `single` tells, per byte, whether it is a single-byte character (null:
// every byte is). Damaged rules come first: a name that is both is damaged.
Problem JudgeBytes(const char* name, const bool* single, int begin, int end,
                   ZRSuperscriptSpelling spelling) {
  if (begin == end) return kEmptyComponent;
  bool dotsOnly = true;
  // A ':' returns at once, so ".:" is a drive or stream rather than dots; any double-byte
  // character clears dotsOnly.
  for (int i = begin; i < end; ++i) {
    if (!IsSingle(single, i) || (name[i] != '.' && name[i] != ' ')) dotsOnly = false;
    if (IsSingle(single, i) && name[i] == ':') return kDriveOrStream;
  }
  if (dotsOnly) return kDotsComponent;
  if (EqualsNoCaseAscii(name + begin, end - begin, kTemporaryCopyName)) {
    return kTemporaryCopyComponent;
  }
  // The component is judged whole: a trail byte 0x5C inside it separates
  // nothing. Superscript digits are the member-name guard's bytes too.
  if (ZRIsDeviceName(name + begin, name + end, spelling)) return kDeviceName;

  // Control characters are tested first, so a zero byte (possible through JudgeComponent) never
  // reaches strchr, which would match the set's terminator.
  for (int i = begin; i < end; ++i) {
    if (!IsSingle(single, i)) continue;
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20) return kControlCharacter;
    if (std::strchr(kForbidden, c) != nullptr) return kForbiddenCharacter;
  }
  // A final trail byte equal to '.' or ' ' ends a double-byte character and is not tested.
  int last = end - 1;
  if (IsSingle(single, last) && (name[last] == '.' || name[last] == ' ')) {
    return kTrailingDotOrBlank;
  }
  return kNoProblem;
}

// 64-bit FNV-1a over folded code points.
const uint64_t kHashStart = 14695981039346656037ull;
const uint64_t kHashPrime = 1099511628211ull;

uint64_t HashStep(uint64_t hash, uint32_t cp) {
  for (int shift = 0; shift < 32; shift += 8) {
    hash ^= (cp >> shift) & 0xFF;
    hash *= kHashPrime;
  }
  return hash;
}

// Within one hash, files sort before folders; FindClashes stops its outer loop at the first folder
// key.
bool KeyOrder(const ClashKey& a, const ClashKey& b) {
  if (a.hash != b.hash) return a.hash < b.hash;
  if (a.isFile != b.isFile) return a.isFile > b.isFile;  // files first
  return a.record < b.record;
}

}  // namespace

// Relies on the enum order: once kPathTooLong is tested, every value from kForbiddenCharacter on
// is unwritable and every earlier one damaged, so a new Problem must go in its class's block.
ProblemClass ClassOf(Problem problem) {
  if (problem == kNoProblem) return kSound;
  if (problem == kPathTooLong) return kTooLong;
  if (problem >= kForbiddenCharacter) return kUnwritable;
  return kDamaged;
}

const char* ProblemText(Problem problem) {
  switch (problem) {
    case kNoProblem: return "sound";
    case kZeroByte: return "the name holds a zero byte";
    case kSlash: return "the name holds a '/'";
    case kPrefixOutsideFolder: return "the prefix is longer than the name's folder part";
    case kPrefixSplitsCharacter: return "the prefix ends inside a double-byte character";
    case kNoFileName: return "the name ends with a backslash; it names no file";
    case kEmptyComponent: return "a folder or file name in it is empty";
    case kDotsComponent:
      return "a folder or file name in it is \".\", \"..\" or made of dots and blanks, "
             "which would leave or reuse its folder";
    case kLeadingSeparator: return "it starts with a backslash below the prefix";
    case kDriveOrStream: return "it holds a ':' (a drive or a stream)";
    case kDeviceName: return "a folder or file name in it is a Windows device name";
    case kTemporaryCopyComponent: return "a folder or file in it is named like the installer's temporary copy";
    case kLoneLeadByte: return "it ends in the first byte of a double-byte character";
    case kSameName: return "two records have the same name (without regard to case)";
    case kFileWhereFolderNeeded: return "a record's file stands where another record needs a folder";
    case kForbiddenCharacter: return "it holds one of the characters * ? < > | \" that Windows forbids in names";
    case kControlCharacter: return "it holds a control character";
    case kTrailingDotOrBlank: return "a folder or file name in it ends with a dot or a blank, which Windows drops";
    case kPathTooLong: return "the path is too long for the TEMP folder";
  }
  return "unknown problem";
}

void LeadBytesOf(unsigned codePage, LeadBytes* out) {
  std::memset(out->bits, 0, sizeof out->bits);
  for (unsigned b = 0x81; b <= 0xFE; ++b) {
    bool lead = false;
    switch (codePage) {
      case 932:
        lead = (b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        break;
      case 936:
      case 949:
      case 950:
        lead = true;
        break;
      default:
        break;
    }
    if (lead) out->Set(static_cast<unsigned char>(b));
  }
}

Problem JudgeName(const char* name, int length, const char* prefix, const LeadBytes& lead,
                  NameParts* parts) {
  parts->relativeStart = 0;
  parts->namePartStart = 0;
  parts->length = length;
  parts->problemAt = 0;
  // A length outside 1..260 gets the same damaged answer as an embedded zero byte.
  if (length < 1 || length > kMaxNameLength) return kZeroByte;
  if (std::memchr(name, 0, static_cast<size_t>(length)) != nullptr) return kZeroByte;
  // Per byte: a single-byte character; per offset: a character boundary.
  bool single[kMaxNameLength + 1];
  bool boundary[kMaxNameLength + 1];
  int split = 0;  // one past the last separator
  // A lead byte and its trail are marked together and the trail is skipped, so no trail byte is
  // ever read as '/' or '\'.
  for (int i = 0; i < length; ++i) {
    boundary[i] = true;
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (lead.Has(c)) {
      if (i + 1 == length) return kLoneLeadByte;
      single[i] = single[i + 1] = false;
      boundary[i + 1] = false;
      ++i;
      continue;
    }
    single[i] = true;
    if (c == '/') return kSlash;
    // The first character counts as a separator only when it is the last
    // too (see the installer's SplitAtLastSeparator).
    if (c == '\\' && (i > 0 || length == 1)) split = i + 1;
  }
  boundary[length] = true;
  int strip = static_cast<int>(std::strlen(prefix));
  // Example: "pre\sub\f.txt" with prefix "pre\" gives strip 4 and split 8. The prefix must end
  // inside the folder part and on a character boundary; its bytes are never compared with the
  // name.
  if (strip > split) return kPrefixOutsideFolder;
  if (!boundary[strip]) return kPrefixSplitsCharacter;
  parts->relativeStart = strip;
  parts->namePartStart = split;
  parts->problemAt = strip;
  if (split == length) return kNoFileName;
  if (name[strip] == '\\') return kLeadingSeparator;

  // A damaged component returns at once; the first unwritable one is only remembered, so a later
  // damaged one still wins: "a*\b:" below the prefix gives kDriveOrStream. The loop runs to i ==
  // length so that the file name is judged too.
  Problem unwritable = kNoProblem;
  int begin = strip;
  for (int i = strip; i <= length; ++i) {
    if (i < length && !(single[i] && name[i] == '\\')) continue;
    Problem problem = JudgeBytes(name, single, begin, i, ZR_SUPERSCRIPTS_CP1252);
    if (problem != kNoProblem && ClassOf(problem) == kDamaged) {
      parts->problemAt = begin;
      return problem;
    }
    if (unwritable == kNoProblem && problem != kNoProblem) {
      unwritable = problem;
      parts->problemAt = begin;
    }
    begin = i + 1;
  }
  return unwritable;
}

Problem JudgeComponent(const char* component, int length, ZRSuperscriptSpelling spelling) {
  return JudgeBytes(component, nullptr, 0, length, spelling);
}

Problem CheckPathLengths(int workingFolderLength, const NameParts& parts) {
  return workingFolderLength <= LongestWorkingFolderFor(parts) ? kNoProblem : kPathTooLong;
}

// For "pre\sub\f.txt": folder 4, file 5, copy name 12, so 259 - 4 - 12 = 243; the folder bound 247
// - 3 = 244 is looser, giving 243. The longer of file and copy name counts, as both lie in the
// same folder.
int LongestWorkingFolderFor(const NameParts& parts) {
  const int folder = parts.namePartStart - parts.relativeStart;
  const int file = parts.length - parts.namePartStart;
  const int temporary = static_cast<int>(std::strlen(kTemporaryCopyName));
  int longest = kMaxFilePath - folder - (file > temporary ? file : temporary);
  // The deepest folder, without its final '\', is created by CreateDirectoryA.
  if (folder > 0) longest = std::min(longest, kMaxFolderPath - (folder - 1));
  return longest;
}

// In Latin Extended-A the case pairs alternate: in 0x100–0x137 and 0x14A–0x177 upper case is even,
// so clearing bit 0 folds; in 0x139–0x148 and 0x179–0x17E it is odd, so even values step down one.
uint32_t FoldCodePoint(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) return cp & ~1u;
  if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) {
    return (cp & 1) == 0 ? cp - 1 : cp;
  }
  if (cp == 0x3C2) return 0x3A3;
  if (cp >= 0x3B1 && cp <= 0x3C9) return cp - 0x20;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  return cp;
}

// A folder key takes the hash before its separator is added, with length i: "a\b" gives a folder
// key for "a" (length 1) and a file key for "a\b" (length 3), which another record named "A"
// matches. When room runs out, the file key is the one lost.
int MakeClashKeys(const uint32_t* codePoints, int count, int64_t record, ClashKey* out,
                  int room) {
  int made = 0;
  uint64_t hash = kHashStart;
  for (int i = 0; i < count && made < room; ++i) {
    if (codePoints[i] == '\\') out[made++] = ClashKey{hash, record, i, 0};
    hash = HashStep(hash, FoldCodePoint(codePoints[i]));
  }
  if (made < room) out[made++] = ClashKey{hash, record, count, 1};
  return made;
}

bool FoldedEqual(const uint32_t* a, const uint32_t* b, int length) {
  for (int i = 0; i < length; ++i) {
    if (FoldCodePoint(a[i]) != FoldCodePoint(b[i])) return false;
  }
  return true;
}

// Only file keys start comparisons, so records that share a folder never clash. Different lengths
// and same-record pairs are skipped before the caller's exact compare, which keeps a mere hash
// collision from counting.
bool FindClashes(ClashKey* keys, int count, ClashCompare compare, void* context,
                 ClashFound found, void* foundContext) {
  std::sort(keys, keys + count, KeyOrder);
  for (int start = 0; start < count;) {
    int end = start + 1;
    while (end < count && keys[end].hash == keys[start].hash) ++end;
    // Files come first in a run; only a file can clash.
    for (int i = start; i < end && keys[i].isFile; ++i) {
      for (int j = i + 1; j < end; ++j) {
        if (keys[j].length != keys[i].length || keys[j].record == keys[i].record) continue;
        if (!compare(context, keys[i], keys[j])) continue;
        if (!found(foundContext, keys[i], keys[j])) return false;
      }
    }
    start = end;
  }
  return true;
}

namespace {

struct FirstClash {
  Problem problem;
  int64_t first, second;
};

// Keeps the first clash and returns false to stop the search; other.isFile tells a duplicate name
// from a file on a needed folder.
bool KeepFirst(void* context, const ClashKey& file, const ClashKey& other) {
  FirstClash* clash = static_cast<FirstClash*>(context);
  clash->problem = other.isFile ? kSameName : kFileWhereFolderNeeded;
  clash->first = file.record;
  clash->second = other.record;
  return false;
}

}  // namespace

// *first and *second are written only on a clash; keys are sorted in place either way.
Problem FindClash(ClashKey* keys, int count, ClashCompare compare, void* context,
                  int64_t* first, int64_t* second) {
  FirstClash clash = {kNoProblem, 0, 0};
  if (FindClashes(keys, count, compare, context, KeepFirst, &clash)) return kNoProblem;
  *first = clash.first;
  *second = clash.second;
  return clash.problem;
}

}  // namespace package

// The one judgement of stored names and of clashes between records, as a
// table of names with the problem and class each must get.
#include "package/package_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using package::ClassOf;
using package::JudgeName;
using package::LeadBytes;
using package::NameParts;
using package::Problem;
using package::ProblemClass;

struct NameCase {
  const char* name;
  unsigned codePage;
  Problem problem;
  ProblemClass problemClass;
};

// Each row is judged below the prefix "p\\", with the lead bytes of its own code page. The rows
// show that the same bytes can be sound in one code page and damaged in another. They also show
// that any damaged problem outranks an unwritable one, as in "p\\a*\\.\\x", where the forbidden
// '*' comes first but kDotsComponent is reported.
TEST(PackageRules, JudgesEachStoredName) {
  // Built with an explicit length of 5 so that the zero byte stays inside the name. A plain
  // literal would be cut at it by strlen, so this name is judged apart from the table, with its
  // length of 5 given directly.
  const std::string zero("p\\a\0b", 5);
  const NameCase cases[] = {
      {"p\\sub\\file.txt", 1252, package::kNoProblem, package::kSound},
      {"p\\file", 1252, package::kNoProblem, package::kSound},
      {"p\\...a\\x", 1252, package::kNoProblem, package::kSound},
      {"p\\sub\\.\\x", 1252, package::kDotsComponent, package::kDamaged},
      {"p\\.", 1252, package::kDotsComponent, package::kDamaged},
      {"p\\..\\x", 1252, package::kDotsComponent, package::kDamaged},
      {"p\\. .\\x", 1252, package::kDotsComponent, package::kDamaged},
      {"p\\sub\\\\x", 1252, package::kEmptyComponent, package::kDamaged},
      {"p\\\\x", 1252, package::kLeadingSeparator, package::kDamaged},
      {"p\\sub\\", 1252, package::kNoFileName, package::kDamaged},
      {"p\\a/b", 1252, package::kSlash, package::kDamaged},
      {"p\\C:\\x", 1252, package::kDriveOrStream, package::kDamaged},
      {"p\\x:stream", 1252, package::kDriveOrStream, package::kDamaged},
      {"p\\nul.txt", 1252, package::kDeviceName, package::kDamaged},
      {"p\\com1\\x", 1252, package::kDeviceName, package::kDamaged},
      {"p\\LPT\xB9", 1252, package::kDeviceName, package::kDamaged},
      {"p\\~vr_cmpx.~~~\\x", 1252, package::kTemporaryCopyComponent, package::kDamaged},
      {"p\\~VR_CMPX.~~~", 1252, package::kTemporaryCopyComponent, package::kDamaged},
      {"x", 1252, package::kPrefixOutsideFolder, package::kDamaged},
      {"p\\a*b", 1252, package::kForbiddenCharacter, package::kUnwritable},
      {"p\\a?\\x", 1252, package::kForbiddenCharacter, package::kUnwritable},
      {"p\\<a>", 1252, package::kForbiddenCharacter, package::kUnwritable},
      {"p\\a|b", 1252, package::kForbiddenCharacter, package::kUnwritable},
      {"p\\\"a\"", 1252, package::kForbiddenCharacter, package::kUnwritable},
      {"p\\a\tb", 1252, package::kControlCharacter, package::kUnwritable},
      {"p\\a\x01", 1252, package::kControlCharacter, package::kUnwritable},
      {"p\\a.", 1252, package::kTrailingDotOrBlank, package::kUnwritable},
      {"p\\a \\x", 1252, package::kTrailingDotOrBlank, package::kUnwritable},
      // Damaged wins over unwritable, wherever it stands.
      {"p\\a*\\.\\x", 1252, package::kDotsComponent, package::kDamaged},
      // Code page 932: 0x81 leads a two-byte character, whose trail byte
      // may be 0x5C; alone at the end it is damaged.
      {"p\\sub\\\x81", 932, package::kLoneLeadByte, package::kDamaged},
      {"p\\\x81\\x", 932, package::kNoProblem, package::kSound},  // one name, no folder
      {"p\\\x83\x5C", 932, package::kNoProblem, package::kSound},
      {"p\\sub\\\x81", 1252, package::kNoProblem, package::kSound},
      {"p\\\xE0\x3F", 932, package::kNoProblem, package::kSound},  // trail '?' is no '?'
      // A trail byte 0x5C splits no name: what follows it is no device.
      {"p\\\x95\x5C" "CON.txt", 932, package::kNoProblem, package::kSound},
      {"p\\\x95\x5C" "CON.txt", 1252, package::kDeviceName, package::kDamaged},
  };
  for (const NameCase& c : cases) {
    // Filled afresh for each row from that row's code page. In 1252 no byte leads, so 0x81 is an
    // ordinary byte; in 932 it claims the next byte as its trail, even a 0x5C.
    LeadBytes lead;
    package::LeadBytesOf(c.codePage, &lead);
    NameParts parts;
    // The length comes from strlen, so no name in the table can carry a zero byte. The prefix and
    // NameParts are shared with the checks after the loop.
    Problem problem = JudgeName(c.name, static_cast<int>(std::strlen(c.name)), "p\\", lead, &parts);
    EXPECT_EQ(c.problem, problem) << c.name << " in " << c.codePage;
    EXPECT_EQ(c.problemClass, ClassOf(problem)) << c.name;
  }
  LeadBytes none;
  package::LeadBytesOf(1252, &none);
  NameParts parts;
  EXPECT_EQ(package::kZeroByte, JudgeName(zero.data(), 5, "p\\", none, &parts));
  // The prefix's bytes are dropped, not compared; but never inside a
  // double-byte character.
  LeadBytes sjis;
  package::LeadBytesOf(932, &sjis);
  // Only the prefix's length matters: the two bytes "q\\" are dropped exactly as "p\\" would be,
  // and the rest, "x", is judged as a sound name.
  EXPECT_EQ(package::kNoProblem, JudgeName("q\\x", 3, "p\\", none, &parts));
  // In code page 932, 0x81 leads a two-byte character whose trail here is the backslash. Dropping
  // the one-byte prefix would end the prefix between those two bytes, so the name is refused.
  EXPECT_EQ(package::kPrefixSplitsCharacter, JudgeName("\x81\\a\\x", 5, "\x81", sjis, &parts));
  // For "p\\sub\\file.txt": relativeStart 2 is just past "p\\", namePartStart 6 is just past
  // "sub\\", and length 14 counts every byte of the stored name.
  ASSERT_EQ(package::kNoProblem, JudgeName("p\\sub\\file.txt", 14, "p\\", none, &parts));
  EXPECT_EQ(2, parts.relativeStart);
  EXPECT_EQ(6, parts.namePartStart);
  EXPECT_EQ(14, parts.length);
}

TEST(PackageRules, PathLengthsCountTheFolderTheCopyAndTheFile) {
  NameParts parts;
  // A 204-byte file name in the working folder itself.
  std::string name = "p\\" + std::string(200, 'a') + ".txt";
  LeadBytes none;
  package::LeadBytesOf(1252, &none);
  ASSERT_EQ(package::kNoProblem,
            JudgeName(name.data(), static_cast<int>(name.size()), "p\\", none, &parts));
  // 259 less the 204 bytes below the prefix gives 55. The next two lines confirm that a working
  // folder of 55 bytes passes and one of 56 fails.
  EXPECT_EQ(259 - 204, package::LongestWorkingFolderFor(parts));
  EXPECT_EQ(package::kNoProblem, package::CheckPathLengths(55, parts));
  EXPECT_EQ(package::kPathTooLong, package::CheckPathLengths(56, parts));
  // A path that is too long gets its own class, apart from damaged and unwritable names.
  EXPECT_EQ(package::kTooLong, ClassOf(package::kPathTooLong));
  // A short file in a deep folder: the folder limit of CreateDirectoryA
  // (247) and the temporary copy's 12 characters decide.
  name = "p\\" + std::string(240, 'f') + "\\x";
  ASSERT_EQ(package::kNoProblem,
            JudgeName(name.data(), static_cast<int>(name.size()), "p\\", none, &parts));
  // Here the 240-byte folder limits the working folder to 247 - 240 = 7. The 241 bytes of folder
  // and separator, plus the 12-character temporary copy, limit it to 259 - 241 - 12 = 6. The
  // smaller value, 6, is expected.
  EXPECT_EQ(std::min(247 - 240, 259 - 241 - 12), package::LongestWorkingFolderFor(parts));
}

// Names below the prefix as code points; record i is names[i].
struct Package {
  std::vector<std::u32string> names;
  // Counts every call of Compare, so a test can tell whether FindClash ever needed a full
  // comparison.
  int compares = 0;
};

// The callback handed to FindClash. It looks up both records' names by the record numbers in the
// keys and lets FoldedEqual compare the first a.length code points of each. The char32_t data is
// reinterpreted as uint32_t for that call.
bool Compare(void* context, const package::ClashKey& a, const package::ClashKey& b) {
  Package* p = static_cast<Package*>(context);
  ++p->compares;
  return package::FoldedEqual(reinterpret_cast<const uint32_t*>(p->names[a.record].data()),
                              reinterpret_cast<const uint32_t*>(p->names[b.record].data()),
                              a.length);
}

// Collects the keys of every record into one array and lets FindClash search all of them at once.
// Each name may yield up to 64 keys, and MakeClashKeys returns how many it filled. On a clash,
// first and second receive the two record numbers.
Problem Clash(Package* p, int64_t* first, int64_t* second) {
  std::vector<package::ClashKey> keys;
  for (size_t i = 0; i < p->names.size(); ++i) {
    package::ClashKey made[64];
    // The record number i goes into each key, so that Compare can find the name again as
    // names[key.record].
    int n = package::MakeClashKeys(reinterpret_cast<const uint32_t*>(p->names[i].data()),
                                   static_cast<int>(p->names[i].size()),
                                   static_cast<int64_t>(i), made, 64);
    keys.insert(keys.end(), made, made + n);
  }
  return package::FindClash(keys.data(), static_cast<int>(keys.size()), Compare, p, first,
                            second);
}

TEST(PackageRules, ClashesWithoutRegardToCase) {
  struct Case {
    std::vector<std::u32string> names;
    Problem problem;
  };
  const Case cases[] = {
      {{U"a\\x", U"a\\y", U"b", U"a\\c\\x"}, package::kNoProblem},
      {{U"a\\x", U"a\\x"}, package::kSameName},
      {{U"sub\\x", U"SUB\\X"}, package::kSameName},
      {{U"caf\u00E9", U"CAF\u00C9"}, package::kSameName},
      {{U"\u0434\\x", U"\u0414\\x"}, package::kSameName},  // Cyrillic de
      {{U"\u03C2", U"\u03A3"}, package::kSameName},        // final sigma
      {{U"sub", U"sub\\x"}, package::kFileWhereFolderNeeded},
      {{U"Sub\\deep\\x", U"SUB\\DEEP"}, package::kFileWhereFolderNeeded},
      {{U"\u00DF", U"SS"}, package::kNoProblem},  // no folding beyond one code point
  };
  for (const Case& c : cases) {
    Package p;
    p.names = c.names;
    int64_t first = -1, second = -1;
    EXPECT_EQ(c.problem, Clash(&p, &first, &second)) << c.names.size();
    // Only a clash sets first and second, and then they must name two different records. Every
    // clash problem belongs to the damaged class.
    if (c.problem != package::kNoProblem) {
      EXPECT_NE(first, second);
      EXPECT_EQ(package::kDamaged, ClassOf(c.problem));
    }
  }
}

TEST(PackageRules, ManyRecordsCompareOnlyOnEqualHashes) {
  Package p;
  // i % 50 spreads 5000 distinct files over 50 folders. For example, i = 4007 gives
  // "folder7\\file4007".
  for (int i = 0; i < 5000; ++i) {
    std::string name = "folder" + std::to_string(i % 50) + "\\file" + std::to_string(i);
    p.names.push_back(std::u32string(name.begin(), name.end()));
  }
  int64_t first, second;
  EXPECT_EQ(package::kNoProblem, Clash(&p, &first, &second));
  // No comparison at all may happen, so among these keys no two may share a hash.
  EXPECT_EQ(0, p.compares);
  // The same name as record 4007 in upper case becomes record 5000. It must clash with exactly
  // that record, as the next lines check.
  p.names.push_back(U"FOLDER7\\FILE4007");
  EXPECT_EQ(package::kSameName, Clash(&p, &first, &second));
  EXPECT_EQ(4007, std::min(first, second));
  EXPECT_EQ(5000, std::max(first, second));
}

}  // namespace

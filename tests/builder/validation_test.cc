// What `vsfx build` refuses before it writes anything, as a table of
// source trees and settings, and the name rules beneath it.
#include "builder/validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/names.h"
#include "platform/platform.h"

namespace {

using builder::BuildSettings;
using builder::PackagePlan;
using builder::PlanPackage;
using builder::SourceFile;
using builder::SourceTree;

// Each name serves as both path and relative name, and every file gets one fixed modified time, so
// files differ only in their names.
SourceTree Tree(std::initializer_list<const char*> names) {
  SourceTree tree;
  for (const char* name : names) {
    SourceFile file;
    file.path = name;
    file.relative = name;
    file.modified = 1000000000;
    tree.files.push_back(file);
  }
  return tree;
}

// The prefix ends with a backslash, as a rule below requires, and every stored name starts with
// it.
BuildSettings Settings() {
  BuildSettings settings;
  settings.prefix = "app\\";
  return settings;
}

TEST(Validation, AcceptsAPlainTreeAndStoresNamesWithThePrefix) {
  BuildSettings settings = Settings();
  settings.setupCommand = "bin\\Setup.exe /q";
  settings.productName = "Caf\xC3\xA9";  // e acute, one byte in 1252
  PackagePlan plan;
  std::vector<std::string> errors;
  // Forward slashes in relative names become backslashes after the prefix, and namePart is the
  // text after the last separator.
  ASSERT_TRUE(PlanPackage(settings, Tree({"bin/setup.exe", "readme.txt"}), &plan, &errors))
      << errors.front();
  ASSERT_EQ(2u, plan.files.size());
  EXPECT_EQ("app\\bin\\setup.exe", plan.files[0].name);
  EXPECT_EQ("setup.exe", plan.files[0].namePart);
  EXPECT_EQ("app\\readme.txt", plan.files[1].name);
  // The product name is stored in code page 1252, which applies when codePage is left unset, so
  // the two UTF-8 bytes become the single byte 0xE9.
  EXPECT_STREQ("Caf\xE9", plan.descriptor.productName);
  EXPECT_STREQ("app\\", plan.descriptor.stripPrefix);
  EXPECT_TRUE(plan.warnings.empty());  // the program is found whatever its case
}

TEST(Validation, RefusesWhatThePackageOrWindowsCannotHold) {
  struct Case {
    const char* what;
    SourceTree tree;
    void (*adjust)(BuildSettings*);
    const char* message;  // a part of the one error expected
  };
  auto none = [](BuildSettings*) {};
  const std::string longName = std::string(200, 'n') + "/" + std::string(55, 'm');
  // Each row expects exactly one error, whose message quotes the offending length: "a " plus 126
  // bytes is 128, and 127 bytes plus the backslash is 128. In the TEMP row, 240 + 2 = 242 bytes
  // become 246 with the prefix.
  const Case cases[] = {
      {"password of 40", Tree({"a"}),
       [](BuildSettings* s) { s->password = std::string(40, 'p'); }, "--password is 40 bytes"},
      {"command of 128", Tree({"a"}),
       [](BuildSettings* s) { s->setupCommand = "a " + std::string(126, 'c'); }, "--run is 128 bytes"},
      {"product of 80", Tree({"a"}),
       [](BuildSettings* s) { s->productName = std::string(80, 'p'); }, "--product is 80 bytes"},
      {"prefix of 128", Tree({"a"}),
       [](BuildSettings* s) { s->prefix = std::string(127, 'p') + "\\"; },
       "--prefix is 128 bytes"},
      {"prefix without backslash", Tree({"a"}), [](BuildSettings* s) { s->prefix = "app"; },
       "must end with a backslash"},
      // The installer cannot start either: it never strips quotes, and a
      // leading blank leaves it no program.
      {"quoted program", Tree({"My App/inst.exe"}),
       [](BuildSettings* s) { s->setupCommand = "\"My App\\inst.exe\" /q"; },
       "the program \"\"My\" holds a quote"},
      {"quoted program without blanks", Tree({"inst.exe"}),
       [](BuildSettings* s) { s->setupCommand = "\"inst.exe\""; }, "holds a quote"},
      {"leading blank", Tree({"setup.exe"}),
       [](BuildSettings* s) { s->setupCommand = " setup.exe"; }, "starts with a blank"},
      {"password outside the code page", Tree({"a"}),
       [](BuildSettings* s) { s->password = "\xC4\x81"; }, "cannot be written in code page 1252"},
      {"empty source", Tree({}), none, "holds no files"},
      {"name of 261 with the prefix", Tree({(longName + "6").c_str()}), none,
       "stored name is 261 bytes"},
      {"name outside the code page", Tree({"\xC4\x81.txt"}), none,
       "cannot be written in code page 1252"},
      {"device name", Tree({"docs/CON.txt"}), none, "\"CON.txt\" is a device name"},
      {"device name in a folder", Tree({"lpt1/a.txt"}), none, "\"lpt1\" is a device name"},
      {"device name with a superscript digit", Tree({"bin/COM\xC2\xB9.txt"}), none,
       "is a device name"},
      {"trailing dot", Tree({"a."}), none, "ends with a dot or a blank"},
      {"trailing blank", Tree({"dir /a"}), none, "ends with a dot or a blank"},
      {"forbidden character", Tree({"a?b"}), none, "forbids in names"},
      {"colon", Tree({"a:b"}), none, "forbids in names"},
      {"control character", Tree({"a\tb"}), none, "control character"},
      {"backslash in a POSIX name", Tree({"a\\b"}), none, "holds a backslash"},
      {"temporary copy name", Tree({"sub/~vr_cmpx.~~~"}), none, "temporary copies"},
      // What the installer refuses on the stored bytes: in code page 1251
      // 0xB2 is a Cyrillic letter, but the installer takes COM and that
      // byte for a device, whatever the code page.
      {"device name through the code page", Tree({"bin/COM\xD0\x86.txt"}),
       [](BuildSettings* s) { s->codePage = 1251; }, "installer would refuse its stored name"},
      {"path too long below any TEMP", Tree({(std::string(240, 'd') + "/x").c_str()}), none,
       "too long to be unpacked below any TEMP folder"},
      {"names equal but for case", Tree({"Readme.TXT", "readme.txt"}), none,
       "differ only in case"},
      {"non-ASCII names equal but for case", Tree({"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}),
       none, "differ only in case"},
      {"file and folder equal but for case", Tree({"Data", "data/x"}), none,
       "differ only in case"},
  };
  // Settings are rebuilt for each row so that one row's adjustment never leaks into the next.
  // Expecting a single error also shows that every other rule passes the row's tree.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuildSettings settings = Settings();
    c.adjust(&settings);
    PackagePlan plan;
    std::vector<std::string> errors;
    EXPECT_FALSE(PlanPackage(settings, c.tree, &plan, &errors));
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find(c.message)) << errors[0];
  }
}

TEST(Validation, WarnsOfPathsThatCommonTempFoldersCannotHold) {
  // A 204-byte name installs only where TEMP has at most 259 - 204 - 10 =
  // 45 characters; 159 bytes fit a TEMP of 90.
  PackagePlan plan;
  std::vector<std::string> errors;
  // longName is 204 bytes before the prefix. The 159-byte name raises no warning, since exactly
  // one warning is expected and it names longName.
  const std::string longName = std::string(200, 'a') + ".txt";
  ASSERT_TRUE(PlanPackage(Settings(), Tree({longName.c_str(), std::string(159, 'b').c_str()}),
                          &plan, &errors));
  ASSERT_EQ(1u, plan.warnings.size());
  EXPECT_NE(std::string::npos, plan.warnings[0].find("at most 45 characters")) << plan.warnings[0];
  EXPECT_NE(std::string::npos, plan.warnings[0].find(longName)) << plan.warnings[0];
}

TEST(Validation, CodePageDecidesWhatFits) {
  BuildSettings settings = Settings();
  settings.codePage = 1250;
  PackagePlan plan;
  std::vector<std::string> errors;
  // a with ogonek is in 1250 (0xB9), not in 1252.
  ASSERT_TRUE(PlanPackage(settings, Tree({"\xC4\x85.txt"}), &plan, &errors));
  // The stored name carries the 1250 byte 0xB9 after the prefix in place of the UTF-8 bytes.
  EXPECT_EQ("app\\\xB9.txt", plan.files[0].name);
  // In 932 the second byte of this character is 0x5C: no ZIP member name
  // could carry it.
  settings.codePage = 932;
  errors.clear();
  // Here it is the file name itself that would hold the 0x5C byte, and that is refused in 932.
  EXPECT_FALSE(PlanPackage(settings, Tree({"\xE8\xA1\xA8.txt"}), &plan, &errors));
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("a byte of the file name is a backslash"));
  // ... while a folder holding one is fine: the split is by characters.
  errors.clear();
  PackagePlan folderPlan;
  // The same character as a folder is accepted and namePart is still a.txt. The split walks whole
  // characters, so the 0x5C trail byte is not taken for a separator.
  ASSERT_TRUE(PlanPackage(settings, Tree({"\xE8\xA1\xA8/a.txt"}), &folderPlan, &errors));
  EXPECT_EQ("a.txt", folderPlan.files[0].namePart);
}

// stored is the command written to the descriptor. The program part gets backslashes and keeps its
// case, arguments such as a/b stay as given, and the file lookup ignores case. A refusal suggests,
// in source-tree form, each file whose last name part matches regardless of case.
TEST(Validation, TheSetupProgramMustBeAmongTheFiles) {
  struct Case {
    const char* command;
    const char* stored;   // the descriptor's command; null: refused
    const char* message;  // in the refusal
  } cases[] = {
      {"setup.exe -x", "setup.exe -x", nullptr},
      {".\\SETUP.EXE", ".\\SETUP.EXE", nullptr},
      {"./bin/Tool.exe a/b", ".\\bin\\Tool.exe a/b", nullptr},
      {"bin/tool.exe", "bin\\tool.exe", nullptr},
      {"install.exe -x", nullptr, "\"install.exe\" is not among the files"},
      {"tool.exe", nullptr, "did you mean \"bin/tool.exe\"?"},
      {"lib/SETUP.exe", nullptr, "did you mean \"setup.exe\" or \"x/Setup.exe\"?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    BuildSettings settings = Settings();
    settings.setupCommand = c.command;
    PackagePlan plan;
    std::vector<std::string> errors;
    // All rows share one tree in which setup.exe and x/Setup.exe differ only in folder and case,
    // so a match on the last name part alone can name two files.
    bool ok = PlanPackage(settings, Tree({"bin/tool.exe", "setup.exe", "x/Setup.exe"}), &plan,
                          &errors);
    // No row warns, whether it is accepted or refused.
    EXPECT_TRUE(plan.warnings.empty());
    if (c.stored != nullptr) {
      ASSERT_TRUE(ok) << errors.front();
      EXPECT_STREQ(c.stored, plan.descriptor.setupCommand);
    } else {
      ASSERT_EQ(1u, errors.size());
      EXPECT_NE(std::string::npos, errors[0].find(c.message)) << errors[0];
    }
  }
}

TEST(Validation, ListsEveryProblemNotOnlyTheFirst) {
  BuildSettings settings = Settings();
  settings.setupCommand = "missing.exe";
  PackagePlan plan;
  std::vector<std::string> errors;
  // Four separate problems: a device name, two names equal but for case, a forbidden character and
  // a setup program absent from the tree. PlanPackage keeps going after the first problem and
  // reports them in this order.
  EXPECT_FALSE(PlanPackage(settings, Tree({"CON.txt", "a.txt", "A.TXT", "b?.txt"}), &plan,
                           &errors));
  ASSERT_EQ(4u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("\"CON.txt\""));
  EXPECT_NE(std::string::npos, errors[1].find("differ only in case"));
  EXPECT_NE(std::string::npos, errors[2].find("\"b?.txt\""));
  EXPECT_NE(std::string::npos, errors[3].find("missing.exe"));
}

// Quotes are not honoured, so a quoted path splits inside the quotes, and a leading blank yields
// an empty program; the refusal rows above rest on this.
TEST(Validation, SetupProgramIsTheTextBeforeTheFirstBlank) {
  EXPECT_EQ("setup.exe", builder::SetupProgram("setup.exe /q /x"));
  EXPECT_EQ("bin\\setup.exe", builder::SetupProgram("bin\\setup.exe"));
  EXPECT_EQ("\"my", builder::SetupProgram("\"my dir\\setup.exe\" /q"));
  EXPECT_EQ("", builder::SetupProgram(" setup.exe"));
}

TEST(Validation, RecordedTimeIsClampedAndEven) {
  // SOURCE_DATE_EPOCH wins over a later time, not over an earlier one.
  platform::Calendar local;
  ASSERT_TRUE(platform::LocalCalendar(1000000001, &local));
  // Both argument orders give the result of the earlier time, 1000000001, so swapping them must
  // give the same DOS date and time. Seconds round down to even, the two-second step of DOS times.
  ZRDateTime t = builder::RecordedTime(1700000000, 1000000001);
  // The Calendar year counts from 1900, so it is offset before the comparison. The expected fields
  // come from local time.
  EXPECT_EQ(local.year + 1900, t.year);
  EXPECT_EQ(local.minute, t.minute);
  EXPECT_EQ(local.second & ~1, t.second);
  ZRDateTime early = builder::RecordedTime(1000000001, 1700000000);
  EXPECT_EQ(t.DosDate(), early.DosDate());
  EXPECT_EQ(t.DosTime(), early.DosTime());
  // Before 1980 (in any time zone): the first DOS instant.
  ZRDateTime old = builder::RecordedTime(0, -1);
  EXPECT_EQ(1980, old.year);
  EXPECT_EQ(1, old.month);
  EXPECT_EQ(1, old.day);
  EXPECT_EQ(0, old.hour);
}

// A reserved stem is a device name with or without an extension, and blanks before the dot do not
// change that. Longer or different stems such as CONSOLE, LPT10 or COM0 are fine, as are leading
// dots and non-ASCII letters.
TEST(Names, WindowsNameRules) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"readme.txt", true},  {"CON", false},      {"con.txt", false},   {"Con .txt", false},
      {"CONSOLE", true},     {"COM1", false},      {"com9.log", false},  {"COM0", true},
      {"LPT10", true},       {"nul", false},       {"a.b.", false},      {"a ", false},
      {".hidden", true},     {"a|b", false},       {"a\"b", false},      {"a\x01", false},
      {"\xC3\xA9t\xC3\xA9", true},
      // Superscript one, two and three count as digits; four does not.
      {"COM\xC2\xB9", false}, {"lpt\xC2\xB2.txt", false}, {"Com\xC2\xB3 .log", false},
      {"COM\xE2\x81\xB4", true}, {"COM\xC2\xB9\xC2\xB9", true},
  };
  for (const auto& c : cases) {
    // WindowsNameProblem returns null for an acceptable name and a reason otherwise.
    EXPECT_EQ(c.ok, builder::WindowsNameProblem(c.name) == nullptr) << c.name;
  }
}

TEST(Names, SplitKeepsDoubleByteCharactersWhole) {
  std::string folder, name;
  // In 932, 0x95 opens a two-byte character, so the 0x5C after it is that character's second byte,
  // not a separator. The last real separator is the one before file.txt.
  builder::SplitAtLastSeparator("app\\\x95\x5C\\file.txt", 932, &folder, &name);
  EXPECT_EQ("app\\\x95\x5C\\", folder);
  EXPECT_EQ("file.txt", name);
  builder::SplitAtLastSeparator("app\\\x95\x5C", 932, &folder, &name);
  // With no later separator, the whole two-byte character becomes the name.
  EXPECT_EQ("app\\", folder);
  EXPECT_EQ("\x95\x5C", name);
  // In a single-byte code page the same byte is a separator.
  builder::SplitAtLastSeparator("app\\\x95\x5C", 1252, &folder, &name);
  // In 1252 each byte is a character, so 0x5C splits the path and the name after it is empty.
  EXPECT_EQ("app\\\x95\\", folder);
  EXPECT_EQ("", name);
}

}  // namespace

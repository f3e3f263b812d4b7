// The stub's jobs one by one, under Wine: path helpers (also in a
// double-byte code page), confinement of record names, the setup command
// line and the start through the shell, the progress arithmetic and bar,
// the working folder claim and the leftovers of killed runs, the exit code
// of each result, the message texts' arguments, and the bare stub's
// descriptor, options record and dialogs.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>
#include <string>
#include <vector>

#include "driver/descriptor.h"
#include "driver/entry.h"
#include "driver/messages.h"
#include "driver/launch.h"
#include "driver/leftovers.h"
#include "driver/message_text.h"
#include "driver/payload_record.h"
#include "driver/progress_window.h"
#include "driver/results.h"
#include "driver/run_state.h"
#include "driver/working_folder.h"
#include "driver/path_helpers.h"
#include "package/package_format.h"
#include "platform/platform.h"

namespace {

std::string stubPath;  // the built stub, from the command line

struct Split {
  std::string folder, name;
};

Split SplitPath(const char* source) {
  char folder[NAME_SIZE], name[NAME_SIZE];
  SplitAtLastSeparator(source, folder, name, NAME_SIZE, '\\');
  return {folder, name};
}

std::string Removed(const char* path) {
  char buffer[NAME_SIZE];
  lstrcpynA(buffer, path, NAME_SIZE);
  RemoveTrailingBackslash(buffer);
  return buffer;
}

std::string Appended(const char* path) {
  char buffer[NAME_SIZE];
  lstrcpynA(buffer, path, NAME_SIZE);
  EXPECT_TRUE(AppendBackslash(buffer, NAME_SIZE));
  return buffer;
}

TEST(PathHelpers, SplitAppendRemoveFindEnd) {
  struct Case {
    const char* source;
    const char* folder;
    const char* name;
  };
  const Case splits[] = {
      {"A\\B\\FILE.TXT", "A\\B\\", "FILE.TXT"},
      {"A\\B\\", "A\\B\\", ""},
      {"FILE.TXT", "", "FILE.TXT"},
      {"\\a", "", "\\a"},  // the first character is examined only when it is the last
      {"\\", "\\", ""},
      {"", "", ""},
  };
  for (const Case& c : splits) {
    SCOPED_TRACE(c.source);
    Split s = SplitPath(c.source);
    EXPECT_EQ(c.folder, s.folder);
    EXPECT_EQ(c.name, s.name);
  }
  EXPECT_EQ(1, FindNthSeparator("a\\b\\", '\\', 1));
  EXPECT_EQ(3, FindNthSeparator("a\\b\\", '\\', 2));
  EXPECT_EQ(0, FindNthSeparator("a\\b\\", '\\', 3));
  EXPECT_EQ(0, FindNthSeparator("\\b", '\\', 1));
  EXPECT_EQ(0, FindNthSeparator("a\\b", '\\', 0));
  EXPECT_EQ("C:", Removed("C:\\"));
  EXPECT_EQ("a\\", Removed("a\\\\"));
  EXPECT_EQ("", Removed(""));
  EXPECT_EQ("", Appended(""));
  EXPECT_EQ("a\\", Appended("a"));
  EXPECT_EQ("a\\", Appended("a\\"));
  EXPECT_TRUE(EndsWithChar("a\\", '\\'));
  EXPECT_FALSE(EndsWithChar("", '\\'));
  char full[4] = "abc";
  EXPECT_FALSE(AppendBackslash(full, sizeof full));
  EXPECT_STREQ("abc", full);
}

// Run with LC_ALL=ja_JP.UTF-8, which makes Wine's ANSI code page 932
// (Shift-JIS). 0x95 0x5C is one character whose trail byte is '\'.
TEST(PathHelpersDbcs, TrailByteBackslashIsNoSeparator) {
  ASSERT_EQ(932u, GetACP()) << "this case needs the double-byte code page 932";
  const char* kTrail = "\x95\x5C";
  std::string ending = std::string("dir\\") + kTrail;
  EXPECT_FALSE(EndsWithChar(ending.c_str(), '\\'));
  EXPECT_EQ(ending, Removed(ending.c_str()));
  EXPECT_EQ(ending + "\\", Appended(ending.c_str()));
  Split s = SplitPath(ending.c_str());
  EXPECT_EQ("dir\\", s.folder);
  EXPECT_EQ(kTrail, s.name);
  s = SplitPath((std::string(kTrail) + "x").c_str());
  EXPECT_EQ("", s.folder);
  std::string nested = std::string(kTrail) + "\\a\\";
  EXPECT_EQ(2, FindNthSeparator(nested.c_str(), '\\', 1));
  EXPECT_EQ(4, FindNthSeparator(nested.c_str(), '\\', 2));
  EXPECT_FALSE(IsCharBoundary(kTrail, 1));
  EXPECT_TRUE(IsCharBoundary(kTrail, 2));

  // A strip prefix that ends inside the double-byte character would leave
  // its trail byte, a '\', at the front of the relative folder.
  RecordPaths paths;
  std::string name = std::string("A") + kTrail + "\\sub\\f.txt";
  EXPECT_EQ(RESULT_UNSAFE_NAME, FormRecordPaths(name.c_str(), "A\x95", "C:\\W\\", &paths));
  ASSERT_EQ(RESULT_OK, FormRecordPaths(name.c_str(), "A", "C:\\W\\", &paths));
  EXPECT_EQ(std::string(kTrail) + "\\sub\\", paths.relativeFolder);
}

TEST(RecordPaths, NamesStayBelowTheWorkingFolder) {
  struct Case {
    const char* name;
    const char* strip;
    const char* relative;  // null: refused as unsafe
  };
  const Case cases[] = {
      {"a\\b\\c.txt", "", "a\\b\\"},
      {"SETUP.EXE", "", ""},
      {"src\\app\\x.dll", "src\\", "app\\"},
      {"src\\x.dll", "src\\", ""},
      {"xyz\\f", "abc\\", ""},            // the prefix's bytes are dropped, not compared
      {"ab\\f", "abcdef\\", nullptr},     // prefix longer than the folder part
      {"..\\evil.txt", "", nullptr},
      {"a\\..\\..\\evil.txt", "", nullptr},
      {"src\\..\\evil.txt", "src\\", nullptr},
      {"a/../../evil.txt", "", nullptr},
      {"a\\..\\evil/x", "", nullptr},
      // No '/' at all, however harmless: folders are made and removed by
      // '\' alone, so "a/cc" would be made and never removed.
      {"a/cc\\x.txt", "", nullptr},
      {"src\\a/b\\x.txt", "src\\", nullptr},
      {"src/x.dll", "", nullptr},
      {"C:\\Windows\\evil.dll", "", nullptr},
      {"C:evil.dll", "", nullptr},
      {"\\\\server\\share\\evil", "", nullptr},
      {"x\\\\evil", "", nullptr},         // empty component
      {"x\\\\", "", nullptr},
      {"dir\\", "", nullptr},             // no file name
      {"a\\CON\\f", "", nullptr},
      {"a\\nul.txt", "", nullptr},
      {"a\\f:stream", "", nullptr},
      {"a\\. .\\f", "", nullptr},
      {"a\\.\\f", "", nullptr},
      {"a\\~vr_cmpx.~~~", "", nullptr},   // the temporary copy's own name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " strip " << c.strip);
    RecordPaths paths;
    int result = FormRecordPaths(c.name, c.strip, "C:\\T\\~EXB0000\\", &paths);
    if (c.relative == nullptr) {
      EXPECT_EQ(RESULT_UNSAFE_NAME, result);
      continue;
    }
    ASSERT_EQ(RESULT_OK, result);
    EXPECT_EQ(c.relative, std::string(paths.relativeFolder));
    std::string target = std::string("C:\\T\\~EXB0000\\") + c.relative;
    EXPECT_EQ(target, paths.targetFolder);
    EXPECT_EQ(target + "~VR_CMPX.~~~", paths.tempCopy);
    EXPECT_EQ(target + paths.namePart, paths.finalPath);
  }
}

TEST(RecordPaths, PathsThatTheFileFunctionsCannotTakeAreTooLong) {
  // The stored name fits its buffers, but not the ANSI file functions
  // below a long working folder.
  std::string folder(127, 'W');
  folder[126] = '\\';
  std::string name = std::string(130, 'd') + "\\" + std::string(129, 'f');  // 260 bytes
  RecordPaths paths;
  EXPECT_EQ(RESULT_PATH_TOO_LONG, FormRecordPaths(name.c_str(), "", folder.c_str(), &paths));
  // A file path of 259 characters fits, 260 do not; in a folder, the
  // temporary copy's 12 characters beside even a short file count.
  const std::string working = "C:\\T\\~EXB0000\\";  // 14
  std::string file(259 - 14, 'f');
  EXPECT_EQ(RESULT_OK, FormRecordPaths(file.c_str(), "", working.c_str(), &paths));
  EXPECT_EQ(working + file, paths.finalPath);
  file += "f";
  EXPECT_EQ(RESULT_PATH_TOO_LONG, FormRecordPaths(file.c_str(), "", working.c_str(), &paths));
  std::string deep = std::string(259 - 14 - 13, 'd') + "\\x";
  EXPECT_EQ(RESULT_OK, FormRecordPaths(deep.c_str(), "", working.c_str(), &paths));
  deep = "d" + deep;
  EXPECT_EQ(RESULT_PATH_TOO_LONG, FormRecordPaths(deep.c_str(), "", working.c_str(), &paths));
}

TEST(RecordPaths, NamesWindowsCannotCreateAreUnwritable) {
  const char* const names[] = {"a\\b*c", "a?\\x", "a\\x|y", "a\\tab\tx", "a\\dot.",
                               "blank \\x"};
  for (const char* name : names) {
    RecordPaths paths;
    EXPECT_EQ(RESULT_UNWRITABLE_NAME, FormRecordPaths(name, "", "C:\\W\\", &paths)) << name;
  }
}

// The command line must split back into exactly the arguments the setup
// program is meant to get; the system's own splitter is the reference.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::wstring wide(line.begin(), line.end());
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(wide.c_str(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::wstring w(args[i]);
    out.push_back(std::string(w.begin(), w.end()));
  }
  LocalFree(args);
  return out;
}

// One record's bytes: head, scrambled name, tail and `image` (layout in
// package/package_format.h). A `nameLength` of 0 or less takes the name's.
std::string RecordBytes(const std::string& name, int32_t zipLength, const std::string& image,
                        int32_t nameLength = 0) {
  unsigned char head[package::kRecordHeadSize], tail[package::kRecordTailSize];
  package::EncodeRecordHead(nameLength > 0 ? nameLength : static_cast<int32_t>(name.size()), head);
  std::string scrambled = name;
  package::ScrambleField(reinterpret_cast<unsigned char*>(&scrambled[0]),
                         static_cast<long>(scrambled.size()));
  package::RecordTail fields;
  fields.dosDate = 0x5043;
  fields.dosTime = 0x20a3;
  fields.zipLength = zipLength;
  package::EncodeRecordTail(fields, tail);
  return std::string(reinterpret_cast<char*>(head), sizeof head) + scrambled +
         std::string(reinterpret_cast<char*>(tail), sizeof tail) + image;
}

// Every pass reads the records through one walk: each refusal comes from
// one check, at the record that breaks it, after the sound ones before it.
TEST(RecordWalk, HandsOnSoundRecordsAndStopsAtTheFirstBrokenOne) {
  const std::string before = "MZ-stub-bytes";  // the stub: the payload starts after it
  const std::string first = RecordBytes("pre\\a.txt", 3, "AAA");
  struct Case {
    const char* label;
    std::string second;  // the record after a sound first one
    int packageExtra;    // bytes of the file past the descriptor's package size
    int expected;        // NextRecord's result for the second record
  };
  const std::string longest(package::kMaxNameLength, 'n');
  const Case cases[] = {
      {"sound", RecordBytes("pre\\b.bin", 5, "BBBBB"), 0, RESULT_OK},
      {"longest name", RecordBytes(longest, 1, "C"), 0, RESULT_OK},
      {"name length 0", RecordBytes("x", 1, "C", -1).replace(0, 4, std::string(4, '\0')), 0,
       RESULT_BAD_LENGTH},
      {"name length 261", RecordBytes(longest + "n", 1, "C"), 0, RESULT_BAD_LENGTH},
      {"zip length 0", RecordBytes("pre\\b.bin", 0, "C"), 0, RESULT_BAD_LENGTH},
      {"zip length negative", RecordBytes("pre\\b.bin", -5, "CCCCC"), 0, RESULT_BAD_LENGTH},
      {"image past the file's end", RecordBytes("pre\\b.bin", 9, "BBBBB"), 0,
       RESULT_BLOCK_READ_FAILED},
      // A signature follows the package: an image may not run into it.
      {"image past the package", RecordBytes("pre\\b.bin", 9, "BBBBB"), 4,
       RESULT_BLOCK_READ_FAILED},
      {"cut in the head", std::string("\x09\0", 2), 0, RESULT_READ_FAILED},
      {"cut in the name", RecordBytes("pre\\b.bin", 5, "").substr(0, 8), 0, RESULT_READ_FAILED},
      {"cut in the tail", RecordBytes("pre\\b.bin", 5, "").substr(0, 17), 0, RESULT_READ_FAILED},
  };
  char temp[MAX_PATH], path[MAX_PATH];
  ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
  ASSERT_NE(0u, GetTempFileNameA(temp, "rec", 0, path));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = before + first + c.second + std::string(c.packageExtra, 'S');
    HANDLE out = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, out);
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(out);

    PackageFile file;
    file.handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file.handle);
    file.length = static_cast<LONGLONG>(bytes.size());
    package::Descriptor descriptor;
    descriptor.payloadOffset = static_cast<int32_t>(before.size());
    descriptor.fileCount = 2;
    descriptor.packageSize = static_cast<int32_t>(bytes.size()) - c.packageExtra;
    RecordWalk walk;
    ASSERT_EQ(RESULT_OK, StartRecordWalk(&file, descriptor, &walk));
    PayloadRecord record;
    ASSERT_EQ(RESULT_OK, NextRecord(&walk, &record));
    EXPECT_STREQ("pre\\a.txt", record.name);
    EXPECT_EQ(9, record.nameLength);
    EXPECT_EQ(static_cast<LONGLONG>(before.size()), record.start);
    EXPECT_EQ(0x5043, record.tail.dosDate);
    EXPECT_EQ(0x20a3, record.tail.dosTime);
    EXPECT_EQ(3, record.tail.zipLength);
    char image[3];
    ASSERT_TRUE(ReadExact(&file, image, 3)) << "the file stands at the image";
    EXPECT_EQ("AAA", std::string(image, 3));

    EXPECT_EQ(c.expected, NextRecord(&walk, &record));
    if (c.expected == RESULT_OK) {
      EXPECT_EQ(static_cast<LONGLONG>(before.size() + first.size()), record.start);
      EXPECT_EQ(descriptor.packageSize, walk.next) << "the walk ends at the package's end";
      // A copy of the walk reads a record again from its start.
      RecordWalk again = walk;
      again.next = static_cast<LONGLONG>(before.size());
      ASSERT_EQ(RESULT_OK, NextRecord(&again, &record));
      EXPECT_STREQ("pre\\a.txt", record.name);
    }
    CloseHandle(file.handle);
  }
  DeleteFileA(path);
}

// A walk starts only inside a file that holds the whole package.
TEST(RecordWalk, StartsOnlyWhereTheFileHoldsThePackage) {
  struct Case {
    LONGLONG length;
    int32_t payloadOffset, packageSize;
    int expected;
  };
  const Case cases[] = {
      {100, 40, 100, RESULT_OK},
      {100, 100, 100, RESULT_OK},
      {-1, 40, 100, RESULT_WRONG_SIZE},   // the length unknown
      {99, 40, 100, RESULT_WRONG_SIZE},   // shorter than the package
      {100, 101, 100, RESULT_WRONG_SIZE}, // the payload past the file's end
      {100, -1, 100, RESULT_WRONG_SIZE},
  };
  for (const Case& c : cases) {
    PackageFile file = {INVALID_HANDLE_VALUE, c.length};
    package::Descriptor descriptor;
    descriptor.payloadOffset = c.payloadOffset;
    descriptor.packageSize = c.packageSize;
    RecordWalk walk;
    EXPECT_EQ(c.expected, StartRecordWalk(&file, descriptor, &walk))
        << c.length << " " << c.payloadOffset << " " << c.packageSize;
  }
}

// The record's time as the stub gives it is what Windows makes of the
// MS-DOS words as local time (DosDateTimeToFileTime, then
// LocalFileTimeToFileTime), and refused where Windows refuses them.
// (Not February 29 of a common year: Windows refuses it, and so does the
// stub, but Wine's DosDateTimeToFileTime takes it for March 1.)
TEST(RecordTime, AsWindowsConvertsTheLocalWords) {
  const uint16_t kDates[] = {0x5043, 0x52cf, 0x0021, 0xff9f, 0x5243, 0x51e3, 0x5400, 0x5020};
  const uint16_t kTimes[] = {0x20a3, 0x0000, 0xbf7d, 0xc000, 0x0780, 0x001e};
  const ULONGLONG kEpochDifference = 116444736000000000ULL;
  long bias = platform::CurrentTimeBias();
  int converted = 0;
  for (uint16_t date : kDates) {
    for (uint16_t time : kTimes) {
      SCOPED_TRACE(testing::Message() << std::hex << date << " " << time);
      FILETIME local, utc;
      bool windows = DosDateTimeToFileTime(date, time, &local) &&
                     LocalFileTimeToFileTime(&local, &utc);
      int64_t seconds = -1;
      ASSERT_EQ(windows, package::RecordTimeUtc(date, time, bias, &seconds));
      if (!windows) continue;
      ULONGLONG ticks = (static_cast<ULONGLONG>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
      EXPECT_EQ(static_cast<int64_t>((ticks - kEpochDifference) / 10000000), seconds);
      ++converted;
    }
  }
  EXPECT_GT(converted, 10);
}

TEST(SetupCommandLine, ProgramQuotedArgumentsPassedMinusPasswords) {
  struct Case {
    const char* command;
    std::vector<const char*> argv;
    const char* line;
  };
  const char* w = "C:\\Temp Folder\\~EXB0000\\";
  const Case cases[] = {
      {"SETUP.EXE", {"stub", "-s", "-pSecret"},
       "\"C:\\Temp Folder\\~EXB0000\\SETUP.EXE\" -s -sms"},
      {"INSTALL.EXE /Q", {"stub", "-s", "-P", "x"},
       "\"C:\\Temp Folder\\~EXB0000\\INSTALL.EXE\" -s -P x /Q"},
      {"setup.exe", {"stub"}, "\"C:\\Temp Folder\\~EXB0000\\setup.exe\" -sms"},
      {"run.exe /mode=resetupx", {"stub"},
       "\"C:\\Temp Folder\\~EXB0000\\run.exe\" /mode=resetupx -sms"},
      {"install.exe", {"stub", "-f2C:\\My Logs\\x.log", "-p"},
       "\"C:\\Temp Folder\\~EXB0000\\install.exe\" \"-f2C:\\My Logs\\x.log\""},
      {"i.exe", {"stub", "a\"b", "c d\\", ""},
       "\"C:\\Temp Folder\\~EXB0000\\i.exe\" \"a\\\"b\" \"c d\\\\\" \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    char line[COMMAND_LINE_SIZE];
    std::vector<char*> argv;
    for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
    ASSERT_TRUE(BuildSetupCommandLine(w, c.command, static_cast<int>(argv.size()), argv.data(),
                                      line, COMMAND_LINE_SIZE));
    EXPECT_EQ(c.line, std::string(line));
    std::vector<std::string> parsed = SplitCommandLine(line);
    ASSERT_FALSE(parsed.empty());
    EXPECT_EQ(std::string(w) + std::string(c.command).substr(0, std::string(c.command).find(' ')),
              parsed[0]);
    size_t next = 1;
    for (size_t i = 1; i < c.argv.size(); ++i) {
      if (std::string(c.argv[i]).rfind("-p", 0) == 0) continue;
      ASSERT_LT(next, parsed.size());
      EXPECT_EQ(c.argv[i], parsed[next++]);
    }
  }
}

// The package's options move the command's own arguments behind the
// extractor's and drop " -sms"; each alone, and both.
TEST(SetupCommandLine, OptionsPlaceArgumentsAndDropSms) {
  struct Case {
    uint32_t flags;
    const char* line;
  };
  const char* w = "C:\\T\\~EXB0000\\";
  const Case cases[] = {
      {0, "\"C:\\T\\~EXB0000\\setup.exe\" -s /D=C:\\X /S -sms"},
      {package::kOptionNoSms, "\"C:\\T\\~EXB0000\\setup.exe\" -s /D=C:\\X /S"},
      {package::kOptionPassArgsLast, "\"C:\\T\\~EXB0000\\setup.exe\" /S -s /D=C:\\X -sms"},
      {package::kOptionNoSms | package::kOptionPassArgsLast,
       "\"C:\\T\\~EXB0000\\setup.exe\" /S -s /D=C:\\X"},
  };
  char* argv[] = {const_cast<char*>("stub"), const_cast<char*>("-s"),
                  const_cast<char*>("-pSecret"), const_cast<char*>("/D=C:\\X")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    package::PackageOptions options;
    options.flags = c.flags;
    char line[COMMAND_LINE_SIZE];
    ASSERT_TRUE(BuildSetupCommandLine(w, "setup.exe /S", 4, argv, line, COMMAND_LINE_SIZE,
                                      options));
    EXPECT_EQ(c.line, std::string(line));
  }
}

// Windows refuses to start a program that needs elevation (740); Wine never
// does, so the start is made to fail here. The same program, arguments and
// folder then go through the shell, and its process is the one waited for.
LaunchCalls realLaunchCalls;
int refusedStarts = 0;
std::string shellFile, shellParameters, shellVerb;
bool shellDirectoryGiven = true;

BOOL WINAPI RefuseForElevation(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                               DWORD, LPVOID, LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION) {
  ++refusedStarts;
  SetLastError(740);
  return FALSE;
}

BOOL WINAPI RecordShellStart(SHELLEXECUTEINFOA* info) {
  shellFile = info->lpFile != nullptr ? info->lpFile : "";
  shellParameters = info->lpParameters != nullptr ? info->lpParameters : "";
  shellVerb = info->lpVerb != nullptr ? info->lpVerb : "";
  shellDirectoryGiven = info->lpDirectory != nullptr;
  return realLaunchCalls.shellExecuteEx(info);
}

TEST(Launch, StartRefusedForElevationGoesThroughTheShell) {
  char system[MAX_PATH];
  ASSERT_NE(0u, GetSystemDirectoryA(system, MAX_PATH));
  std::string cmd = std::string(system) + "\\cmd.exe";
  realLaunchCalls = launchCalls;
  launchCalls.createProcess = RefuseForElevation;
  launchCalls.shellExecuteEx = RecordShellStart;
  std::string line = "\"" + cmd + "\" /c exit 3010";
  HANDLE process = nullptr;
  BOOL inJob = TRUE;
  EXPECT_EQ(0u, StartSetupProcess(&line[0], nullptr, &process, &inJob));
  EXPECT_EQ(1, refusedStarts);
  EXPECT_EQ(cmd, shellFile);
  EXPECT_EQ("/c exit 3010", shellParameters);
  EXPECT_EQ("runas", shellVerb);
  EXPECT_FALSE(shellDirectoryGiven) << "the extractor's folder, as CreateProcess has it";
  EXPECT_FALSE(inJob);
  ASSERT_NE(nullptr, process);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 60000));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(3010u, code);
  CloseHandle(process);

  // A program the shell cannot start either: its error, not 740 and not 0.
  line = "\"" + std::string(system) + "\\no-such-program.exe\"";
  EXPECT_NE(0u, StartSetupProcess(&line[0], nullptr, &process, &inJob));
  EXPECT_EQ(std::string(system) + "\\no-such-program.exe", shellFile);
  EXPECT_EQ("", shellParameters);
  launchCalls = realLaunchCalls;
}

TEST(SetupCommandLine, AsLongAsWindowsAllowsAndNoLonger) {
  char line[COMMAND_LINE_SIZE];
  const char* w = "C:\\T\\~EXB0000\\";
  std::string prefix = "\"C:\\T\\~EXB0000\\x.exe\" ";
  // The longest line CreateProcess takes is 32,766 characters.
  std::string arg(COMMAND_LINE_SIZE - 1 - prefix.size(), 'a');
  char* argv[] = {const_cast<char*>("stub"), &arg[0]};
  ASSERT_TRUE(BuildSetupCommandLine(w, "x.exe", 2, argv, line, COMMAND_LINE_SIZE));
  EXPECT_EQ(COMMAND_LINE_SIZE - 1, lstrlenA(line));
  arg += 'a';
  argv[1] = &arg[0];
  EXPECT_FALSE(BuildSetupCommandLine(w, "x.exe", 2, argv, line, COMMAND_LINE_SIZE));
}

TEST(Progress, EachFileFillsAThirdWhileCopiedAndTwoThirdsWhileExtracted) {
  // 200 blocks in all, the first file 60: its share of the bar is 0 to 30.
  runState.totalBlocks = 200;
  runState.fileBasePercent = 0;
  runState.fileTargetPercent = 30;
  runState.blocksCopied = 60;
  EXPECT_EQ(10, ProgressPercent(0));
  EXPECT_EQ(20, ProgressPercent(50));
  EXPECT_EQ(30, ProgressPercent(100));
  EXPECT_EQ(10, ProgressPercent(-1));  // an empty job
  runState.totalBlocks = 0;
  EXPECT_EQ(0, ProgressPercent(50));
}

// The bar drawn into a bitmap: the sunken frame's two outer columns on
// each side always keep their pens' colours, and the navy part grows from
// the inner rectangle's left edge.
TEST(Progress, BarFillsOnlyTheInsideOfItsFrame) {
  const int kWidth = 200, kHeight = 20;
  HWND bar = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  if (bar == nullptr) GTEST_SKIP() << "no window without a display";
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(nullptr, bitmap);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ASSERT_TRUE(CreateFramePens());
  runState.whiteBrush = CreateSolidBrush(RGB(255, 255, 255));
  runState.blueBrush = CreateSolidBrush(RGB(0, 0, 128));
  const COLORREF kNavy = RGB(0, 0, 128), kWhite = RGB(255, 255, 255);
  struct Case {
    const char* text;
    int edge;  // first white column of the inner rectangle (2 to 197)
  };
  const Case cases[] = {{"0", 2}, {"1", 2}, {"2", 3}, {"50", 99}, {"100", 198}, {"250", 198}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RECT all = {0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    SetWindowTextA(bar, c.text);
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.CtlID = 1000;
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = bar;
    item.hDC = dc;
    item.rcItem = all;
    ProgressWindowProc(bar, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    GdiFlush();
    const int y = kHeight / 2;
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), GetPixel(dc, 0, y));
    EXPECT_EQ(GetSysColor(COLOR_BTNTEXT), GetPixel(dc, 1, y));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), GetPixel(dc, kWidth - 2, y));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), GetPixel(dc, kWidth - 1, y));
    if (c.edge > 2) {
      EXPECT_EQ(kNavy, GetPixel(dc, c.edge - 1, y));
    }
    if (c.edge < kWidth - 2) {
      EXPECT_EQ(kWhite, GetPixel(dc, c.edge, y));
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  DeleteObject(runState.whiteBrush);
  DeleteObject(runState.blueBrush);
  runState.whiteBrush = runState.blueBrush = nullptr;
  DeleteFramePens();
  DestroyWindow(bar);
}

class WorkingFolder : public testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
    base = std::string(temp) + "vsfx-wf-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
  }
  void TearDown() override {
    for (const std::string& p : made) {
      RemoveDirectoryA(p.c_str());
      DeleteFileA(p.c_str());
    }
    RemoveDirectoryA(base.c_str());
  }
  std::string Claim(const std::string& from, ULONGLONG neededBytes = 1) {
    char out[WORKING_FOLDER_SIZE];
    if (!TryWorkingFolder(from.c_str(), neededBytes, out)) return "refused";
    made.push_back(std::string(out, lstrlenA(out) - 1));
    return out;
  }
  std::string base;
  std::vector<std::string> made;
};

TEST_F(WorkingFolder, ClaimsTheFirstNameItCreates) {
  EXPECT_EQ(base + "\\~EXB0000\\", Claim(base));
  // Taken names are skipped, whether folders (another package) or files.
  HANDLE file = CreateFileA((base + "\\~EXB0001").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  made.push_back(base + "\\~EXB0001");
  EXPECT_EQ(base + "\\~EXB0002\\", Claim(base + "\\"));
  EXPECT_EQ(0xFFFFFFFFu, GetFileAttributesA((base + "\\~EXB0000\\x").c_str()));
}

TEST_F(WorkingFolder, RefusesMissingAndTooLongBases) {
  EXPECT_EQ("refused", Claim(base + "\\missing"));
  EXPECT_EQ("refused", Claim(""));
  // 127 bytes in all: the base with its backslash and "~EXB0000\".
  std::string longest = base + "\\" + std::string(127 - 9 - base.size() - 2, 'L');
  ASSERT_TRUE(CreateDirectoryA(longest.c_str(), nullptr));
  made.push_back(longest);
  std::string tooLong = longest + "M";
  ASSERT_TRUE(CreateDirectoryA(tooLong.c_str(), nullptr));
  made.push_back(tooLong);
  EXPECT_EQ("refused", Claim(tooLong));
  std::string claimed = Claim(longest);
  EXPECT_EQ(longest + "\\~EXB0000\\", claimed);
  EXPECT_EQ(127u, claimed.size());
  made.insert(made.begin(), claimed.substr(0, claimed.size() - 1));
}

TEST_F(WorkingFolder, UpperCasesOnlyTheDriveLetter) {
  std::string lower = base;
  lower[0] = static_cast<char>(tolower(lower[0]));
  std::string claimed = Claim(lower + "\\");
  ASSERT_NE("refused", claimed);
  EXPECT_EQ(base + "\\~EXB0000\\", claimed);
}

// A 32-bit cut of the free space would refuse a 4 GiB package on a roomy
// disk; a cut of the need would accept one 4 GiB larger than the disk's
// room. The system's own figure is the reference.
TEST_F(WorkingFolder, FreeSpaceIsComparedIn64Bits) {
  const ULONGLONG kGiB = 1ull << 30;
  ULARGE_INTEGER available, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExA((base + "\\").c_str(), &available, &total, &free));
  if (available.QuadPart < 5 * kGiB) GTEST_SKIP() << "needs more than 5 GiB free";
  EXPECT_EQ("refused", Claim(base, available.QuadPart + 4 * kGiB));
  EXPECT_EQ(base + "\\~EXB0000\\", Claim(base, 4 * kGiB + 1));
}

// What a run with --remove-leftovers takes at start: the folders whose
// marker it can open without sharing (their run has ended), with all they
// hold; never a folder without a marker, nor one whose run still holds it.
class Leftovers : public WorkingFolder {
 protected:
  void Make(const std::string& relative, const char* contents = nullptr) {
    std::string path = base + "\\" + relative;
    if (contents == nullptr) {
      ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
      made.insert(made.begin(), path);
      return;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
    DWORD written;
    WriteFile(file, contents, lstrlenA(contents), &written, nullptr);
    CloseHandle(file);
    made.insert(made.begin(), path);
  }
  bool Exists(const std::string& relative) {
    return GetFileAttributesA((base + "\\" + relative).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
};

TEST_F(Leftovers, TakesOnlyFoldersWhoseMarkerItCanTake) {
  Make("~EXB0001");  // a killed run: marker free
  Make("~EXB0001\\sub");
  Make("~EXB0001\\sub\\deep.txt", "x");
  Make("~EXB0001\\ro.txt", "x");
  SetFileAttributesA((base + "\\~EXB0001\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  Make("~EXB0001.run", "");
  Make("~EXB0002");  // a run that still lives: marker held
  Make("~EXB0002\\a.txt", "x");
  Make("~EXB0002.run", "");
  Make("~EXB0003");  // no marker: someone else's
  Make("~EXB0003\\a.txt", "x");
  Make("~EXB0004.run", "");  // a marker whose folder is gone
  Make("~EXB00X5");  // not a working folder's name
  Make("~EXB00X5.run", "");
  HANDLE held = CreateFileA((base + "\\~EXB0002.run").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  RemoveLeftovers((base + "\\").c_str());
  CloseHandle(held);
  EXPECT_FALSE(Exists("~EXB0001"));
  EXPECT_FALSE(Exists("~EXB0001.run"));
  EXPECT_TRUE(Exists("~EXB0002\\a.txt"));
  EXPECT_TRUE(Exists("~EXB0002.run"));
  EXPECT_TRUE(Exists("~EXB0003\\a.txt"));
  EXPECT_FALSE(Exists("~EXB0004.run"));
  EXPECT_TRUE(Exists("~EXB00X5"));
  EXPECT_TRUE(Exists("~EXB00X5.run"));
}

// The marker outlives the run only when the clean-up left the folder.
TEST_F(Leftovers, MarkerStaysOnlyWhenTheCleanUpLeftTheFolder) {
  RunState saved = runState;
  struct Case {
    bool folderLeft;
    BOOL cleanupRan;
    bool markerStays;
  };
  const Case cases[] = {{false, TRUE, false}, {true, TRUE, true}, {true, FALSE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.folderLeft << c.cleanupRan);
    std::string folder = base + "\\~EXB0007";
    if (c.folderLeft) {
      ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    }
    lstrcpynA(runState.workingFolder, (folder + "\\").c_str(), WORKING_FOLDER_SIZE);
    ASSERT_TRUE(MarkWorkingFolder(runState.workingFolder));
    EXPECT_EQ(folder + ".run", std::string(runState.markerPath));
    // Held: a sweeping run cannot take it.
    RemoveLeftovers((base + "\\").c_str());
    EXPECT_TRUE(Exists("~EXB0007.run"));
    ReleaseMarker(c.cleanupRan);
    EXPECT_EQ(c.markerStays, Exists("~EXB0007.run"));
    DeleteFileA((folder + ".run").c_str());
    RemoveDirectoryA(folder.c_str());
  }
  runState = saved;
}

// What a deployment tool sees for each way a run can end. The setup's own
// code (3010 here) must reach it only when setup ran.
TEST(ExitCode, EveryResult) {
  struct Case {
    int result;
    ExtractFailure failure;
    DWORD writeError;
    int exitCode;
  };
  const Case cases[] = {
      {RESULT_OK, FAILURE_NONE, 0, 3010},
      {RESULT_NO_DESCRIPTOR, FAILURE_NONE, 0, 1392},
      {RESULT_BAD_DESCRIPTOR, FAILURE_NONE, 0, 1392},
      {RESULT_NO_FILES, FAILURE_NONE, 0, 1392},
      {RESULT_CANNOT_OPEN_SELF, FAILURE_NONE, 0, 110},
      {RESULT_WRONG_SIZE, FAILURE_NONE, 0, 1392},
      {RESULT_READ_FAILED, FAILURE_NONE, 0, 1392},
      {RESULT_BAD_LENGTH, FAILURE_NONE, 0, 1392},
      {RESULT_DEST_FILE_FAILED, FAILURE_NONE, ERROR_ACCESS_DENIED, 82},
      {RESULT_DEST_FILE_FAILED, FAILURE_NONE, ERROR_DISK_FULL, 112},
      {RESULT_BLOCK_READ_FAILED, FAILURE_NONE, 0, 1392},
      {RESULT_BLOCK_WRITE_FAILED, FAILURE_NONE, ERROR_WRITE_FAULT, 82},
      {RESULT_BLOCK_WRITE_FAILED, FAILURE_NONE, ERROR_HANDLE_DISK_FULL, 112},
      {RESULT_WRONG_PASSWORD, FAILURE_NONE, 0, 86},
      {RESULT_DECLINED, FAILURE_NONE, 0, 1602},
      {RESULT_FOLDER_FAILED, FAILURE_NONE, ERROR_PATH_NOT_FOUND, 82},
      {RESULT_FOLDER_FAILED, FAILURE_NONE, ERROR_DISK_FULL, 112},
      {RESULT_EXTRACT_FAILED, FAILURE_DAMAGED, 0, 1392},
      {RESULT_EXTRACT_FAILED, FAILURE_CREATE, 0, 82},
      {RESULT_EXTRACT_FAILED, FAILURE_WRITE, ERROR_DISK_FULL, 82},
      {RESULT_EXTRACT_FAILED, FAILURE_DISK_FULL, 0, 112},
      {RESULT_EXTRACT_FAILED, FAILURE_NO_MEMORY, 0, 8},
      {RESULT_UNSAFE_NAME, FAILURE_NONE, 0, 1392},
      {RESULT_NO_WORKING_FOLDER, FAILURE_NONE, 0, 112},
      {RESULT_SESSION_ENDED, FAILURE_NONE, 0, 1115},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "result " << c.result << " failure " << c.failure
                                    << " error " << c.writeError);
    runState.setupExitCode = 3010;
    runState.extractFailure = c.failure;
    runState.lastWriteError = c.writeError;
    runState.sessionEnding = FALSE;
    EXPECT_EQ(c.exitCode, ExitCodeFor(c.result));
    // A session that ends overrides whatever the run had reached.
    runState.sessionEnding = TRUE;
    EXPECT_EQ(1115, ExitCodeFor(c.result));
  }
  runState.sessionEnding = FALSE;
  runState.setupExitCode = 0;
  runState.extractFailure = FAILURE_NONE;
  runState.lastWriteError = 0;
}

TEST(Descriptor, BareStubCarriesAnEmptyDescriptorWithFiller) {
  ASSERT_FALSE(stubPath.empty()) << "pass the stub's path as the first argument";
  // Mapped as an image, as the loader maps the running stub: the stub reads
  // its resources at their RVAs from its base. (The handle's low bits mark
  // the kind of mapping; the base is the handle without them.)
  HMODULE stub = LoadLibraryExA(stubPath.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(nullptr, stub) << stubPath;
  HINSTANCE base = reinterpret_cast<HINSTANCE>(reinterpret_cast<uintptr_t>(stub) &
                                               ~static_cast<uintptr_t>(3));
  HRSRC info = FindResourceA(stub, "MYRESOURCE", MAKEINTRESOURCEA(1024));
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(422u, SizeofResource(stub, info));
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(stub, info)));
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(std::string("1234567890\r\n1234\r\n"), std::string(bytes + 404, 18));
  package::Descriptor d;
  runState.packagePassword[0] = 'x';
  EXPECT_EQ(RESULT_NO_FILES, LoadPackageDescriptor(base, &d));
  EXPECT_EQ(0, d.fileCount);
  EXPECT_STREQ("", runState.packagePassword);
  EXPECT_STREQ("", d.setupCommand);
  EXPECT_STREQ("", d.productName);
  EXPECT_STREQ("", d.stripPrefix);
  // Beside it the blank options record: every option off.
  info = FindResourceA(stub, "VSFXOPTIONS", MAKEINTRESOURCEA(1024));
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(32u, SizeofResource(stub, info));
  package::PackageOptions options;
  options.flags = package::kOptionNoSms;
  options.waitMode = package::kWaitTree;
  EXPECT_EQ(RESULT_OK, LoadPackageOptions(base, &options));
  EXPECT_EQ(0u, options.flags);
  EXPECT_EQ(package::kWaitSetup, options.waitMode);
  FreeLibrary(stub);
}

// The conversions a text holds, in order ("%%" is none), read as printf would.
std::string Conversions(const char* format) {
  std::string found;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p != '\0' && strchr("-+ #0123456789.hlI", *p) != nullptr) ++p;
    if (*p == '\0') break;
    if (*p != '%') found += *p;
  }
  return found;
}

// Every string of the built stub holds exactly the conversions that the
// message table gives ReportString for it, so an edited text can never
// take an argument it is not passed. Then each is reported to the silent
// log with arguments that show where they went.
TEST(Messages, TextsHoldTheArgumentsTheTableGives) {
  ASSERT_FALSE(stubPath.empty()) << "pass the stub's path as the first argument";
  HMODULE stub = LoadLibraryExA(stubPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, stub) << stubPath;
  char log[MAX_PATH], temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
  ASSERT_NE(0u, GetTempFileNameA(temp, "msg", 0, log));
  RunState saved = runState;
  runState.instance = reinterpret_cast<HINSTANCE>(stub);
  runState.silentMode = TRUE;
  lstrcpynA(runState.logFilePath, log, PATH_SIZE);
  int strings = 0;
  for (UINT id = 0; id < 256; ++id) {
    char format[MESSAGE_SIZE];
    if (LoadStringA(stub, id, format, sizeof format) == 0) continue;
    ++strings;
    SCOPED_TRACE(testing::Message() << "string " << id << ": " << format);
    // A mismatch would leave a conversion unfilled, shown as it stands: stop there.
    if (std::string(MessagePlaceholders(id)) != Conversions(format)) {
      ADD_FAILURE() << "the table gives \"" << MessagePlaceholders(id) << "\", the text holds \""
                    << Conversions(format) << "\"";
      continue;
    }

    // What the log must show: each %s the text argument, each %d the number.
    std::string expected;
    for (const char* p = format; *p != '\0'; ++p) {
      if (p[0] == '%' && p[1] == 's') {
        expected += "<text>";
        ++p;
      } else if (p[0] == '%' && p[1] == 'd') {
        expected += "-77";
        ++p;
      } else {
        expected += *p;
      }
    }
    DeleteFileA(log);
    EXPECT_EQ(1, ReportString(nullptr, id, MB_OK, "<text>", -77));
    HANDLE file = CreateFileA(log, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    char got[MESSAGE_SIZE + 2];
    DWORD read = 0;
    ReadFile(file, got, sizeof got, &read, nullptr);
    CloseHandle(file);
    EXPECT_EQ(expected + "\r\n", std::string(got, read));
  }
  // The caption and the messages 2 to 13.
  EXPECT_EQ(13, strings);
  DeleteFileA(log);
  runState = saved;
  FreeLibrary(stub);
}

// The details go in where the message table says and nowhere else: a
// publisher's text is copied as it stands around them, whatever '%' it holds
// (LoadStringA turns a fullwidth percent sign into '%' by best fit).
TEST(Messages, FillMessagePutsInOnlyWhatTheTableGives) {
  struct Case {
    const char* text;
    const char* placeholders;
    const char* expected;
  };
  const Case cases[] = {
      {"Extract failed: return from extract=%d", "d", "Extract failed: return from extract=-77"},
      {"Could not create destination file %s.  Error number: %d", "sd",
       "Could not create destination file C:\\a b.  Error number: -77"},
      {"100%% sicher? %s", "s", "100% sicher? C:\\a b"},
      {"%p %x %n %s %d %", "", "%p %x %n %s %d %"},
      {"%s %s %d", "s", "C:\\a b %s %d"},
      {"%d then %s", "sd", "%d then C:\\a b"},
      {"%p%s%%%d", "sd", "%pC:\\a b%-77"},
      {"", "sd", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[64];
    FillMessage(out, sizeof out, c.text, c.placeholders, "C:\\a b", -77);
    EXPECT_STREQ(c.expected, out);
  }
  char out[16];
  FillMessage(out, sizeof out, "%d", "d", "", -2147483647 - 1);
  EXPECT_STREQ("-2147483648", out);
  FillMessage(out, sizeof out, "%d", "d", "", 0);
  EXPECT_STREQ("0", out);
}

// Whatever the text and its details, the output stops at the buffer's end,
// terminated.
TEST(Messages, FillMessageStaysInsideTheBuffer) {
  const char* texts[] = {"0123456789abcdef", "%s", "ab%s%d", "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%"};
  for (const char* text : texts) {
    for (int size = 1; size <= 12; ++size) {
      SCOPED_TRACE(testing::Message() << text << " in " << size);
      char buffer[16];
      memset(buffer, '#', sizeof buffer);
      FillMessage(buffer, size, text, "sd", "a long detail", -123456789);
      EXPECT_EQ(size - 1, static_cast<int>(strlen(buffer)));
      for (int i = size; i < static_cast<int>(sizeof buffer); ++i) EXPECT_EQ('#', buffer[i]);
    }
  }
}

// One control of a dialog template (DLGITEMTEMPLATE and what follows it).
struct DialogControl {
  int id;
  std::string className;  // upper case: Windows compares them so
  int iconId;  // the title as a resource ordinal, else -1
  DWORD style;
  int x, y, cx, cy;
};

// Reads a "string or ordinal" field; a class ordinal is turned into its
// class name.
const WORD* ReadNameOrOrdinal(const WORD* p, std::string* name, int* ordinal) {
  *ordinal = -1;
  name->clear();
  if (*p == 0xFFFF) {
    *ordinal = p[1];
    const char* classes[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
    if (*ordinal >= 0x80 && *ordinal <= 0x85) *name = classes[*ordinal - 0x80];
    return p + 2;
  }
  for (; *p != 0; ++p) name->push_back(static_cast<char>(*p));
  return p + 1;
}

const WORD* AlignToDword(const WORD* p, const void* start) {
  size_t offset = reinterpret_cast<const char*>(p) - static_cast<const char*>(start);
  return reinterpret_cast<const WORD*>(static_cast<const char*>(start) + ((offset + 3) & ~3u));
}

// Walks a plain DIALOG template: its size in dialog units, then each control.
bool ReadDialog(HMODULE module, int id, SIZE* size, std::vector<DialogControl>* controls) {
  HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));  // RT_DIALOG
  if (info == nullptr) return false;
  const void* start = LockResource(LoadResource(module, info));
  const DLGTEMPLATE* dialog = static_cast<const DLGTEMPLATE*>(start);
  if (dialog == nullptr || HIWORD(dialog->style) == 0xFFFF) return false;  // no DIALOGEX
  size->cx = dialog->cx;
  size->cy = dialog->cy;
  const WORD* p = reinterpret_cast<const WORD*>(dialog + 1);
  std::string text;
  int ordinal;
  p = ReadNameOrOrdinal(p, &text, &ordinal);  // menu
  p = ReadNameOrOrdinal(p, &text, &ordinal);  // class
  p = ReadNameOrOrdinal(p, &text, &ordinal);  // caption
  if (dialog->style & DS_SETFONT) p = ReadNameOrOrdinal(p + 1, &text, &ordinal);
  for (int i = 0; i < dialog->cdit; ++i) {
    p = AlignToDword(p, start);
    const DLGITEMTEMPLATE* item = reinterpret_cast<const DLGITEMTEMPLATE*>(p);
    DialogControl c;
    c.id = static_cast<short>(item->id);
    c.style = item->style;
    c.x = item->x;
    c.y = item->y;
    c.cx = item->cx;
    c.cy = item->cy;
    p = reinterpret_cast<const WORD*>(item + 1);
    p = ReadNameOrOrdinal(p, &c.className, &ordinal);
    for (char& ch : c.className) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    p = ReadNameOrOrdinal(p, &text, &c.iconId);
    p = reinterpret_cast<const WORD*>(reinterpret_cast<const char*>(p + 1) + *p);
    controls->push_back(c);
  }
  return true;
}

// Both dialogs as the layout in resources/stub.rc means them, read back from
// the built stub: the resource compiler, not the source, decides what
// Windows gets (an ICON statement there loses its width and height).
TEST(Dialogs, ControlsKeepTheirPlacesAndSizes) {
  ASSERT_FALSE(stubPath.empty()) << "pass the stub's path as the first argument";
  HMODULE stub = LoadLibraryExA(stubPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, stub) << stubPath;
  struct Dialog {
    int id;
    int cx, cy;
    std::vector<DialogControl> controls;
  };
  const Dialog dialogs[] = {
      {101, 199, 65,
       {{200, "STATIC", -1, 0, 39, 12, 157, 25},
        {-1, "STATIC", 103, SS_ICON, 9, 13, 18, 20},
        {1000, "BUTTON", -1, BS_OWNERDRAW, 39, 43, 146, 14}}},
      {102, 225, 72,
       {{200, "STATIC", -1, 0, 39, 12, 169, 19},
        {-1, "STATIC", 103, SS_ICON, 9, 13, 21, 20},
        {104, "EDIT", -1, ES_AUTOHSCROLL, 39, 33, 169, 13},
        {IDOK, "BUTTON", -1, BS_DEFPUSHBUTTON, 87, 53, 50, 14}}},
  };
  for (const Dialog& want : dialogs) {
    SCOPED_TRACE(testing::Message() << "dialog " << want.id);
    SIZE size;
    std::vector<DialogControl> got;
    ASSERT_TRUE(ReadDialog(stub, want.id, &size, &got));
    EXPECT_EQ(want.cx, size.cx);
    EXPECT_EQ(want.cy, size.cy);
    ASSERT_EQ(want.controls.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const DialogControl& w = want.controls[i];
      const DialogControl& c = got[i];
      SCOPED_TRACE(testing::Message() << "control " << w.id);
      EXPECT_EQ(w.id, c.id);
      EXPECT_EQ(w.className, c.className);
      EXPECT_EQ(w.iconId, c.iconId);
      EXPECT_EQ(w.style, c.style & w.style);
      EXPECT_EQ((std::vector<int>{w.x, w.y, w.cx, w.cy}), (std::vector<int>{c.x, c.y, c.cx, c.cy}));
      EXPECT_TRUE(c.style & WS_VISIBLE);
    }
  }
  FreeLibrary(stub);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) stubPath = argv[1];
  return RUN_ALL_TESTS();
}

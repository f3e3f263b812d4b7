// vsfx extract PACKAGE DIR
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "builder/cli.h"
#include "builder/commands.h"
#include "builder/names.h"
#include "builder/package_commands.h"
#include "builder/package_reader.h"
#include "builder/target_folders.h"
#include "platform/platform.h"

namespace builder {

namespace {

// Passed to ParsePackageArgs, which prints it for --help.
const char kExtractHelp[] =
    "usage: vsfx extract PACKAGE DIR [--codepage N] [--quiet]\n"
    "\n"
    "Unpacks the package's files into DIR as the installer would (the prefix\n"
    "removed, folders created, recorded times set) without running anything.\n"
    "Every record is checked first: nothing is written when a name would leave\n"
    "DIR, a file to write exists already, or a file or a link stands where a\n"
    "folder is needed (links inside DIR are never followed).\n"
    "Exit status: 0 success, 1 damaged package or write failure, 2 bad\n"
    "command line.\n";

// Where a record lands below `dir`, checked: its name converts, nothing on
// the way is a file or a link, and nothing stands at the target yet.
bool PlanTarget(const PayloadEntry& entry, const std::string& dir, unsigned codePage,
                std::set<std::string>* checked, std::string* target, std::string* error) {
  // Converts the record's name from the package's code page to UTF-8, turns backslashes into /,
  // then converts it to the system's encoding. The folders on the way are checked once each; the
  // `checked` set is shared across all records.
  std::string relative, native;
  if (!CodePageToUtf8(entry.relative, codePage, &relative)) {
    *error = "record " + std::to_string(entry.index) + ": the name \"" +
             Printable(entry.name, codePage) + "\" is not valid in code page " +
             std::to_string(codePage) + "; give the package's --codepage";
    return false;
  }
  // Stored names use \; the target path is built with /.
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  if (!Utf8ToNative(relative, &native)) {
    *error = "\"" + relative + "\" cannot be named on this system";
    return false;
  }
  // `checked` is shared across records, so a folder common to many files is examined only once.
  if (!CheckFoldersOnTheWay(dir, native, checked, error)) return false;
  *target = dir + "/" + native;
  platform::EntryInfo existing;
  // Anything already at the target, even a link, is refused, so no existing file is ever replaced.
  if (platform::StatEntry(target->c_str(), &existing) == 0) {
    *error = *target + " exists already; extract into an empty folder";
    return false;
  }
  return true;
}

}  // namespace

int RunExtract(int argc, char** argv) {
  PackageArgs args;
  // A result of zero or more means ParsePackageArgs already printed help or an error and chose the
  // exit code. It expects two positionals.
  int early = ParsePackageArgs(argc, argv, kExtractHelp, 2, &args);
  if (early >= 0) return early;
  const std::string& path = args.positionals[0];
  std::string dir = args.positionals[1];
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  PackageReader reader(args.codePage);
  if (!OpenPackage(path, &reader)) return kExitFailure;
  std::string error;

  platform::FileInfo dirInfo;
  // Only an existing non-folder is refused; a missing DIR passes this check.
  if (platform::Stat(dir.c_str(), &dirInfo) == 0 && !dirInfo.directory) {
    PrintError(dir + " is a file; give the folder to extract into");
    return kExitUsage;
  }

  // Every name first: where it lands, that it is free, that nothing on disk
  // is in the way. The reader judges each name and, at the end, the clashes
  // between records.
  std::vector<PayloadEntry> entries;
  std::vector<std::string> targets;
  std::set<std::string> checked;
  PayloadEntry entry;
  // The loop ends when Next returns false at the end of the records, or at the first error from
  // the reader or PlanTarget.
  while (error.empty() && reader.Next(&entry, &error)) {
    std::string target;
    if (!PlanTarget(entry, dir, args.codePage, &checked, &target, &error)) break;
    entries.push_back(entry);
    targets.push_back(target);
  }
  // Clashes between records are judged only after every record was read without error.
  if (error.empty()) reader.CheckEnd(&error);
  if (!error.empty()) {
    PrintError(path + ": " + error + "; nothing was extracted");
    return kExitFailure;
  }
  // Writing starts only after every target was planned. If a write fails, the message gives how
  // many files were already extracted.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!reader.ExtractImage(entries[i], targets[i], &error)) {
      PrintError(path + ": " + error + " (" + std::to_string(i) + " of " +
                 std::to_string(entries.size()) + " files were extracted before it)");
      return kExitFailure;
    }
  }
  // The count of files is printed only when --quiet was not given.
  if (!args.quiet) {
    std::printf("vsfx: extracted %s files from %s into %s\n",
                std::to_string(entries.size()).c_str(), path.c_str(), dir.c_str());
  }
  return kExitOk;
}

}  // namespace builder

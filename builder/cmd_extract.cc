// vsfx extract PACKAGE DIR
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "builder/cli.h"
#include "builder/commands.h"
#include "builder/names.h"
#include "builder/package_commands.h"
#include "builder/package_reader.h"
#include "platform/platform.h"

namespace builder {

namespace {

const char kExtractHelp[] =
    "usage: vsfx extract PACKAGE DIR [--codepage N] [--quiet]\n"
    "\n"
    "Unpacks the package's files into DIR as the installer would (the prefix\n"
    "removed, folders created, recorded times set) without running anything.\n"
    "Every record is checked first: nothing is written when a name would leave\n"
    "DIR or a file to write exists already.\n"
    "Exit status: 0 success, 1 damaged package or write failure, 2 bad\n"
    "command line.\n";

}  // namespace

int RunExtract(int argc, char** argv) {
  PackageArgs args;
  int early = ParsePackageArgs(argc, argv, kExtractHelp, 2, &args);
  if (early >= 0) return early;
  const std::string& path = args.positionals[0];
  std::string dir = args.positionals[1];
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  PackageReader reader(args.codePage);
  std::string error;
  if (!reader.Open(path, &error)) {
    PrintError(path + ": " + error);
    return kExitFailure;
  }

  // Every name first: where it lands, that it is free, that no two meet.
  std::vector<PayloadEntry> entries;
  std::vector<std::string> targets;
  std::map<std::string, int> seen;
  PayloadEntry entry;
  while (error.empty() && reader.Next(&entry, &error)) {
    std::string relative, native;
    if (!CodePageToUtf8(entry.relative, args.codePage, &relative)) {
      error = "record " + std::to_string(entry.index) + ": the name \"" +
              Printable(entry.name, args.codePage) + "\" is not valid in code page " +
              std::to_string(args.codePage) + "; give the package's --codepage";
      break;
    }
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    if (!Utf8ToNative(relative, &native)) {
      error = "\"" + relative + "\" cannot be named on this system";
      break;
    }
    std::string key = CaseFoldKey(relative);
    if (seen.count(key) != 0) {
      error = "records " + std::to_string(seen[key]) + " and " + std::to_string(entry.index) +
              " both unpack to \"" + relative + "\"";
      break;
    }
    seen[key] = entry.index;
    std::string target = dir + "/" + native;
    platform::EntryInfo existing;
    if (platform::StatEntry(target.c_str(), &existing) == 0) {
      error = target + " exists already; extract into an empty folder";
      break;
    }
    entries.push_back(entry);
    targets.push_back(target);
  }
  if (error.empty()) reader.CheckEnd(&error);
  if (!error.empty()) {
    PrintError(path + ": " + error + "; nothing was extracted");
    return kExitFailure;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!reader.ExtractImage(entries[i], targets[i], &error)) {
      PrintError(path + ": " + error + " (" + std::to_string(i) + " of " +
                 std::to_string(entries.size()) + " files were extracted before it)");
      return kExitFailure;
    }
  }
  if (!args.quiet) {
    std::printf("vsfx: extracted %s files from %s into %s\n",
                std::to_string(entries.size()).c_str(), path.c_str(), dir.c_str());
  }
  return kExitOk;
}

}  // namespace builder

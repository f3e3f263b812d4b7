/*
 * Parses the command line shared by the package commands and opens a package, reporting each
 * failure through PrintError.
 */
#include "builder/package_commands.h"

#include <cstdio>

#include "builder/cli.h"
#include "builder/names.h"
#include "builder/package_reader.h"

namespace builder {

// Options are read from argv[2] on, argv[1] being the command named in the hints; --json is
// offered only when json is set, and without --codepage out->codePage keeps its value. -1 means go
// on.
int ParsePackageArgs(int argc, char** argv, const char* usage, size_t positionals,
                     PackageArgs* out, bool json) {
  std::vector<OptionRule> options = {
      {"codepage", 0, true}, {"quiet", 'q', false}, {"help", 'h', false}};
  if (json) options.push_back({"json", 0, false});
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv, 2, options, &args, &error)) {
    PrintError(error + "; run vsfx " + argv[1] + " --help");
    return kExitUsage;
  }
  if (args.Has("help")) {
    std::fputs(usage, stdout);
    return kExitOk;
  }
  if (args.positionals.size() != positionals) {
    PrintError(std::string("wrong number of arguments; run vsfx ") + argv[1] + " --help");
    return kExitUsage;
  }
  if (args.Has("codepage") && !ParseCodePage(args.Get("codepage"), &out->codePage, &error)) {
    PrintError(error);
    return kExitUsage;
  }
  out->positionals = args.positionals;
  out->quiet = args.Has("quiet");
  out->json = args.Has("json");
  return -1;
}

bool OpenPackage(const std::string& path, PackageReader* reader) {
  std::string error;
  if (reader->Open(path, &error)) return true;
  PrintError(error);
  return false;
}

}  // namespace builder

// What `list`, `verify` and `extract` share: their command line
// (PACKAGE [DIR] [--codepage N] [--quiet] [--json] [--help]) and opening the
// package.
#ifndef VSFX_BUILDER_PACKAGE_COMMANDS_H_
#define VSFX_BUILDER_PACKAGE_COMMANDS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace builder {

struct PackageArgs {
  std::vector<std::string> positionals;
  unsigned codePage = 1252;
  bool quiet = false;
  bool json = false;
};

// Parses the command line of `command`, which takes `positionals` names
// (and --json when `json` is set). Returns -1 to go on, or the exit code to
// end with (help printed, or an error reported).
int ParsePackageArgs(int argc, char** argv, const char* usage, size_t positionals,
                     PackageArgs* out, bool json = false);

class PackageReader;

// Opens the package at `path`; on failure prints why and returns false.
bool OpenPackage(const std::string& path, PackageReader* reader);

}  // namespace builder

#endif  // VSFX_BUILDER_PACKAGE_COMMANDS_H_

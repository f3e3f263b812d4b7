// What `list`, `verify` and `extract` share: their command line
// (PACKAGE [DIR] [--codepage N] [--quiet] [--help]) and opening the package.
#ifndef VSFX_BUILDER_PACKAGE_COMMANDS_H_
#define VSFX_BUILDER_PACKAGE_COMMANDS_H_

#include <cstdint>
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

// Reads the package at `path` as `list` (decode false) or `verify` (decode
// true) does and prints one JSON document on stdout: the package's
// settings, its files (name, size, compressed size, time, CRC-32,
// attributes), whether a signature follows, and the problems found, each
// with its class ("damaged", "cannot be installed", "too long", or
// "unreadable" when the file cannot be read at all). Returns the exit code:
// 0 sound, 1 a problem.
int PrintPackageJson(const std::string& path, unsigned codePage, bool decode);

// The attribute letters shown per file: R read-only, H hidden, S system,
// A archive, '-' for each flag not set.
std::string AttributeLetters(uint16_t attributes);

}  // namespace builder

#endif  // VSFX_BUILDER_PACKAGE_COMMANDS_H_

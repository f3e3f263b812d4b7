// Everything `vsfx build` checks before it writes a byte, and the plan it
// writes from: the descriptor's texts in the package's code page and, per
// file, its stored name and recorded time.
#ifndef VSFX_BUILDER_VALIDATION_H_
#define VSFX_BUILDER_VALIDATION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "archive/storage/date_time.h"
#include "builder/source_scan.h"
#include "package/package_format.h"

namespace builder {

struct BuildSettings {
  std::string setupCommand;  // UTF-8, as given
  std::string productName;
  std::string password;
  std::string prefix;        // UTF-8; '/' is taken for '\'
  unsigned codePage = 1252;
  int64_t sourceDateEpoch = -1;  // -1: no clamping
};

struct PlannedFile {
  SourceFile source;
  std::string name;      // code page bytes: prefix + relative path with '\'
  std::string namePart;  // code page bytes after the last '\'
  ZRDateTime time;       // recorded local time, even seconds, in DOS range
};

struct PackagePlan {
  package::Descriptor descriptor;  // texts set; counts and offsets are not
  std::vector<PlannedFile> files;
  std::vector<std::string> warnings;
};

// Checks the settings and every file name against what the package format
// and Windows accept, and fills `plan`. Returns false with one line per
// problem in *errors (each names the option or file and what to do); every
// problem is listed, not only the first. The --run program must be one of
// the files, in any case, "./" in front allowed.
bool PlanPackage(const BuildSettings& settings, const SourceTree& tree, PackagePlan* plan,
                 std::vector<std::string>* errors);

// The local time recorded for a file modified at `modified` (seconds since
// 1970 UTC): no later than `sourceDateEpoch` when that is not -1, inside
// the MS-DOS range (1980-01-01 to 2107-12-31) and with even seconds.
ZRDateTime RecordedTime(int64_t modified, int64_t sourceDateEpoch);

// The program a setup command starts, as the installer finds it: the text
// before the first blank (0x20), or the whole command without one. Quotes
// are not special.
std::string SetupProgram(const std::string& command);

// The setup command as the package stores it: its program's '/' made '\',
// which the installer reads as the folder separator (it takes '/' as part
// of a name). The arguments are kept as given.
std::string StoredSetupCommand(const std::string& command);

}  // namespace builder

#endif  // VSFX_BUILDER_VALIDATION_H_

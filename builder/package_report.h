// What `vsfx list` and `vsfx verify` know of a package, gathered in one walk
// of it (GatherReport) and printed by either printer: the text of each
// command (cmd_list.cc, cmd_verify.cc) and the JSON document both share
// (package_json.cc). A printer reads the report and nothing else.
#ifndef VSFX_BUILDER_PACKAGE_REPORT_H_
#define VSFX_BUILDER_PACKAGE_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "builder/identity.h"
#include "builder/package_reader.h"
#include "package/package_format.h"

namespace builder {

// One record the walk read, with what its ZIP image's member says.
struct ReportFile {
  PayloadEntry entry;
  ImageMember member;
};

// The first problem the walk met; it ends the walk.
struct ReportProblem {
  // Where it was met: opening the file and its descriptor (the message
  // names the file), the program's PE structure (the message names the
  // program), or the records and what follows them.
  enum Stage { kOpening, kStructure, kRecords };
  Stage stage = kOpening;
  // "damaged", "cannot be installed", "too long", or "unreadable" when
  // there is no package file to read.
  std::string problemClass;
  std::string message;
};

struct PackageReport {
  std::string path;
  unsigned codePage = 1252;
  // False when the file could not be opened as a package: then only the
  // problem below holds.
  bool opened = false;
  package::Descriptor descriptor;
  PackageReader::OptionsRecord optionsRecord = PackageReader::kNoOptionsRecord;
  package::PackageOptions options;
  bool pe32plus = false;   // the stub is x86_64, not i686
  int64_t fileLength = 0;
  bool signature = false;  // an Authenticode signature follows the payload
  // The identity, when it was asked for: read, or why not.
  bool identityRead = false;
  IdentityView identity;
  std::string identityError;
  // The PE checksum computed over the whole file (when the identity was
  // read and the file could be read to its end).
  bool checksumComputed = false;
  uint32_t checksum = 0;
  // The records read, in order, up to the first problem.
  std::vector<ReportFile> files;
  bool hasProblem = false;
  ReportProblem problem;

  bool sound() const { return !hasProblem; }
};

// What the walk reads besides the descriptor and the records' directories.
struct ReportScope {
  // verify: the program's PE structure is checked and every member
  // decoded with its CRC-32.
  bool verify = false;
  // The identity and the checksum (which reads the whole file).
  bool identity = true;
};

// Reads the package at `path` once, as `list` or `verify` reads it, into
// `report`. Never fails: whatever stops the walk is the report's problem.
void GatherReport(const std::string& path, unsigned codePage, const ReportScope& scope,
                  PackageReport* report);

// Prints `report` as one JSON document on stdout: the package's settings,
// its identity, its files (name, size, compressed size, time, CRC-32,
// attributes), whether it is sound, and its problems, each with its class.
void PrintReportJson(const PackageReport& report);

}  // namespace builder

#endif  // VSFX_BUILDER_PACKAGE_REPORT_H_

// vsfx verify PACKAGE
#include <cstdio>
#include <string>

#include "builder/cli.h"
#include "builder/commands.h"
#include "builder/package_commands.h"
#include "builder/package_report.h"

namespace builder {

namespace {

const char kVerifyHelp[] =
    "usage: vsfx verify PACKAGE [--codepage N] [--quiet] [--json]\n"
    "\n"
    "Checks the program's PE structure (sections in order, aligned and ending\n"
    "where the payload begins, SizeOfImage, a readable resource tree), then\n"
    "reads the package as the installer will: the descriptor, the options\n"
    "record (tag, size, version, known options only), the package's\n"
    "length, every record's lengths and name (judged by the installer's own\n"
    "rules: it must stay inside the install folder, and Windows must be able to\n"
    "create it), no two records of one name or a file where another needs a\n"
    "folder (without regard to case), and each ZIP image, decoded with its\n"
    "CRC-32, holding exactly one member named as its record. Data after the\n"
    "payload (a signature) is allowed. A problem is named with its class, as the\n"
    "installer would meet it: \"damaged\" (it refuses the package as corrupt,\n"
    "exit code 1392) or \"cannot be installed\" (it cannot create the name,\n"
    "exit code 82).\n"
    "With --json the settings, the files and the problem (its class and text)\n"
    "are printed as one JSON document on stdout, as vsfx list --json prints them,\n"
    "with every file's CRC-32 checked.\n"
    "Exit status: 0 the package is sound, 1 it is damaged or cannot be installed\n"
    "(the first such record is named), 2 bad command line.\n";

// The text of `vsfx verify`: a line on stdout when the package is sound
// (unless quiet), else the problem on stderr.
int PrintVerifyText(const PackageReport& report, bool quiet) {
  // Each stage gets its own wording. Opening problems are printed as they are, structure problems
  // are labelled "damaged" after the path, and record problems carry the path alone.
  if (report.hasProblem) {
    const ReportProblem& problem = report.problem;
    switch (problem.stage) {
      case ReportProblem::kOpening: PrintError(problem.message); break;
      case ReportProblem::kStructure:
        PrintError(report.path + ": damaged: " + problem.message);
        break;
      case ReportProblem::kRecords: PrintError(report.path + ": " + problem.message); break;
    }
    return kExitFailure;
  }
  if (!quiet) {
    // The count is the descriptor's fileCount, with "file" used only for exactly one.
    int files = static_cast<int>(report.descriptor.fileCount);
    std::printf("vsfx: %s: %d %s, all sound\n", report.path.c_str(), files,
                files == 1 ? "file" : "files");
  }
  return kExitOk;
}

}  // namespace

int RunVerify(int argc, char** argv) {
  PackageArgs args;
  int early = ParsePackageArgs(argc, argv, kVerifyHelp, 1, &args, true);
  if (early >= 0) return early;
  ReportScope scope;
  // Asks GatherReport for the verifying pass, which RunList's default scope does not request.
  scope.verify = true;
  // The text names no identity; the checksum would read the file once more.
  scope.identity = args.json;
  PackageReport report;
  GatherReport(args.positionals[0], args.codePage, scope, &report);
  // --quiet affects only the text output; the JSON path ignores it.
  if (!args.json) return PrintVerifyText(report, args.quiet);
  PrintReportJson(report);
  return report.sound() ? kExitOk : kExitFailure;
}

}  // namespace builder

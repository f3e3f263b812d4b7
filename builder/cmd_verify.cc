// vsfx verify PACKAGE
#include <cstdio>
#include <string>

#include "builder/cli.h"
#include "builder/commands.h"
#include "builder/package_commands.h"
#include "builder/package_reader.h"
#include "builder/pe_image.h"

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

}  // namespace

int RunVerify(int argc, char** argv) {
  PackageArgs args;
  int early = ParsePackageArgs(argc, argv, kVerifyHelp, 1, &args, true);
  if (early >= 0) return early;
  if (args.json) return PrintPackageJson(args.positionals[0], args.codePage, true);
  const std::string& path = args.positionals[0];
  PackageReader reader(args.codePage);
  if (!OpenPackage(path, &reader)) return kExitFailure;
  std::string error;
  if (!CheckPeStructure(reader.image(), reader.descriptor().payloadOffset, &error)) {
    PrintError(path + ": damaged: the program " + error);
    return kExitFailure;
  }
  PayloadEntry entry;
  while (reader.Next(&entry, &error)) {
    ImageMember member;
    if (!reader.ReadImage(entry, true, &member, &error)) break;
  }
  if (error.empty()) reader.CheckEnd(&error);
  if (!error.empty()) {
    PrintError(path + ": " + error);
    return kExitFailure;
  }
  if (!args.quiet) {
    int files = static_cast<int>(reader.descriptor().fileCount);
    std::printf("vsfx: %s: %d %s, all sound\n", path.c_str(), files, files == 1 ? "file" : "files");
  }
  return kExitOk;
}

}  // namespace builder

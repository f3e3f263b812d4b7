// vsfx list PACKAGE
#include <cstdio>
#include <string>

#include "archive/storage/date_time.h"
#include "builder/cli.h"
#include "builder/commands.h"
#include "builder/identity.h"
#include "builder/names.h"
#include "builder/package_commands.h"
#include "builder/package_report.h"

namespace builder {

namespace {

// The help text handed to ParsePackageArgs; it describes the columns that PrintFiles and
// PrintIdentity write, so a change to those printers should be matched here.
const char kListHelp[] =
    "usage: vsfx list PACKAGE [--codepage N] [--json]\n"
    "\n"
    "Shows a package's settings and options, its identity (the program's icon,\n"
    "the version resource, the caption, the requested execution level and the\n"
    "PE checksum), whether an Authenticode signature follows its payload, and\n"
    "one line per file: size, compressed size, recorded date and time (local),\n"
    "CRC-32, attributes (R read-only, H hidden, S system, A archive) and stored\n"
    "name. Names are read in code page N (default 1252).\n"
    "With --json the same as one JSON document on stdout (names in UTF-8, bytes\n"
    "that do not convert written as \\xNN), with any problem and its class.\n"
    "Exit status: 0 success, 1 the package is damaged or unreadable, 2 bad\n"
    "command line.\n";

// The attribute letters shown per file: R read-only, H hidden, S system,
// A archive, '-' for each flag not set.
std::string AttributeLetters(uint16_t attributes) {
  // The packed 16-bit value is unpacked so each flag can be tested by name. The four positions are
  // fixed, so the column stays four wide: read-only plus archive gives "R--A".
  ZRFileAttributes flags;
  flags.SetPacked(attributes);
  std::string letters = "----";
  if (flags.Get(ZR_ATTR_READ_ONLY)) letters[0] = 'R';
  if (flags.Get(ZR_ATTR_HIDDEN)) letters[1] = 'H';
  if (flags.Get(ZR_ATTR_SYSTEM)) letters[2] = 'S';
  if (flags.Get(ZR_ATTR_ARCHIVE)) letters[3] = 'A';
  return letters;
}

// The descriptor's settings.
void PrintSettings(const PackageReport& report) {
  const package::Descriptor& d = report.descriptor;
  // Descriptor strings are raw bytes in the package's code page. Each one goes through Printable
  // with report.codePage and then through Shown, so every stored name is rendered the same way.
  auto text = [&](const char* bytes) { return Shown(Printable(bytes, report.codePage)); };
  std::printf("package:        %s\n", report.path.c_str());
  std::printf("product:        %s\n", text(d.productName).c_str());
  std::printf("setup command:  %s\n", text(d.setupCommand).c_str());
  std::printf("prefix:         %s\n", text(d.stripPrefix).c_str());
  // Only whether a password is present is printed, judged by a non-NUL first byte; its text never
  // reaches the output.
  std::printf("password:       %s\n", d.password[0] != '\0' ? "set" : "none");
  std::printf("files:          %d\n", static_cast<int>(d.fileCount));
  std::printf("blocks:         %d\n", static_cast<int>(d.totalBlocks));
  std::printf("payload offset: %d\n", static_cast<int>(d.payloadOffset));
  // The size the descriptor records and the file's actual length stand side by side, so a
  // difference shows. The length goes through std::to_string rather than being narrowed to int.
  std::printf("package size:   %d (file %s bytes)\n", static_cast<int>(d.packageSize),
              std::to_string(report.fileLength).c_str());
}

// The options record, one line for each option.
void PrintOptions(const PackageReport& report) {
  const package::PackageOptions& o = report.options;
  // Indexed by report.optionsRecord: 0 gives "none", 1 "blank", 2 "set".
  static const char* const kRecord[] = {"none (every option off)", "blank (every option off)",
                                        "set"};
  std::printf("options record: %s\n", kRecord[report.optionsRecord]);
  // Any wait mode other than kWaitTree is shown as waiting for the setup program alone.
  std::printf("wait for:       %s\n", o.waitMode == package::kWaitTree
                                          ? "tree (the setup program and all it started)"
                                          : "setup (the setup program)");
  // Each of these three lines tests one option bit with Has; the text for the unset bit describes
  // what happens without the option.
  std::printf("-sms:           %s\n", o.Has(package::kOptionNoSms)
                                          ? "never appended"
                                          : "appended when the command holds SETUP");
  std::printf("pass arguments: %s\n", o.Has(package::kOptionPassArgsLast)
                                          ? "last (after the command's own)"
                                          : "first (before the command's own)");
  std::printf("leftovers:      %s\n", o.Has(package::kOptionRemoveLeftovers)
                                          ? "removed by a later run"
                                          : "not marked");
}

// The identity lines: icon, version fields, caption, elevation, checksum.
void PrintIdentity(const PackageReport& report) {
  // When the program's resources could not be read, one line with the reason replaces every
  // identity line, the checksum line included.
  if (!report.identityRead) {
    std::printf("identity:       unreadable: the program %s\n", report.identityError.c_str());
    return;
  }
  const IdentityView& view = report.identity;
  std::string icons;
  // Icon descriptions are joined with "; ", so icons a and b give "a; b"; the empty test keeps a
  // separator from leading.
  for (const std::string& icon : view.icons) icons += (icons.empty() ? "" : "; ") + icon;
  std::printf("icon:           %s\n", icons.empty() ? "none" : icons.c_str());
  std::printf("version:        %s\n", view.hasVersion ? view.fileVersion.c_str() : "none");
  // Each version string is shown as a pair indented under the version line, with its key padded to
  // 18 columns.
  for (const auto& field : view.versionStrings) {
    std::printf("  %-18s %s\n", Shown(field.first).c_str(), Shown(field.second).c_str());
  }
  std::printf("caption:        %s\n", Shown(view.caption).c_str());
  std::printf("elevation:      %s\n", view.elevation.empty() ? "(no manifest)"
                                                            : view.elevation.c_str());
  // Printed only when the report computed a checksum. The value computed over the file is compared
  // with the one stored in the PE header.
  if (report.checksumComputed) {
    std::printf("checksum:       0x%08lx, %s\n", static_cast<unsigned long>(view.storedChecksum),
                report.checksum == view.storedChecksum ? "correct" : "not over this file");
  }
}

// One line per file read, under a heading.
void PrintFiles(const PackageReport& report) {
  // The heading widths match the row format below, so the columns line up.
  std::printf("\n%10s %10s %-10s %-8s %-8s %-4s %s\n", "size", "compressed", "date", "time",
              "crc-32", "attr", "name");
  for (const ReportFile& file : report.files) {
    const ImageMember& member = file.member;
    ZRDateTime t;
    // The entry's packed DOS date and time are split into calendar fields. They carry no time
    // zone, which is why the help text calls them local.
    t.FromDos(file.entry.dosDate, file.entry.dosTime);
    std::printf("%10d %10d %04d-%02d-%02d %02d:%02d:%02d %08lx %s %s\n",
                static_cast<int>(member.size), static_cast<int>(member.compressedSize), t.year,
                t.month, t.day, t.hour, t.minute, t.second,
                static_cast<unsigned long>(member.crc), AttributeLetters(member.attributes).c_str(),
                Shown(Printable(file.entry.name, report.codePage)).c_str());
  }
}

// The text of `vsfx list`: stdout, and the problem (if any) on stderr.
int PrintListText(const PackageReport& report) {
  // A package that could not be opened prints only the problem, without the path prefix used
  // further down, and writes nothing on stdout.
  if (!report.opened) {
    PrintError(report.problem.message);
    return kExitFailure;
  }
  PrintSettings(report);
  PrintOptions(report);
  PrintIdentity(report);
  std::printf("signature:      %s\n",
              report.signature ? "an Authenticode signature follows the payload" : "none");
  PrintFiles(report);
  // An opened but unsound package still has every readable line printed first. The problem then
  // goes to stderr with the path, and the totals line is skipped, so totals appear only for a
  // sound package.
  if (!report.sound()) {
    PrintError(report.path + ": " + report.problem.message);
    return kExitFailure;
  }
  // Totals are summed in 64 bits over the files read, while the count printed is the descriptor's
  // fileCount.
  int64_t size = 0, packed = 0;
  for (const ReportFile& file : report.files) {
    size += file.member.size;
    packed += file.member.compressedSize;
  }
  std::printf("%10s %10s %s files\n", std::to_string(size).c_str(),
              std::to_string(packed).c_str(), std::to_string(report.descriptor.fileCount).c_str());
  return kExitOk;
}

}  // namespace

int RunList(int argc, char** argv) {
  PackageArgs args;
  int early = ParsePackageArgs(argc, argv, kListHelp, 1, &args, true);
  // A non-negative value from ParsePackageArgs is the exit code of a run that ends here; a
  // negative one means go on.
  if (early >= 0) return early;
  PackageReport report;
  // RunList gathers with a default ReportScope, and both the text and the JSON output are built
  // from this one report.
  GatherReport(args.positionals[0], args.codePage, ReportScope(), &report);
  if (!args.json) return PrintListText(report);
  // JSON is printed even for a damaged package; only the exit code tells sound from unsound.
  PrintReportJson(report);
  return report.sound() ? kExitOk : kExitFailure;
}

}  // namespace builder

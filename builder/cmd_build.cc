// vsfx build SOURCE_DIR -o PACKAGE.exe [options]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/cli.h"
#include "builder/commands.h"
#include "builder/identity.h"
#include "builder/names.h"
#include "builder/package_writer.h"
#include "builder/pe_resource.h"
#include "builder/source_scan.h"
#include "builder/validation.h"
#include "package/package_format.h"
#include "platform/platform.h"

namespace builder {

namespace {

// Printed by --help first, then kIdentityHelp, then kBuildNotes, so these three texts read as one
// page on stdout.
const char kBuildHelp[] =
    "usage: vsfx build SOURCE_DIR -o PACKAGE.exe [options]\n"
    "\n"
    "Packs every file below SOURCE_DIR into a self-extracting installer.\n"
    "\n"
    "  -o, --output PATH    the package to write (replaced if it exists)\n"
    "  --run \"SETUP.EXE [args]\"\n"
    "                       program to start after unpacking, relative to the\n"
    "                       unpacked tree (at most 127 bytes); the program is\n"
    "                       the text before the first blank, so its path cannot\n"
    "                       contain blanks or quotes; it must be one of the\n"
    "                       packed files (any case; / is stored as \\)\n"
    "  --product NAME       ask \"install NAME?\" first (at most 79 bytes)\n"
    "  --password TEXT      ask for this password before installing (at most 39\n"
    "                       bytes); a gate in front of the installer, not\n"
    "                       encryption: the files are stored readable and\n"
    "                       vsfx extract unpacks them without it\n"
    "  --prefix TEXT        folder prefix of the stored names, ending with a\n"
    "                       backslash (default: SOURCE_DIR's name and \\; \"\" for\n"
    "                       none); the default makes the package depend on\n"
    "                       the folder's name: two checkouts in differently\n"
    "                       named folders give different packages, even with\n"
    "                       SOURCE_DATE_EPOCH, unless --prefix is given\n"
    "  --stub PATH          the installer stub (default: vsfx-stub.exe beside vsfx)\n"
    "  --x64                use the 64-bit stub vsfx-stub64.exe beside vsfx\n"
    "  --method deflate|xz|store\n"
    "                       how files are compressed (default deflate); xz is\n"
    "                       LZMA2, behind the x86 filter for x86 programs and\n"
    "                       libraries, and makes smaller packages more slowly\n"
    "  --level 0-9          deflate level (default 9; 0 stores), or xz preset\n"
    "  --codepage N         Windows ANSI code page of the stored names and texts\n"
    "                       (default 1252; also 437 850 852 866 874 932 936 949 950\n"
    "                       1250-1258)\n"
    "  --wait setup|tree    what the installer waits for before it deletes the\n"
    "                       files: the setup program (default), or it and every\n"
    "                       process it started, and theirs (see README)\n"
    "  --no-sms             never append \" -sms\" to the setup command line\n"
    "  --pass-args first|last\n"
    "                       where the package's own arguments go: before the\n"
    "                       --run arguments (default) or after them\n"
    "  --remove-leftovers   mark the unpacked folder while it runs; a later run\n"
    "                       removes the folders of runs that were killed\n"
    "  --exclude PATTERN    leave out the files and folders PATTERN matches\n"
    "                       (repeatable); see below\n"
    "  --exclude-from FILE  the patterns in FILE, one a line (# starts a comment)\n"
    "  --dry-run            list what would be packed (size and name) and the\n"
    "                       problems, and write nothing (-o and the stub not needed)\n"
    "  -q, --quiet          no progress and no summary (errors and warnings stay)\n"
    "  -h, --help           this text (vsfx --version names the program's version)\n"
    "\n";

// The tail of the --help page, printed after the identity options' help, with the rules behind the
// options listed above it.
const char kBuildNotes[] =
    "\n"
    "Files are stored in byte order of their paths, each as a one-member ZIP\n"
    "image (compressed, or stored when compressing does not shrink it), with its\n"
    "last-write time in local time (set TZ for a reproducible build) and its\n"
    "read-only, hidden and system attributes. Times before 1980 are stored as\n"
    "1980-01-01; with SOURCE_DATE_EPOCH set, later times are clamped to it.\n"
    "The same files and times give a byte-identical package.\n"
    "\n"
    "An exclude pattern is matched against the whole path below SOURCE_DIR,\n"
    "folders separated by /: * and ? match within one name, [a-z] and [!0-9]\n"
    "one character, and ** any number of folders; a pattern ending in / matches\n"
    "folders only. An excluded folder is not walked and an excluded file never\n"
    "read. Examples: --exclude .git/ --exclude \"**/*.o\" --exclude \"build/**\"\n"
    "(\"*.o\" alone matches only at the top; a leading / changes nothing). A\n"
    "pattern with a . or .. in it, or a drive, is refused; one that matched\n"
    "nothing (an absolute path, say) is named in a warning.\n"
    "\n"
    "Symbolic links are followed: a link to a file is packed as that file under\n"
    "the link's name, a linked folder is walked; a dangling link, a link back\n"
    "into its own folder and a folder reached twice (two links to it) are\n"
    "errors. The package format holds files only: empty folders are not packed\n"
    "(a warning names them); nor are devices, pipes or sockets, nor links to\n"
    "them. Only regular files are read, for --exclude-from, --texts and --icon\n"
    "too.\n"
    "\n"
    "Names are checked before anything is written: Windows must be able to\n"
    "create them, they must fit the code page and 260 bytes, and no two may\n"
    "differ only in case. The installer unpacks below TEMP\\~EXBnnnn\\ and refuses\n"
    "(exit code 206) a package whose paths there would pass the 259 characters\n"
    "that Windows file functions take; TEMP folders of 60 to 100 characters are\n"
    "common, so a warning names every file whose path below the prefix needs a\n"
    "TEMP shorter than 90 characters (about 160 bytes of path). The package is written beside PATH as PATH.partial\n"
    "and renamed into place, runnable.\n"
    "\n"
    "Exit status: 0 success, 1 failure while writing, 2 bad command line or input.\n";

// The table ParseArgs matches the command line against. Only exclude and exclude-from are
// repeatable, so their values collect in ParsedArgs::lists and are read with All(). Every other
// option is read with Has() and Get(). BuildOptions() appends the identity options to this table.
const std::vector<OptionRule> kBuildOptions = {
    {"output", 'o', true},   {"run", 0, true},      {"product", 0, true},
    {"password", 0, true},   {"prefix", 0, true},   {"stub", 0, true},
    {"x64", 0, false},       {"level", 0, true},    {"codepage", 0, true},
    {"method", 0, true},
    {"quiet", 'q', false},   {"help", 'h', false},
    {"exclude", 0, true, true}, {"exclude-from", 0, true, true}, {"dry-run", 0, false},
    {"wait", 0, true},       {"no-sms", 0, false},  {"pass-args", 0, true},
    {"remove-leftovers", 0, false},
};

// The package options (--wait, --no-sms, --pass-args, --remove-leftovers):
// read into `options`, and written into the stub's options record, found
// and patched as the descriptor is. Without any, the blank record stays (the
// stub's bytes are the bare stub's); a stub without the record takes none.
// False with the problem printed.
bool ReadPackageOptions(const ParsedArgs& args, package::PackageOptions* options, bool* given) {
  // When absent, the defaults are "setup" and "first". These set neither a flag nor a wait mode,
  // so leaving them out keeps `given` false.
  std::string wait = args.Has("wait") ? args.Get("wait") : "setup";
  std::string pass = args.Has("pass-args") ? args.Get("pass-args") : "first";
  // Both texts are checked before anything is stored, so `options` is untouched on error. When
  // both are wrong, only the --wait message is printed.
  if ((wait != "setup" && wait != "tree") || (pass != "first" && pass != "last")) {
    PrintError(wait != "setup" && wait != "tree" ? "--wait must be setup or tree"
                                                 : "--pass-args must be first or last");
    return false;
  }
  // Each option sets its own bit, so any mix of them can be combined. `given` then turns true as
  // soon as one bit or the tree wait mode is set.
  options->waitMode = wait == "tree" ? package::kWaitTree : package::kWaitSetup;
  if (args.Has("no-sms")) options->flags |= package::kOptionNoSms;
  if (pass == "last") options->flags |= package::kOptionPassArgsLast;
  if (args.Has("remove-leftovers")) options->flags |= package::kOptionRemoveLeftovers;
  *given = options->flags != 0 || options->waitMode != package::kWaitSetup;
  return true;
}
// Writes `options` into the stub's options record, but only when some were given. The record must
// have exactly kOptionsSize bytes and decode as blank. A stub whose record was already filled is
// therefore refused rather than overwritten.
bool PatchPackageOptions(std::vector<unsigned char>* stub, const std::string& path,
                         const package::PackageOptions& options, bool given) {
  // With nothing given, the stub stays byte-for-byte as loaded. A stub without an options record
  // is accepted in this case.
  if (!given) return true;
  ResourceLocation at;
  std::string error;
  if (!LocateResource(*stub, package::kOptionsResourceName, &at, &error)) {
    PrintError("the stub " + path + " " + error + "; it takes no --wait, --no-sms, " +
               "--pass-args or --remove-leftovers: give a stub of this vsfx");
    return false;
  }
  package::PackageOptions stored;
  // The size is checked first so that DecodeOptions only runs on a record of the expected length
  // inside the stub.
  if (at.size != package::kOptionsSize ||
      package::DecodeOptions(stub->data() + at.fileOffset, at.size, &stored) !=
          package::kOptionsBlank) {
    PrintError("the stub " + path + " has no blank options record; give a bare stub of this vsfx");
    return false;
  }
  package::EncodeOptions(options, false, stub->data() + at.fileOffset);
  return true;
}

// One table of both sets, so a single ParseArgs pass accepts build and identity options together.
std::vector<OptionRule> BuildOptions() {
  std::vector<OptionRule> rules = kBuildOptions;
  rules.insert(rules.end(), kIdentityOptions.begin(), kIdentityOptions.end());
  return rules;
}

// The identity options: when any is given, the stub's resources are
// rebuilt with them and the package gets a checksum over the whole file.
// False with the problem printed.
bool Brand(const ParsedArgs& args, const BuildSettings& settings, const std::string& output,
           std::vector<unsigned char>* stub, ResourceLocation* resource) {
  // ReadIdentity runs on dry runs too, so identity options are checked even when no stub is
  // loaded.
  Identity identity;
  if (!ReadIdentity(args, settings.productName, output, settings.codePage, &identity)) {
    return false;
  }
  // On a dry run the stub was never loaded and stays empty, so nothing is rebuilt. Without
  // identity options, the stub and `resource` stay as LoadStub left them.
  if (!identity.Any() || stub->empty()) return true;
  std::string error;
  // Rebuilding the resources can move the descriptor. It is therefore located again, and
  // `resource` is overwritten with its new place before the package is written.
  if (!RewriteStub(identity, stub, &error) ||
      !LocateResource(*stub, package::kResourceName, resource, &error)) {
    PrintError(error);
    return false;
  }
  // Travels with `resource` into WritePackage and asks for the whole-file checksum. This is set
  // only when the stub was rebuilt.
  resource->stampChecksum = true;
  return true;
}

// Plain decimal digits only: no sign, blank or empty text. At most 18 digits keeps v * 10 inside
// int64 (10^18 is below its maximum). For example, "007" gives 7, and "10" with max 9 fails.
// `value` is written only on success.
bool ParseNumber(const std::string& text, int64_t max, int64_t* value) {
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *value = v;
  return true;
}

// The part before the last / or \. For example, "C:\\tools\\vsfx.exe" gives "C:\\tools". A bare
// name gives ".", and "/vsfx" gives the empty string, so ChooseStub then builds "/vsfx-stub.exe".
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// "src//" becomes "src", while a lone "/" or "\\" is kept so the root is not turned into an empty
// path.
std::string StripTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// The absolute, normalised form of a path, for comparing two of them.
std::string Canonical(const std::string& path) {
  // The error code keeps both filesystem calls from throwing on a path that cannot be resolved.
  std::error_code error;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
  // Fallback when weakly_canonical fails: absolute and lexically normalised only, with links left
  // unresolved.
  if (error) p = std::filesystem::absolute(std::filesystem::path(path), error).lexically_normal();
  return p.string();
}

// A bare stub's descriptor lists no files and nothing follows its program
// image. A package given as the stub would carry its old payload inside the
// new package, and a signature would be broken by the payload appended.
bool IsBareStub(const std::vector<unsigned char>& stub, const ResourceLocation& resource,
                const std::string& path, std::string* error) {
  package::Descriptor d;
  package::DecodeDescriptor(stub.data() + resource.fileOffset, &d);
  // The size and version must be this vsfx's before any other descriptor field is trusted.
  if (d.recordSize != package::kDescriptorSize || d.version != package::kDescriptorVersion) {
    *error = "the stub " + path + " has a descriptor of size " + std::to_string(d.recordSize) +
             " and version " + std::to_string(d.version) +
             ", not 404 and 6; give a stub of this vsfx";
    return false;
  }
  // A package written from a stub has files, a payload offset, a size or blocks recorded. Any
  // non-zero one of these marks the file as a package.
  if (d.fileCount != 0 || d.payloadOffset != 0 || d.packageSize != 0 || d.totalBlocks != 0) {
    *error = path + " is a package (its descriptor lists " + std::to_string(d.fileCount) +
             " files), not a stub; give the bare stub with --stub";
    return false;
  }
  // imageEnd is where the program image ends; any byte beyond it was appended to the file.
  if (stub.size() > resource.imageEnd) {
    *error = "the stub " + path + " has " + std::to_string(stub.size() - resource.imageEnd) +
             " bytes appended after its program (a payload or a signature); give the bare, "
             "unsigned stub with --stub and sign the package instead";
    return false;
  }
  return true;
}

// SOURCE_DATE_EPOCH into `epoch` (left alone when unset). False with the
// problem printed.
bool ReadSourceDateEpoch(int64_t* epoch) {
  // Set but empty counts as unset, as other build tools take it.
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  // Unset or empty leaves `epoch` as it was. A value must be plain digits no greater than 2^40;
  // anything else fails.
  if (text == nullptr || text[0] == '\0' || ParseNumber(text, int64_t{1} << 40, epoch)) {
    return true;
  }
  // Only the first 32 bytes of the value are quoted, so a long value cannot flood the error line.
  PrintError("SOURCE_DATE_EPOCH must be a number of seconds since 1970; it is \"" +
             std::string(text).substr(0, 32) + "\"");
  return false;
}

// What the command line asks for, read and checked.
struct BuildRequest {
  // Trailing separators stripped by StripTrailingSeparators, so that filename() of it names the
  // folder itself.
  std::string source;  // without trailing separators
  // Stays empty on a dry run given without -o.
  std::string output;
  // The texts, code page, prefix and SOURCE_DATE_EPOCH the plan is made with.
  BuildSettings settings;
  // Level and method together, from --level and --method.
  Compression compression;
  bool quiet = false;
  bool dryRun = false;
  // Patterns from --exclude, then from every --exclude-from file.
  ExcludeList excludes;
};

// --exclude and --exclude-from into `excludes`. False with the problem
// printed.
bool ReadExcludes(const ParsedArgs& args, ExcludeList* excludes) {
  std::string error;
  // Each pattern is converted from the system's encoding to UTF-8 before it is added. The first
  // bad pattern stops the whole command.
  for (const std::string& pattern : args.All("exclude")) {
    std::string utf8;
    if (!NativeToUtf8(pattern, &utf8)) {
      PrintError("--exclude is not valid text in this system's encoding");
      return false;
    }
    if (!excludes->Add(utf8, &error)) {
      PrintError(error);
      return false;
    }
  }
  // Files are read after all command-line patterns, in the order they were given.
  for (const std::string& file : args.All("exclude-from")) {
    if (!excludes->AddFromFile(file, &error)) {
      PrintError(error);
      return false;
    }
  }
  return true;
}

// The positionals, -o, --level, --codepage and the texts. False with the
// problem printed.
bool ReadRequest(const ParsedArgs& args, BuildRequest* request) {
  // Exactly one positional is allowed. The message tells an empty list apart from too many, with
  // their count.
  if (args.positionals.size() != 1) {
    PrintError(args.positionals.empty() ? "give the source folder; run vsfx build --help"
                                        : "give one source folder, not " +
                                              std::to_string(args.positionals.size()));
    return false;
  }
  request->dryRun = args.Has("dry-run");
  // A dry run writes nothing and needs no -o. Otherwise an empty value such as -o "" counts as
  // missing.
  if (!request->dryRun && (!args.Has("output") || args.Get("output").empty())) {
    PrintError("give the package to write with -o PACKAGE.exe");
    return false;
  }
  request->quiet = args.Has("quiet");
  request->source = StripTrailingSeparators(args.positionals[0]);
  if (args.Has("output")) request->output = args.Get("output");
  if (!ReadExcludes(args, &request->excludes)) return false;

  BuildSettings& settings = request->settings;
  // Level 9 unless --level is given. ParseNumber with max 9 keeps it to 0..9.
  int64_t level = 9;
  if (args.Has("level") && !ParseNumber(args.Get("level"), 9, &level)) {
    PrintError("--level must be a number from 0 to 9");
    return false;
  }
  Method method = Method::kDeflate;
  if (args.Has("method") && !ParseMethod(args.Get("method"), &method)) {
    PrintError("--method must be deflate, xz or store");
    return false;
  }
  // Level and method are both checked before Compression is made from them.
  request->compression = Compression(static_cast<int>(level), method);
  std::string error;
  // Without --codepage, the code page already in BuildSettings is kept.
  if (args.Has("codepage") && !ParseCodePage(args.Get("codepage"), &settings.codePage, &error)) {
    PrintError(error);
    return false;
  }
  if (!ReadSourceDateEpoch(&settings.sourceDateEpoch)) return false;
  // Maps each text option to the settings field it fills. Every given one is converted to UTF-8 in
  // place, and the first that fails stops the command.
  struct TextOption {
    const char* name;
    std::string* target;
  } texts[] = {{"run", &settings.setupCommand},
               {"product", &settings.productName},
               {"password", &settings.password},
               {"prefix", &settings.prefix}};
  for (const TextOption& t : texts) {
    if (!args.Has(t.name)) continue;
    if (!NativeToUtf8(args.Get(t.name), t.target)) {
      PrintError(std::string("--") + t.name + " is not valid text in this system's encoding");
      return false;
    }
  }
  // The default prefix is the last name of the canonical source path plus a backslash. For
  // example, source "../work/app/" gives "app\\". If that name cannot be converted, the raw name
  // is used. The root has no name and gives no prefix. An explicit --prefix "" skips this block,
  // so it also means no prefix.
  if (!args.Has("prefix")) {
    std::string folder = std::filesystem::path(Canonical(request->source)).filename().string();
    if (!NativeToUtf8(folder, &settings.prefix)) settings.prefix = folder;
    if (!settings.prefix.empty()) settings.prefix += "\\";
  }
  return true;
}

// The stub's path: --stub, else the stub --x64 names beside vsfx. False with
// the problem printed.
bool ChooseStub(const ParsedArgs& args, std::string* path) {
  // The two both pick the stub, so giving both is refused instead of letting one win.
  if (args.Has("stub") && args.Has("x64")) {
    PrintError("give --stub or --x64, not both");
    return false;
  }
  if (args.Has("stub")) {
    *path = args.Get("stub");
    return true;
  }
  // The running program's own path. A negative result means it could not be found, and the user is
  // pointed to --stub.
  char self[4096];
  if (platform::ProgramPath(self, sizeof self) < 0) {
    PrintError("cannot find where vsfx lives to look for its stub; give --stub PATH");
    return false;
  }
  *path = FolderOf(self) + "/" + (args.Has("x64") ? "vsfx-stub64.exe" : "vsfx-stub.exe");
  return true;
}

// Reads the stub and finds its descriptor, which must be a bare stub's.
// False with the problem printed.
bool LoadStub(const std::string& path, std::vector<unsigned char>* stub,
              ResourceLocation* resource) {
  std::string error;
  // Stubs larger than 64 MiB (64 << 20 bytes) are refused rather than read.
  if (!ReadWholeFile(path, 64 << 20, stub, &error)) {
    PrintError("cannot read the stub " + path + ": " + error + "; give --stub PATH");
    return false;
  }
  // The descriptor resource must exist; without it the file is not taken as a stub at all.
  if (!LocateResource(*stub, package::kResourceName, resource, &error)) {
    PrintError("the stub " + path + " " + error + "; it is no installer stub");
    return false;
  }
  // The resource must be at least kDescriptorSize bytes before IsBareStub decodes a whole
  // descriptor from it.
  if (resource->size < package::kDescriptorSize) {
    PrintError("the stub " + path + " has a descriptor resource of " +
               std::to_string(resource->size) + " bytes; it needs " +
               std::to_string(package::kDescriptorSize));
    return false;
  }
  if (!IsBareStub(*stub, *resource, path, &error)) {
    PrintError(error);
    return false;
  }
  // The stub would refuse every package made of it.
  ResourceLocation options;
  // Only a damaged options record is refused here. A stub without the record loads, and
  // PatchPackageOptions refuses it later only if package options were given.
  if (LookUpResource(*stub, package::kOptionsResourceName, &options, &error) ==
      Located::kDamaged) {
    PrintError("the stub " + path + " " + error + "; it is no installer stub");
    return false;
  }
  return true;
}

// The package may be written at `output`: its folder exists, no folder
// stands there, and it lies outside the source folder (where the scan would
// pack it). False with the problem printed.
bool CheckOutputPath(const std::string& source, const std::string& output) {
  platform::FileInfo info;
  // An existing folder at the output path is refused; an existing file is allowed, since the
  // package replaces it.
  if (platform::Stat(output.c_str(), &info) == 0 && info.directory) {
    PrintError("-o " + output + " is a folder; give the package's file name");
    return false;
  }
  size_t slash = output.find_last_of("/\\");
  // A path without a separator lies in the current folder, and one whose only separator comes
  // first lies in the root. Neither folder is checked.
  if (slash != std::string::npos && slash != 0) {
    std::string folder = output.substr(0, slash);
    // A second Stat tells a file in the way from a folder that does not exist, so the message can
    // name the right remedy.
    bool isFolder = platform::Stat(folder.c_str(), &info) == 0 && info.directory;
    if (!isFolder) {
      PrintError("-o " + output + ": the folder " + folder +
                 (platform::Stat(folder.c_str(), &info) == 0
                      ? " is a file, not a folder; write the package elsewhere"
                      : " does not exist; create it first"));
      return false;
    }
  }
  // Both paths are compared in canonical form. Besides the prefix, the next character must be a
  // separator. For example, with source /w/src, the output /w/src/out/p.exe is refused, but
  // /w/srcx/p.exe passes because 'x' follows the prefix.
  std::string sourceRoot = Canonical(source);
  std::string outputPath = Canonical(output);
  if (outputPath.compare(0, sourceRoot.size(), sourceRoot) == 0 &&
      outputPath.size() > sourceRoot.size() &&
      (outputPath[sourceRoot.size()] == '/' || outputPath[sourceRoot.size()] == '\\')) {
    PrintError("-o " + output + " lies inside the source folder; write the package elsewhere");
    return false;
  }
  return true;
}

// Scans the source folder and plans the package; prints every problem, one
// line each, then their count, and returns false when there are any.
bool ScanAndPlan(const BuildRequest& request, SourceTree* tree, PackagePlan* plan) {
  std::string error;
  // A failed scan reports a single problem; there is no count line.
  if (!ScanSource(request.source, request.excludes, tree, &error)) {
    PrintError(error);
    return false;
  }
  std::vector<std::string> errors;
  // Planning gathers every problem in one go rather than stopping at the first.
  if (PlanPackage(request.settings, *tree, plan, &errors)) return true;
  for (const std::string& line : errors) PrintError(line);
  // The count line appears only when there are two or more problems; a single error needs no
  // total.
  if (errors.size() > 1) {
    PrintError(std::to_string(errors.size()) + " problems; nothing was written");
  }
  return false;
}

void PrintPlanWarnings(const SourceTree& tree, const PackagePlan& plan,
                       const ExcludeList& excludes) {
  // Patterns that never matched anything, so a mistyped or absolute pattern does not pass in
  // silence.
  for (const std::string& pattern : excludes.Unused()) {
    PrintWarning("--exclude \"" + pattern + "\" matched nothing below the source folder");
  }
  for (const std::string& folder : tree.emptyFolders) {
    PrintWarning("empty folder \"" + folder + "\" is not packed (a package holds files only)");
  }
  for (const std::string& name : tree.skipped) {
    PrintWarning("\"" + name + "\" is neither a file nor a folder; not packed");
  }
  for (const std::string& warning : plan.warnings) PrintWarning(warning);
}

// "1 file", "2 files".
std::string Counted(uint64_t count, const char* noun) {
  // For example, 1 with "file" gives "1 file", and 0 gives "0 files".
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// What --dry-run prints on stdout: size and name of each file that would be
// packed, then the count.
void PrintDryRun(const SourceTree& tree, const PackagePlan& plan) {
  // A uint64 sum of every planned file's size, for the closing line.
  uint64_t bytes = 0;
  for (const PlannedFile& file : plan.files) {
    // The size is right-aligned in 12 columns, and the name is shown in the terminal's encoding.
    std::printf("%12s  %s\n", std::to_string(file.source.size).c_str(),
                Shown(file.source.relative).c_str());
    bytes += static_cast<uint64_t>(file.source.size);
  }
  // The closing line also gives how many entries the scan left out through exclusions.
  std::printf("vsfx: would pack %s, %s (%s left out); nothing written\n",
              Counted(plan.files.size(), "file").c_str(), Counted(bytes, "byte").c_str(),
              std::to_string(tree.excluded).c_str());
}

// Writes the package with a progress bar and reports the outcome.
int WriteAndReport(const BuildRequest& request, const std::vector<unsigned char>& stub,
                   const ResourceLocation& resource, PackagePlan& plan) {
  // The bar is drawn only when stderr is a terminal and --quiet was not given.
  ProgressBar bar(!request.quiet && platform::IsTerminal(2));
  PackageOutcome outcome;
  std::string error;
  bool ok = WritePackage(stub, resource, plan, request.compression, request.output,
                         [&bar](const WriteProgress& p) {
                           bar.Update(p.bytesDone, p.bytesTotal, p.filesDone, p.filesTotal);
                         },
                         &outcome, &error);
  // Finish comes before any error is printed, so the error begins on a line of its own.
  bar.Finish();
  if (!ok) {
    PrintError(error);
    return kExitFailure;
  }
  // The summary goes to stdout, unlike errors and the bar, and --quiet suppresses it.
  if (!request.quiet) {
    std::printf("vsfx: wrote %s: %s, %s compressed to %s (package %s bytes)\n",
                request.output.c_str(), Counted(plan.files.size(), "file").c_str(),
                Counted(outcome.inputBytes, "byte").c_str(),
                std::to_string(outcome.payloadBytes).c_str(),
                std::to_string(outcome.packageBytes).c_str());
  }
  return kExitOk;
}

}  // namespace

// Parsing starts at argv[2], past the program name and the command word.
int RunBuild(int argc, char** argv) {
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv, 2, BuildOptions(), &args, &error)) {
    PrintError(error + "; run vsfx build --help");
    return kExitUsage;
  }
  // --help is handled before any other check, so it works even on an otherwise incomplete command
  // line.
  if (args.Has("help")) {
    std::fputs(kBuildHelp, stdout);
    std::fputs(kIdentityHelp, stdout);
    std::fputs(kBuildNotes, stdout);
    return kExitOk;
  }
  BuildRequest request;
  std::string stubPath;
  std::vector<unsigned char> stub;
  ResourceLocation resource;
  SourceTree tree;
  PackagePlan plan;
  package::PackageOptions options;
  bool optionsGiven = false;
  // Command-line problems are reported before any stub is read or folder scanned.
  if (!ReadRequest(args, &request) || !ReadPackageOptions(args, &options, &optionsGiven)) {
    return kExitUsage;
  }
  // A dry run skips the stub and the output checks, so the stub stays empty and Brand rebuilds
  // nothing.
  if (!request.dryRun &&
      (!ChooseStub(args, &stubPath) || !LoadStub(stubPath, &stub, &resource) ||
       !CheckOutputPath(request.source, request.output))) {
    return kExitUsage;
  }
  // The options record is patched into the stub as it will be written: after
  // a rebuild of its resources, which keeps the blank record as it was.
  if (!Brand(args, request.settings, request.output, &stub, &resource) ||
      (!request.dryRun && !PatchPackageOptions(&stub, stubPath, options, optionsGiven))) {
    return kExitUsage;
  }
  // Scanning comes after the stub and output checks, so a bad stub fails before the source tree is
  // walked.
  if (!ScanAndPlan(request, &tree, &plan)) return kExitUsage;
  PrintPlanWarnings(tree, plan, request.excludes);
  if (request.dryRun) {
    // A dry run stops here, after the same checks and warnings a real build gives.
    PrintDryRun(tree, plan);
    return kExitOk;
  }  // -q hides progress and the summary, not these
  // The exit code is kExitFailure when writing fails and kExitOk otherwise.
  return WriteAndReport(request, stub, resource, plan);
}

}  // namespace builder

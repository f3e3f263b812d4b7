// vsfx unzip ARCHIVE [-d DIR] [-l] [-t]
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/engines/engine.h"
#include "archive/storage/folders.h"
#include "archive/zip/entry.h"
#include "archive/zip/safe_name.h"
#include "archive/zip/zip_archive.h"
#include "builder/cli.h"
#include "builder/commands.h"
#include "builder/storages.h"
#include "builder/target_folders.h"
#include "platform/platform.h"

namespace builder {

namespace {

const char kUnzipHelp[] =
    "usage: vsfx unzip ARCHIVE [-d DIR] [-l] [-t]\n"
    "\n"
    "Extracts every member of a ZIP archive into DIR (default: the current\n"
    "folder), or with -l lists them, or with -t tests them (decodes each and\n"
    "checks its CRC-32, writing nothing). Stored, deflated and xz (method 95)\n"
    "members are read. Every member is checked before anything is written:\n"
    "nothing is written when a member's name would leave DIR (a drive, a leading\n"
    "separator, a \"..\" part), when a member uses another compression method\n"
    "or is encrypted, when a file to write exists already, when two members\n"
    "unpack to the same file or one is a file where another needs a folder,\n"
    "or when a file or a link stands where a folder is needed (links inside\n"
    "DIR are never followed). When a member then fails to decode or to be\n"
    "written, every file and folder this run made is removed again; what was\n"
    "there before is never touched.\n"
    "Exit status: 0 success, 1 the archive is damaged or a write failed, 2 bad\n"
    "command line.\n";

const std::vector<OptionRule> kUnzipOptions = {
    {"dir", 'd', true}, {"list", 'l', false}, {"test", 't', false}, {"help", 'h', false}};

std::string LibraryError(const std::string& archive, const ZRStatus& status) {
  return archive + ": error " + std::to_string(status.code) + ": " + status.ErrorText();
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Why a member without a decompressor cannot be decoded.
std::string WhyNotDecodable(const ZREntry* e) {
  if (e->compressionCode == ZR_CODE_ENCRYPTED) return "is encrypted, which is not supported";
  return "uses unsupported compression method " +
         std::to_string(ZRZipArchive::MethodOfCode(e->compressionCode));
}

// The listing's name of a ZIP method that has a decoder.
const char* MethodName(int32_t method) {
  switch (method) {
    case 0:
      return "stored";
    case 8:
      return "deflate";
    case 95:
      return "xz";
    default:
      return "?";
  }
}

int List(const std::string& name, ZREntryList& list) {
  std::printf("%10s %10s %-7s %-10s %-8s %-8s %s\n", "size", "compressed", "method", "date",
              "time", "crc-32", "name");
  int64_t size = 0, packed = 0;
  int count = 0;
  for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry()) {
    const ZRDateTime& t = e->storage->timeDate;
    const char* method = "-";
    std::string note;
    if (e->decompressor == nullptr) {
      note = " (" + WhyNotDecodable(e) + ")";
    } else {
      method = MethodName(ZRZipArchive::MethodOfCode(e->compressionCode));
    }
    std::printf("%10d %10d %-7s %04d-%02d-%02d %02d:%02d:%02d %08lx %s%s\n",
                static_cast<int>(e->storage->size), static_cast<int>(e->compressedSize), method,
                t.year, t.month, t.day, t.hour, t.minute, t.second,
                static_cast<unsigned long>(~e->crc), e->storage->name.Get(), note.c_str());
    size += e->storage->size;
    packed += e->compressedSize;
    ++count;
  }
  std::printf("%10s %10s %d members in %s\n", std::to_string(size).c_str(),
              std::to_string(packed).c_str(), count, name.c_str());
  return kExitOk;
}

// Every member's name may be created below DIR and its data decoded; folder
// members are unmarked (the extraction loop would make them below the
// current folder: extracting makes them below DIR instead, testing not at
// all).
bool CheckMembers(const std::string& archive, ZREntryList& list, bool extract) {
  const char* outcome = extract ? "; nothing was extracted" : "";
  for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry()) {
    const char* member = e->storage->name.Get();
    if (!ZRIsSafeMemberName(member)) {
      PrintError(archive + ": member \"" + member + "\" would land outside the target folder" +
                 outcome);
      return false;
    }
    if (ZRIsFolderName(member)) {
      e->mark = 0;
    } else if (e->decompressor == nullptr) {
      PrintError(archive + ": member \"" + member + "\" " + WhyNotDecodable(e) + outcome);
      return false;
    }
  }
  return true;
}

// A member's name below DIR: '/' between its parts, empty and "." parts
// dropped (they name the folder they stand in), no closing separator.
std::string RelativeTarget(const std::string& member) {
  std::string relative, part;
  for (size_t i = 0; i <= member.size(); ++i) {
    if (i < member.size() && !IsSeparator(member[i])) {
      part += member[i];
      continue;
    }
    if (!part.empty() && part != ".") relative += (relative.empty() ? "" : "/") + part;
    part.clear();
  }
  return relative;
}

// Where each member goes, checked against each other and against the disk.
struct Plan {
  std::map<std::string, std::string> folders;  // relative folder -> a member needing it
  std::map<std::string, std::string> files;    // relative file -> its member
};

bool MakePlan(const std::string& dir, ZREntryList& list, Plan* plan, std::string* error) {
  std::set<std::string> checked;
  for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry()) {
    const std::string member = e->storage->name.Get();
    const bool folder = ZRIsFolderName(member.c_str());
    const std::string relative = RelativeTarget(member);
    if (relative.empty()) {
      if (folder) continue;  // DIR itself
      *error = "member \"" + member + "\" names no file";
      return false;
    }
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      plan->folders.emplace(relative.substr(0, slash), member);
    }
    if (folder) {
      plan->folders.emplace(relative, member);
    } else if (!plan->files.emplace(relative, member).second) {
      *error = "members \"" + plan->files[relative] + "\" and \"" + member +
               "\" both unpack to " + dir + "/" + relative;
      return false;
    }
    if (!CheckFoldersOnTheWay(dir, folder ? relative + "/" : relative, &checked, error)) {
      return false;
    }
    std::string path = dir + "/" + relative;
    platform::EntryInfo existing;
    if (!folder && platform::StatEntry(path.c_str(), &existing) == 0) {
      *error = path + " exists already";
      return false;
    }
  }
  for (const auto& folder : plan->folders) {
    auto file = plan->files.find(folder.first);
    if (file != plan->files.end()) {
      *error = "member \"" + file->second + "\" is a file where member \"" + folder.second +
               "\" needs a folder";
      return false;
    }
  }
  return true;
}

// What this run put on disk, so that a failure can take exactly that back.
struct Made {
  explicit Made(const std::string& dir)
      : files([dir](const char* member) { return dir + "/" + RelativeTarget(member); }) {}

  std::vector<std::string> folders;  // in the order made
  TargetFiles files;                 // the member storages' files

  // Makes the folder `path` and its missing parents, recording each one
  // made; false on failure.
  bool Folders(const std::string& path) {
    return ZRMakeFolders((path + "/").c_str(), &Made::Record, this) == 0;
  }
  static void Record(const char* folder, void* made) {
    static_cast<Made*>(made)->folders.push_back(folder);
  }

  // Removes every file and folder made, newest first; the paths that
  // could not be removed are returned.
  std::vector<std::string> Undo() {
    std::vector<std::string> left = files.RemoveCreated();
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
      if (platform::RemoveDir(folder->c_str()) != 0) left.push_back(*folder);
    }
    return left;
  }
};

// DIR and its missing parents, then every folder the members need.
bool MakeFolders(const std::string& dir, const Plan& plan, Made* made, std::string* error) {
  if (!made->Folders(dir)) {
    *error = "cannot create the folder " + dir;
    return false;
  }
  for (const auto& folder : plan.folders) {
    std::string path = dir + "/" + folder.first;
    if (!made->Folders(path)) {
      *error = "cannot create the folder " + path;
      return false;
    }
  }
  return true;
}

// After a failure: what was made is removed; says so, or what stayed.
void UndoAndReport(Made* made, const std::string& failure) {
  std::vector<std::string> left = made->Undo();
  if (left.empty()) {
    PrintError(failure + "; nothing was extracted");
    return;
  }
  std::string list;
  for (const std::string& path : left) list += (list.empty() ? "" : ", ") + path;
  PrintError(failure + "; what was extracted is removed, except " + list);
}

// DIR without closing separators.
std::string WithoutClosingSeparators(std::string dir) {
  while (dir.size() > 1 && IsSeparator(dir.back())) dir.pop_back();
  return dir;
}

// Extracts into DIR, with the list's entries read through `made`'s target
// storages: plans and checks every target first, makes the folders, then
// lets the library write the files.
int Extract(const std::string& name, ZRZipArchive& archive, ZREntryList& list,
            const std::string& dir, Made* made) {
  platform::FileInfo dirInfo;
  if (platform::Stat(dir.c_str(), &dirInfo) == 0 && !dirInfo.directory) {
    PrintError(dir + " is a file; give the folder to extract into");
    return kExitUsage;
  }
  Plan plan;
  std::string error;
  if (!MakePlan(dir, list, &plan, &error)) {
    PrintError(name + ": " + error + "; nothing was extracted");
    return kExitFailure;
  }
  if (!plan.folders.empty() || !plan.files.empty()) {
    if (!MakeFolders(dir, plan, made, &error)) {
      UndoAndReport(made, name + ": " + error);
      return kExitFailure;
    }
  }
  if (archive.Extract(list) < 0) {
    UndoAndReport(made, LibraryError(name, archive.status));
    return kExitFailure;
  }
  return kExitOk;
}

enum class UnzipMode { kList, kTest, kExtract };

// The command line; -1 to go on, else the exit code to end with.
int ReadUnzipArgs(int argc, char** argv, std::string* archive, UnzipMode* mode,
                  std::string* dir) {
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv, 2, kUnzipOptions, &args, &error)) {
    PrintError(error + "; run vsfx unzip --help");
    return kExitUsage;
  }
  if (args.Has("help")) {
    std::fputs(kUnzipHelp, stdout);
    return kExitOk;
  }
  if (args.positionals.size() != 1) {
    PrintError("give one ZIP archive; run vsfx unzip --help");
    return kExitUsage;
  }
  if (args.Has("list") + args.Has("test") + args.Has("dir") > 1) {
    PrintError("give one of -l, -t and -d DIR");
    return kExitUsage;
  }
  *archive = args.positionals[0];
  *mode = args.Has("list") ? UnzipMode::kList
          : args.Has("test") ? UnzipMode::kTest
                             : UnzipMode::kExtract;
  *dir = args.Has("dir") ? args.Get("dir") : ".";
  return -1;
}

int CountMembers(ZREntryList& list) {
  int members = 0;
  for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry()) ++members;
  return members;
}

}  // namespace

int RunUnzip(int argc, char** argv) {
  std::string name, dir;
  UnzipMode mode = UnzipMode::kExtract;
  int exit = ReadUnzipArgs(argc, argv, &name, &mode, &dir);
  if (exit >= 0) return exit;
  dir = WithoutClosingSeparators(dir);

  // The member storages decide where members go: each to a sink when
  // testing, each to its target below DIR when extracting.
  Made made(dir);
  ZRZipArchive archive(name.c_str());
  ZREntryList list(nullptr, mode == UnzipMode::kTest
                                ? ZRZipArchive::DefaultToolkit(SinkStorage())
                            : mode == UnzipMode::kExtract
                                ? ZRZipArchive::DefaultToolkit(TargetStorage("", &made.files))
                                : ZRZipArchive::DefaultToolkit());
  if (archive.ReadDirectory(list) < 0) {
    PrintError(LibraryError(name, archive.status));
    return kExitFailure;
  }
  if (mode == UnzipMode::kList) return List(name, list);
  if (!CheckMembers(name, list, mode == UnzipMode::kExtract)) return kExitFailure;

  if (mode == UnzipMode::kExtract) {
    exit = Extract(name, archive, list, dir, &made);
    if (exit != kExitOk) return exit;
  } else if (archive.Extract(list) < 0) {
    PrintError(LibraryError(name, archive.status));
    return kExitFailure;
  }
  std::printf("vsfx: %s: %d members %s\n", name.c_str(), CountMembers(list),
              mode == UnzipMode::kTest ? "tested, no errors" : "extracted");
  return kExitOk;
}

}  // namespace builder

// vsfx unzip ARCHIVE [-d DIR] [-l] [-t]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/engines/engine.h"
#include "archive/zip/entry.h"
#include "archive/zip/safe_name.h"
#include "archive/zip/zip_archive.h"
#include "builder/cli.h"
#include "builder/commands.h"
#include "builder/storages.h"
#include "platform/platform.h"

namespace builder {

namespace {

const char kUnzipHelp[] =
    "usage: vsfx unzip ARCHIVE [-d DIR] [-l] [-t]\n"
    "\n"
    "Extracts every member of a ZIP archive into DIR (default: the current\n"
    "folder), or with -l lists them, or with -t tests them (decodes each and\n"
    "checks its CRC-32, writing nothing). Stored and deflated members are\n"
    "read. Nothing is written when a member's name would leave DIR (a drive,\n"
    "a leading separator, a \"..\" part), when a member cannot be decoded, or\n"
    "when a file to write exists already.\n"
    "Exit status: 0 success, 1 the archive is damaged or a write failed, 2 bad\n"
    "command line.\n";

const std::vector<OptionRule> kUnzipOptions = {
    {"dir", 'd', true}, {"list", 'l', false}, {"test", 't', false}, {"help", 'h', false}};

std::string LibraryError(const std::string& archive, const ZRStatus& status) {
  return archive + ": error " + std::to_string(status.code) + ": " + status.ErrorText();
}

bool IsFolderName(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Creates every folder of `path` (separators '/'); false on failure.
bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string folder = path.substr(0, i);
    platform::FileInfo info;
    if (platform::Stat(folder.c_str(), &info) == 0 && info.directory) continue;
    if (platform::MakeDir(folder.c_str()) != 0) return false;
  }
  return true;
}

int List(const std::string& name, ZRZipArchive& archive, ZREntryList& list) {
  std::printf("%10s %10s %-7s %-10s %-8s %-8s %s\n", "size", "compressed", "method", "date",
              "time", "crc-32", "name");
  int64_t size = 0, packed = 0;
  int count = 0;
  for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry()) {
    const ZRDateTime& t = e->storage->timeDate;
    const char* method = e->decompressor == nullptr
                             ? "?"
                             : (e->decompressor->typeCode == ZR_ENGINE_DEFLATE ? "deflate"
                                                                               : "stored");
    std::printf("%10d %10d %-7s %04d-%02d-%02d %02d:%02d:%02d %08lx %s\n",
                static_cast<int>(e->storage->size), static_cast<int>(e->compressedSize), method,
                t.year, t.month, t.day, t.hour, t.minute, t.second,
                static_cast<unsigned long>(~e->crc), e->storage->name.Get());
    size += e->storage->size;
    packed += e->compressedSize;
    ++count;
  }
  std::printf("%10s %10s %d members in %s\n", std::to_string(size).c_str(),
              std::to_string(packed).c_str(), count, name.c_str());
  (void)archive;
  return kExitOk;
}

}  // namespace

int RunUnzip(int argc, char** argv) {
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
  const std::string& name = args.positionals[0];
  const bool test = args.Has("test");
  const bool extract = !test && !args.Has("list");

  ZRZipArchive archive(name.c_str());
  ZREntryList list(nullptr, test ? ReaderToolkit(SinkStorage()) : ZRZipArchive::DefaultToolkit());
  if (archive.ReadDirectory(list) < 0) {
    PrintError(LibraryError(name, archive.status));
    return kExitFailure;
  }
  if (args.Has("list")) return List(name, archive, list);

  int members = 0;
  for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry()) {
    ++members;
    const char* member = e->storage->name.Get();
    if (!ZRIsSafeMemberName(member)) {
      PrintError(name + ": member \"" + member +
                 "\" would land outside the target folder; nothing was extracted");
      return kExitFailure;
    }
    if (IsFolderName(member)) {
      // The extraction loop would make folders below the current folder:
      // extracting makes them below DIR instead, testing not at all.
      e->mark = 0;
      continue;
    }
    if (e->decompressor == nullptr) {
      // With this member alone marked, the library refuses it with its own
      // code and text before it creates anything.
      for (ZREntry* other = list.GetFirstEntry(); other != nullptr; other = other->GetNextEntry()) {
        other->mark = other == e ? 1 : 0;
      }
      archive.Extract(list);
      PrintError(LibraryError(name, archive.status) + " (member \"" + member +
                 "\"); nothing was extracted");
      return kExitFailure;
    }
  }

  std::string dir = args.Has("dir") ? args.Get("dir") : std::string(".");
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  std::vector<std::string> targets;
  if (extract) {
    for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry()) {
      std::string member = e->storage->name.Get();
      for (char& c : member) {
        if (c == '\\') c = '/';
      }
      std::string target = dir + "/" + member;
      platform::EntryInfo existing;
      if (!IsFolderName(member) && platform::StatEntry(target.c_str(), &existing) == 0) {
        PrintError(target + " exists already; nothing was extracted");
        return kExitFailure;
      }
      targets.push_back(target);
    }
    size_t i = 0;
    for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry(), ++i) {
      if (IsFolderName(e->storage->name.Get())) {
        if (!MakeFolders(targets[i].substr(0, targets[i].size() - 1))) {
          PrintError("cannot create the folder " + targets[i]);
          return kExitFailure;
        }
        continue;
      }
      TargetStorage* target = new TargetStorage(e->storage->name.Get(), targets[i]);
      target->size = e->storage->size;
      target->timeDate = e->storage->timeDate;
      target->attributes.SetPacked(e->storage->attributes.Packed());
      delete e->storage;
      e->storage = target;
    }
  }
  int result = archive.Extract(list);
  if (result < 0) {
    if (extract) {
      // A member that failed holds no true copy; do not leave it behind.
      // Only a file this run created carries its target path as its name.
      size_t i = 0;
      for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry(), ++i) {
        if (e->mark != 0 && e->storage->status.code < 0 && targets[i] == e->storage->name.Get()) {
          platform::SetAttributes(targets[i].c_str(), 0);
          platform::Unlink(targets[i].c_str());
        }
      }
    }
    PrintError(LibraryError(name, archive.status));
    return kExitFailure;
  }
  std::printf("vsfx: %s: %d members %s\n", name.c_str(), members,
              test ? "tested, no errors" : "extracted");
  return kExitOk;
}

}  // namespace builder

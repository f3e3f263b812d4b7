// libFuzzer target: an arbitrary file as a ZIP archive, through
// ZRZipArchive::ReadDirectory and Extract, extracted into a scratch folder.
//
// Layout of the scratch area, made once per process in VSFX_FUZZ_SCRATCH (else
// the temporary folder):
//
//   vsfx-fuzz-PID/      nothing but "root"
//     root/
//       archive.zip     the input, rewritten for every run
//       cage/           nothing but "out"
//         out/          the extraction folder, fresh for every run
//
// After every input the fuzzer checks that nothing escaped: "out" holds only
// the members with safe names and their folders, "cage" only "out", "root"
// only "archive.zip" and "cage", "vsfx-fuzz-PID" only "root", and the
// fuzzer's own working folder the names it held at start. Any other file
// aborts the run, so that libFuzzer records the input as a crash.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "archive/storage/storage.h"
#include "archive/zip/entry.h"
#include "archive/zip/monitor.h"
#include "archive/zip/safe_name.h"
#include "archive/zip/zip_archive.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  std::string base, root, archive, cage, out, home;
  std::set<std::string> homeNames;
};

[[noreturn]] void Die(const char* what, const std::string& detail) {
  std::fprintf(stderr, "zip_fuzzer: %s: %s\n", what, detail.c_str());
  std::abort();
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) Die("cannot list", folder);
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

// A path as its components: '/' and '\' both separate, empty and "."
// components drop out. POSIX keeps '\' inside a file name, the library's
// folder maker splits at it; either way the components are the same.
std::string Normal(const std::string& path) {
  std::string result, part;
  auto flush = [&] {
    if (!part.empty() && part != ".") result += (result.empty() ? "" : "/") + part;
    part.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') {
      flush();
    } else {
      part.push_back(c);
    }
  }
  flush();
  return result;
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Read-only members and folders must be made writable to go.
  for (auto it = fs::recursive_directory_iterator(path, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
  if (fs::exists(path)) Die("cannot remove", path);
}

Scratch& Setup() {
  static Scratch* scratch = [] {
    Scratch* s = new Scratch;
    const char* folder = std::getenv("VSFX_FUZZ_SCRATCH");
    fs::path where =
        folder != nullptr && *folder != '\0' ? fs::path(folder) : fs::temp_directory_path();
    s->base = fs::absolute(where).string() + "/vsfx-fuzz-" + std::to_string(getpid());
    s->root = s->base + "/root";
    s->archive = s->root + "/archive.zip";
    s->cage = s->root + "/cage";
    s->out = s->cage + "/out";
    s->home = fs::current_path().string();
    RemoveTree(s->base);
    std::error_code ec;
    fs::create_directories(s->cage, ec);
    if (ec) Die("cannot create", s->cage);
    s->homeNames = Names(s->home);
    std::atexit([] { RemoveTree(Setup().base); });
    return s;
  }();
  return *scratch;
}

// Every name in "out", relative and '/'-joined.
void Walk(const std::string& folder, const std::string& prefix, std::set<std::string>* found) {
  for (const std::string& name : Names(folder)) {
    std::string relative = prefix.empty() ? name : prefix + "/" + name;
    found->insert(relative);
    struct stat st;
    if (lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      Walk(folder + "/" + name, relative, found);
    }
  }
}

void CheckContainment(const Scratch& s, ZREntryList& list) {
  // "" is the extraction folder itself, which a prefix such as ".\" of a
  // longer folder member names on POSIX too.
  std::set<std::string> allowed = {""};
  for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry()) {
    const char* name = e->storage->name.Get();
    if (!ZRIsSafeMemberName(name)) continue;
    // A name of dots and separators alone ("./", ".\\") names the
    // extraction folder itself; POSIX keeps '\' in a name, so such a
    // folder member shows up as a folder of that literal name.
    std::string path = Normal(name);
    allowed.insert(path);
    while (!path.empty()) {
      allowed.insert(path);
      size_t cut = path.rfind('/');
      path = cut == std::string::npos ? "" : path.substr(0, cut);
    }
  }
  std::set<std::string> found;
  Walk(s.out, "", &found);
  for (const std::string& f : found) {
    if (allowed.count(Normal(f)) == 0) Die("unexpected file in the extraction folder", f);
  }
  if (Names(s.cage) != std::set<std::string>{"out"}) {
    Die("file beside the extraction folder", s.cage);
  }
  if (Names(s.root) != std::set<std::string>{"archive.zip", "cage"}) {
    Die("file in the scratch root", s.root);
  }
  if (Names(s.base) != std::set<std::string>{"root"}) Die("file beside the scratch root", s.base);
  if (Names(s.home) != s.homeNames) Die("file written into the working folder", s.home);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& s = Setup();
  FILE* f = std::fopen(s.archive.c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    Die("cannot write", s.archive);
  }
  if (mkdir(s.out.c_str(), 0777) != 0) Die("cannot create", s.out);
  if (chdir(s.out.c_str()) != 0) Die("cannot enter", s.out);
  {
    // Both monitor modes: the job mode sums compressed sizes.
    ZRMonitor monitor(size % 2 == 0 ? ZR_MONITOR_OBJECT : ZR_MONITOR_JOB);
    ZREntryList list(&monitor, ZRZipArchive::DefaultToolkit());
    ZRZipArchive archive(s.archive.c_str());
    int read = archive.ReadDirectory(list);
    int extracted = archive.Extract(list);
    if (read < 0 && extracted != read) Die("Extract ignored the failed directory", "");
    if (chdir(s.home.c_str()) != 0) Die("cannot return to", s.home);
    CheckContainment(s, list);
  }
  RemoveTree(s.out);
  return 0;
}

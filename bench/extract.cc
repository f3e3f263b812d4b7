// vsfx-extract ARCHIVE FOLDER: extracts every member of a ZIP archive into
// FOLDER (created if missing) through ZRZipArchive::ReadDirectory and
// ZRArchive::Extract, exactly as the stub does, and nothing else: the
// program the benchmark times and the heap profiler watches.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "archive/zip/entry.h"
#include "archive/zip/zip_archive.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vsfx-extract ARCHIVE FOLDER\n");
    return 2;
  }
  char archivePath[PATH_MAX];
  if (realpath(argv[1], archivePath) == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  mkdir(argv[2], 0777);
  if (chdir(argv[2]) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  int result;
  {
    ZREntryList list(nullptr, ZRZipArchive::DefaultToolkit());
    ZRZipArchive archive(archivePath);
    archive.ReadDirectory(list);
    result = archive.Extract(list);
    if (result < 0) {
      std::fprintf(stderr, "vsfx-extract: %d: %s\n", result, archive.status.ErrorText());
    }
  }
  return result < 0 ? 1 : 0;
}

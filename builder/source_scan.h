// The walk over a source folder: every regular file below it, in a sorted
// order that does not depend on the file system.
#ifndef VSFX_BUILDER_SOURCE_SCAN_H_
#define VSFX_BUILDER_SOURCE_SCAN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "builder/exclude.h"

namespace builder {

struct SourceFile {
  std::string path;      // as platform calls take it
  std::string relative;  // UTF-8, components separated by '/'
  int64_t size = 0;
  int64_t modified = 0;  // seconds since 1970 UTC
  uint16_t attributes = 0;  // ZRFileAttributes flags: read-only, hidden, system
};

struct SourceTree {
  std::vector<SourceFile> files;       // sorted by `relative`, byte order
  std::vector<std::string> emptyFolders;  // UTF-8, topmost ones only
  std::vector<std::string> skipped;       // neither file nor folder (devices, pipes)
  size_t excluded = 0;  // files and folders left out by the exclude patterns
};

// Walks `root`. A symbolic link stands for what it points to: a linked file
// is packaged with the link's name, a linked folder is walked, a link to
// anything else (a FIFO, a device) is skipped as that thing would be; a
// dangling link, a link that leads back into its own ancestors (a loop) and
// a folder reached a second time under another name (links to one folder
// from two places) fail.
// What `excludes` leaves out is never opened, followed or walked (an
// excluded link may dangle), and a folder whose entries are all excluded
// is not reported empty. Returns false with a one-line reason in *error.
bool ScanSource(const std::string& root, const ExcludeList& excludes, SourceTree* tree,
                std::string* error);

}  // namespace builder

#endif  // VSFX_BUILDER_SOURCE_SCAN_H_

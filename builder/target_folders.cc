/*
 * Walks the folder components of one extraction name below `dir` and refuses any that exists as a
 * link or a non-folder, remembering each folder checked so that a name sharing folders checks each
 * only once.
 */
#include "builder/target_folders.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace builder {

bool CheckFoldersOnTheWay(const std::string& dir, const std::string& relative,
                          std::set<std::string>* checked, std::string* error) {
  // Each '/' ends one folder: for "a/b/c.txt" it checks dir/a, then dir/a/b; for "a/b/" it also
  // checks dir/a/b.
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    std::string folder = dir + "/" + relative.substr(0, slash);
    if (!checked->insert(folder).second) continue;
    platform::EntryInfo info;
    if (platform::StatEntry(folder.c_str(), &info) != 0) {
      if (platform::LastError() == ENOENT) return true;  // made by the extraction, as is below it
      *error = "cannot look at " + folder + ": " + std::strerror(platform::LastError());
      return false;
    }
    // StatEntry reports the link itself, not its target.
    if (info.kind == platform::kEntryLink) {
      *error = folder + " is a link, which could lead outside " + dir +
               "; extract into an empty folder";
      return false;
    }
    if (info.kind != platform::kEntryFolder) {
      *error = folder + " is in the way of a folder the extraction needs; extract into an empty "
               "folder";
      return false;
    }
  }
  return true;
}

}  // namespace builder

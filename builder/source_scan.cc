#include "builder/source_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "archive/storage/date_time.h"
#include "builder/names.h"
#include "platform/platform.h"

namespace builder {

namespace {

void Collect(void* context, const char* name) {
  static_cast<std::vector<std::string>*>(context)->push_back(name);
}

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a + "/" + b;
}

class Walker {
 public:
  Walker(const ExcludeList& excludes, SourceTree* tree, std::string* error)
      : excludes_(excludes), tree_(tree), error_(error) {}

  // Records `path`, a folder, as walked; false with the reason when it has
  // been reached before, under another name.
  bool FirstVisit(const std::string& path) {
    platform::FileId id;
    if (platform::GetFileId(path.c_str(), &id) != 0) {
      *error_ = "cannot examine " + path + ": " + std::strerror(platform::LastError());
      return false;
    }
    auto inserted = visited_.emplace(id, path);
    if (inserted.second) return true;
    const std::string& first = inserted.first->second;
    if (std::find(ancestors_.begin(), ancestors_.end(), first) != ancestors_.end()) {
      *error_ = "the symbolic link " + path + " leads back to " + first + " (a loop); remove it";
    } else {
      *error_ = "the folder " + first + " is reached again as " + path +
                " (through a symbolic link); a package holds it once: remove the link "
                "or exclude one of the two";
    }
    return false;
  }

  // Adds the files below `path`; returns the number found, or -1.
  long Walk(const std::string& path, const std::string& relative) {
    std::vector<std::string> names;
    if (platform::ListFolder(path.c_str(), Collect, &names) != 0) {
      *error_ = "cannot read the folder " + path + ": " + std::strerror(platform::LastError());
      return -1;
    }
    std::sort(names.begin(), names.end());
    ancestors_.push_back(path);
    size_t emptyMark = tree_->emptyFolders.size();
    long found = 0;
    size_t excludedBefore = tree_->excluded;
    for (const std::string& native : names) {
      std::string name;
      if (!NativeToUtf8(native, &name)) {
        *error_ = "the name of " + Join(path, native) +
                  " is not valid text in this system's encoding; rename it";
        return -1;
      }
      std::string childPath = path + "/" + native;
      std::string childRelative = Join(relative, name);
      platform::EntryInfo entry;
      if (platform::StatEntry(childPath.c_str(), &entry) != 0) {
        *error_ = "cannot examine " + childPath + ": " + std::strerror(platform::LastError());
        return -1;
      }
      if (IsExcluded(childRelative, entry.kind == platform::kEntryFolder)) continue;
      const bool linked = entry.kind == platform::kEntryLink;
      if (linked) {
        platform::FileInfo target;
        if (platform::Stat(childPath.c_str(), &target) != 0) {
          *error_ = "the symbolic link " + childPath +
                    " points to nothing; remove it or fix its target";
          return -1;
        }
        entry.kind = target.directory ? platform::kEntryFolder
                     : target.regular ? platform::kEntryFile
                                      : platform::kEntryOther;
        entry.size = target.size;
        entry.modified = target.modified;
      }
      if (entry.kind == platform::kEntryFolder) {
        if (linked && IsExcluded(childRelative, true)) continue;
        if (!FirstVisit(childPath)) return -1;
        long below = Walk(childPath, childRelative);
        if (below < 0) return -1;
        found += below;
      } else if (entry.kind == platform::kEntryFile) {
        SourceFile file;
        file.path = childPath;
        file.relative = childRelative;
        file.size = entry.size;
        file.modified = entry.modified;
        unsigned bits = 0;
        if (platform::GetAttributes(childPath.c_str(), &bits) == 0) {
          // The archive bit changes with every write; it would make the
          // output depend on the file's history.
          if (bits & platform::kAttrReadOnly) file.attributes |= 1u << ZR_ATTR_READ_ONLY;
          if (bits & platform::kAttrHidden) file.attributes |= 1u << ZR_ATTR_HIDDEN;
          if (bits & platform::kAttrSystem) file.attributes |= 1u << ZR_ATTR_SYSTEM;
        }
        tree_->files.push_back(file);
        ++found;
      } else {
        tree_->skipped.push_back(childRelative);
      }
    }
    ancestors_.pop_back();
    if (found == 0 && !relative.empty() && tree_->excluded == excludedBefore) {
      tree_->emptyFolders.resize(emptyMark);
      tree_->emptyFolders.push_back(relative);
    }
    return found;
  }

 private:
  // Counts what is left out. A link is asked about as a file here, and
  // again as a folder once it is known to lead to one.
  bool IsExcluded(const std::string& relative, bool folder) {
    if (!excludes_.Excludes(relative, folder)) return false;
    ++tree_->excluded;
    return true;
  }

  const ExcludeList& excludes_;
  SourceTree* tree_;
  std::string* error_;
  std::vector<std::string> ancestors_;
  // Every folder walked, by identity, with the name it was first reached by.
  std::map<platform::FileId, std::string> visited_;
};

}  // namespace

bool ScanSource(const std::string& root, const ExcludeList& excludes, SourceTree* tree,
                std::string* error) {
  platform::FileInfo info;
  if (platform::Stat(root.c_str(), &info) != 0 || !info.directory) {
    *error = "the source folder " + root + " does not exist or is not a folder";
    return false;
  }
  Walker walker(excludes, tree, error);
  if (!walker.FirstVisit(root) || walker.Walk(root, "") < 0) return false;
  std::sort(tree->files.begin(), tree->files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
  return true;
}

}  // namespace builder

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
    if (!ListSorted(path, &names)) return -1;
    ancestors_.push_back(path);
    const size_t emptyMark = tree_->emptyFolders.size();
    const size_t excludedBefore = tree_->excluded;
    long found = 0;
    for (const std::string& native : names) {
      Child child;
      Verdict verdict = Examine(path, relative, native, &child);
      if (verdict == kFail) return -1;
      if (verdict == kLeaveOut) continue;
      if (child.entry.kind == platform::kEntryFolder) {
        if (!FirstVisit(child.path)) return -1;
        long below = Walk(child.path, child.relative);
        if (below < 0) return -1;
        found += below;
      } else if (child.entry.kind == platform::kEntryFile) {
        AddFile(child);
        ++found;
      } else {
        tree_->skipped.push_back(child.relative);
      }
    }
    ancestors_.pop_back();
    // Only the topmost empty folder is named: the ones below it go.
    if (found == 0 && !relative.empty() && tree_->excluded == excludedBefore) {
      tree_->emptyFolders.resize(emptyMark);
      tree_->emptyFolders.push_back(relative);
    }
    return found;
  }

 private:
  // One entry of a folder as the walk takes it: a link stands for what it
  // points to.
  struct Child {
    std::string path;      // as platform calls take it
    std::string relative;  // UTF-8
    platform::EntryInfo entry;
  };
  enum Verdict { kTake, kLeaveOut, kFail };

  // The names in the folder `path`, sorted; false with the reason.
  bool ListSorted(const std::string& path, std::vector<std::string>* names) {
    if (platform::ListFolder(path.c_str(), Collect, names) != 0) {
      *error_ = "cannot read the folder " + path + ": " + std::strerror(platform::LastError());
      return false;
    }
    std::sort(names->begin(), names->end());
    return true;
  }

  // What the entry `native` of the folder `path` is, and whether the walk
  // takes it: an excluded one is left out before it is followed.
  Verdict Examine(const std::string& path, const std::string& relative,
                  const std::string& native, Child* child) {
    std::string name;
    if (!NativeToUtf8(native, &name)) {
      *error_ = "the name of " + Join(path, native) +
                " is not valid text in this system's encoding; rename it";
      return kFail;
    }
    child->path = path + "/" + native;
    child->relative = Join(relative, name);
    if (platform::StatEntry(child->path.c_str(), &child->entry) != 0) {
      *error_ = "cannot examine " + child->path + ": " + std::strerror(platform::LastError());
      return kFail;
    }
    if (IsExcluded(child->relative, child->entry.kind == platform::kEntryFolder)) {
      return kLeaveOut;
    }
    if (child->entry.kind != platform::kEntryLink) return kTake;
    if (!FollowLink(child)) return kFail;
    if (child->entry.kind == platform::kEntryFolder && IsExcluded(child->relative, true)) {
      return kLeaveOut;
    }
    return kTake;
  }

  // Puts what the link `child` points to in its place; false when it
  // points to nothing.
  bool FollowLink(Child* child) {
    platform::FileInfo target;
    if (platform::Stat(child->path.c_str(), &target) != 0) {
      *error_ = "the symbolic link " + child->path +
                " points to nothing; remove it or fix its target";
      return false;
    }
    child->entry.kind = target.directory ? platform::kEntryFolder
                        : target.regular ? platform::kEntryFile
                                         : platform::kEntryOther;
    child->entry.size = target.size;
    child->entry.modified = target.modified;
    return true;
  }

  void AddFile(const Child& child) {
    SourceFile file;
    file.path = child.path;
    file.relative = child.relative;
    file.size = child.entry.size;
    file.modified = child.entry.modified;
    unsigned bits = 0;
    if (platform::GetAttributes(child.path.c_str(), &bits) == 0) {
      // The archive bit changes with every write; it would make the
      // output depend on the file's history.
      if (bits & platform::kAttrReadOnly) file.attributes |= 1u << ZR_ATTR_READ_ONLY;
      if (bits & platform::kAttrHidden) file.attributes |= 1u << ZR_ATTR_HIDDEN;
      if (bits & platform::kAttrSystem) file.attributes |= 1u << ZR_ATTR_SYSTEM;
    }
    tree_->files.push_back(file);
  }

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

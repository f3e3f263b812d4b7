// The source files that Windows would take for one: the package's clash
// rule (package::FindClashes over the paths below the prefix, letters
// folded as package::FoldCodePoint folds them), with every clash named,
// where the installer stops at the first.
#ifndef VSFX_BUILDER_CASE_CLASHES_H_
#define VSFX_BUILDER_CASE_CLASHES_H_

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "package/package_rules.h"

namespace builder {

class CaseClashes {
 public:
  // Registers a file by its UTF-8 path ('/' between components, none of
  // which holds a backslash), in the order the files are planned.
  void Add(const std::string& relative);

  // Finds the clashes among the files added; then:
  void Find();
  // The earliest file that the `n`th file added (from 0) is one with, or
  // null when it is the first of its name.
  const std::string* SameAs(size_t n) const;
  const std::string& Name(size_t n) const { return files_[n]; }
  // Each file whose path another file needs as a folder, with the folder
  // as the earliest file spells it: one pair per folder, ordered by the
  // folded path. Files that are one with an earlier file take no part.
  std::vector<std::pair<std::string, std::string>> FilesWhereFoldersAre() const;

 private:
  struct FolderClash {
    size_t file, needer;
    int32_t length;  // of the folder, in code points
  };
  // The path as code points with '\' between components, as stored.
  std::u32string StoredPoints(size_t n) const;
  static bool SameFolded(void* context, const package::ClashKey& a, const package::ClashKey& b);
  static bool Found(void* context, const package::ClashKey& file, const package::ClashKey& other);
  std::string FolderOf(size_t n, int32_t length) const;

  std::vector<std::string> files_;  // kept as given; code points only when compared
  std::vector<package::ClashKey> keys_;
  std::map<size_t, size_t> sameAs_;  // a later file -> the earliest of its name
  std::vector<FolderClash> folderClashes_;
};

}  // namespace builder

#endif  // VSFX_BUILDER_CASE_CLASHES_H_

/*
 * Finds which planned files Windows would treat as the same name, and which files sit where
 * another file needs a folder. Add turns each path into code points with backslashes and appends
 * its clash keys from package::MakeClashKeys. Find hands all keys to package::FindClashes.
 * SameFolded rereads both names to confirm a hash match, and Found records the result. Add every
 * file first, then call Find once, then query SameAs and FilesWhereFoldersAre, which read the maps
 * Found filled.
 */
#include "builder/case_clashes.h"

#include <algorithm>

#include "builder/names.h"

namespace builder {

std::u32string CaseClashes::StoredPoints(size_t n) const {
  std::u32string points = CodePoints(files_[n]);
  for (char32_t& c : points) {
    if (c == '/') c = '\\';
  }
  return points;
}

void CaseClashes::Add(const std::string& relative) {
  files_.push_back(relative);
  const std::u32string points = StoredPoints(files_.size() - 1);
  // Room for up to points.size() + 1 keys; only the `n` that MakeClashKeys reports written are
  // kept, tagged with this file's index as their record.
  std::vector<package::ClashKey> keys(points.size() + 1);
  int n = package::MakeClashKeys(reinterpret_cast<const uint32_t*>(points.data()),
                                 static_cast<int>(points.size()),
                                 static_cast<int64_t>(files_.size() - 1), keys.data(),
                                 static_cast<int>(keys.size()));
  keys_.insert(keys_.end(), keys.begin(), keys.begin() + n);
}

// Asked only for keys of equal hashes: the names are read again then.
bool CaseClashes::SameFolded(void* context, const package::ClashKey& a,
                             const package::ClashKey& b) {
  const CaseClashes* self = static_cast<const CaseClashes*>(context);
  const std::u32string x = self->StoredPoints(static_cast<size_t>(a.record));
  const std::u32string y = self->StoredPoints(static_cast<size_t>(b.record));
  // Each key covers the first `length` code points of its record, so both paths must be at least
  // that long before those prefixes are compared folded.
  return static_cast<int>(x.size()) >= a.length && static_cast<int>(y.size()) >= b.length &&
         package::FoldedEqual(reinterpret_cast<const uint32_t*>(x.data()),
                              reinterpret_cast<const uint32_t*>(y.data()), a.length);
}

bool CaseClashes::Found(void* context, const package::ClashKey& file,
                        const package::ClashKey& other) {
  CaseClashes* self = static_cast<CaseClashes*>(context);
  size_t a = static_cast<size_t>(file.record), b = static_cast<size_t>(other.record);
  if (other.isFile) {
    // The later index always maps to the smallest earlier one seen. If files 2, 5 and 7 share a
    // name, 5 → 2 and 7 → 2, whichever pair is reported first.
    size_t later = std::max(a, b), earlier = std::min(a, b);
    auto known = self->sameAs_.find(later);
    if (known == self->sameAs_.end() || earlier < known->second) self->sameAs_[later] = earlier;
  } else {
    // Here `a` is the file and `b` the file whose first `other.length` code points, a folder, fold
    // equal to it.
    self->folderClashes_.push_back({a, b, other.length});
  }
  return true;
}

void CaseClashes::Find() {
  package::FindClashes(keys_.data(), static_cast<int>(keys_.size()), SameFolded, this, Found,
                       this);
}

const std::string* CaseClashes::SameAs(size_t n) const {
  auto known = sameAs_.find(n);
  return known == sameAs_.end() ? nullptr : &files_[known->second];
}

std::string CaseClashes::FolderOf(size_t n, int32_t length) const {
  // The folder ends at a separator: the one after as many as lie before it.
  const std::u32string points = StoredPoints(n);
  // `length` counts code points but files_ holds UTF-8 bytes, so the folder's end is found by
  // counting separators. For "A/b/c.txt" and length 3 ("A\b"), one separator lies before, so the
  // second '/' (byte 3) ends it: "A/b".
  size_t separators =
      static_cast<size_t>(std::count(points.begin(), points.begin() + length, U'\\'));
  size_t end = files_[n].find('/');
  for (size_t i = 0; i < separators; ++i) end = files_[n].find('/', end + 1);
  return files_[n].substr(0, end);
}

std::vector<std::pair<std::string, std::string>> CaseClashes::FilesWhereFoldersAre() const {
  // By the folded path: the file and the earliest file that needs it as
  // a folder.
  std::map<std::string, FolderClash> byPath;
  for (const FolderClash& clash : folderClashes_) {
    // A file that duplicates an earlier one is already reported by SameAs, so it is left out on
    // either side.
    if (sameAs_.count(clash.file) != 0 || sameAs_.count(clash.needer) != 0) continue;
    // One entry per folded path; a later clash replaces it only when its needer was added earlier.
    auto inserted = byPath.emplace(CaseFoldKey(files_[clash.file]), clash);
    if (!inserted.second && clash.needer < inserted.first->second.needer) {
      inserted.first->second = clash;
    }
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& entry : byPath) {
    const FolderClash& clash = entry.second;
    pairs.emplace_back(files_[clash.file], FolderOf(clash.needer, clash.length));
  }
  return pairs;
}

}  // namespace builder

#include "builder/case_clashes.h"

#include <algorithm>

#include "builder/names.h"

namespace builder {

void CaseClashes::Add(const std::string& relative) {
  File file;
  file.relative = relative;
  file.points = CodePoints(relative);
  for (char32_t& c : file.points) {
    if (c == '/') c = '\\';
  }
  std::vector<package::ClashKey> keys(file.points.size() + 1);
  int n = package::MakeClashKeys(reinterpret_cast<const uint32_t*>(file.points.data()),
                                 static_cast<int>(file.points.size()),
                                 static_cast<int64_t>(files_.size()), keys.data(),
                                 static_cast<int>(keys.size()));
  keys_.insert(keys_.end(), keys.begin(), keys.begin() + n);
  files_.push_back(file);
}

bool CaseClashes::SameFolded(void* context, const package::ClashKey& a,
                             const package::ClashKey& b) {
  const CaseClashes* self = static_cast<const CaseClashes*>(context);
  const std::u32string& x = self->files_[static_cast<size_t>(a.record)].points;
  const std::u32string& y = self->files_[static_cast<size_t>(b.record)].points;
  return static_cast<int>(x.size()) >= a.length && static_cast<int>(y.size()) >= b.length &&
         package::FoldedEqual(reinterpret_cast<const uint32_t*>(x.data()),
                              reinterpret_cast<const uint32_t*>(y.data()), a.length);
}

bool CaseClashes::Found(void* context, const package::ClashKey& file,
                        const package::ClashKey& other) {
  CaseClashes* self = static_cast<CaseClashes*>(context);
  size_t a = static_cast<size_t>(file.record), b = static_cast<size_t>(other.record);
  if (other.isFile) {
    size_t later = std::max(a, b), earlier = std::min(a, b);
    auto known = self->sameAs_.find(later);
    if (known == self->sameAs_.end() || earlier < known->second) self->sameAs_[later] = earlier;
  } else {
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
  return known == sameAs_.end() ? nullptr : &files_[known->second].relative;
}

std::string CaseClashes::FolderOf(size_t n, int32_t length) const {
  // The folder ends at a separator: the one after as many as lie before it.
  const File& file = files_[n];
  size_t separators = static_cast<size_t>(
      std::count(file.points.begin(), file.points.begin() + length, U'\\'));
  size_t end = file.relative.find('/');
  for (size_t i = 0; i < separators; ++i) end = file.relative.find('/', end + 1);
  return file.relative.substr(0, end);
}

std::vector<std::pair<std::string, std::string>> CaseClashes::FilesWhereFoldersAre() const {
  // By the folded path: the file and the earliest file that needs it as
  // a folder.
  std::map<std::string, FolderClash> byPath;
  for (const FolderClash& clash : folderClashes_) {
    if (sameAs_.count(clash.file) != 0 || sameAs_.count(clash.needer) != 0) continue;
    auto inserted = byPath.emplace(CaseFoldKey(files_[clash.file].relative), clash);
    if (!inserted.second && clash.needer < inserted.first->second.needer) {
      inserted.first->second = clash;
    }
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& entry : byPath) {
    const FolderClash& clash = entry.second;
    pairs.emplace_back(files_[clash.file].relative, FolderOf(clash.needer, clash.length));
  }
  return pairs;
}

}  // namespace builder

// The patterns of --exclude and --exclude-from, and the one question the
// source walk asks of them: is this path left out?
//
// A pattern is matched against the whole path below the source folder, in
// UTF-8 with '/' between folders (a leading '/' is allowed and changes
// nothing). A pattern that could never match such a path is refused: one
// that names a drive ("C:") or holds a "." or ".." component; one that
// matched nothing in a walk is reported by Unused (an absolute path, say,
// which is read as a path below the source folder). Within one component
// '*', '?' and "[...]" sets mean what the archive library's wildcard matcher
// gives them; a component "**" matches any number of folders, none included. A pattern ending in '/' matches
// folders only; any other matches files and folders, and a matched folder
// is left out with everything below it. Case is compared exactly.
#ifndef VSFX_BUILDER_EXCLUDE_H_
#define VSFX_BUILDER_EXCLUDE_H_

#include <string>
#include <vector>

namespace builder {

class ExcludeList {
 public:
  // Adds one pattern (UTF-8); false with a one-line reason in *error when
  // it is empty, could never match (above) or holds a malformed set.
  bool Add(const std::string& pattern, std::string* error);
  // Adds the patterns of a UTF-8 text file: one a line, blank lines and
  // lines starting with '#' skipped, a line's trailing CR dropped. Only a
  // regular file of at most 16 MiB is read, and a NUL byte in it is an
  // error. False with the reason (naming the file, and the line).
  bool AddFromFile(const std::string& path, std::string* error);
  // True when `relative` ('/'-separated, UTF-8) is left out; `folder` tells
  // whether it names a folder. Notes which pattern matched (not thread-safe).
  bool Excludes(const std::string& relative, bool folder) const;
  bool empty() const { return patterns_.empty(); }
  // The patterns, as given, that Excludes has not matched to any path.
  std::vector<std::string> Unused() const;

 private:
  struct Pattern {
    std::string text;                // as given
    std::vector<std::string> parts;  // components; "**" stands for any folders
    bool foldersOnly = false;
    mutable bool used = false;       // matched a path in Excludes
  };
  static bool CheckParts(const std::string& text, const std::vector<std::string>& parts,
                         std::string* error);
  static bool Matches(const Pattern& pattern, const std::vector<std::string>& path);

  std::vector<Pattern> patterns_;
};

}  // namespace builder

#endif  // VSFX_BUILDER_EXCLUDE_H_

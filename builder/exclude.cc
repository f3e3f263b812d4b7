/*
 * Turns --exclude patterns into '/'-separated components, refuses patterns that could never match
 * a path below the source folder, and matches paths against the rest. Add takes off a trailing '/'
 * (which makes the pattern match folders only) and a leading '/', splits the remainder, and
 * CheckParts validates every component. AddFromFile sends each line of a file through Add.
 * Excludes splits a path the same way, tries the patterns in the order they were added, stops at
 * the first match and marks it used; Unused later reports the patterns that never matched.
 */
#include "builder/exclude.h"

#include <cstring>

#include "archive/storage/wildcard.h"
#include "builder/cli.h"
#include "platform/platform.h"

namespace builder {

namespace {

// Splits on '/' and keeps empty pieces: "a//b" gives {"a", "", "b"}, and "" gives {""}. CheckParts
// relies on these empty pieces to refuse "//".
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Maps CheckPattern's codes to reason text. A part refused for a NUL byte leaves the code at
// ZR_PATTERN_OK and so gets the general wording.
const char* SetProblem(int code) {
  switch (code) {
    case ZR_PATTERN_BAD_ESCAPE: return "a \\ ends it inside a [...] set";
    case ZR_PATTERN_BAD_RANGE: return "a - in a [...] set has no upper bound";
    case ZR_PATTERN_UNCLOSED: return "it ends inside a [...] set";
    case ZR_PATTERN_EMPTY_SET: return "it holds the empty set []";
    default: return "it holds a malformed [...] set";
  }
}

}  // namespace

bool ExcludeList::Add(const std::string& text, std::string* error) {
  std::string body = text;
  Pattern pattern;
  // The trailing '/' is removed before the leading one. "/" alone therefore becomes empty after
  // the first step and is refused below.
  if (!body.empty() && body.back() == '/') {
    pattern.foldersOnly = true;
    body.pop_back();
  }
  // A leading '/' anchors at the source folder, as every pattern is.
  if (!body.empty() && body.front() == '/') body.erase(0, 1);
  if (body.empty()) {
    *error = "--exclude \"" + text + "\" names no file or folder";
    return false;
  }
  // The text kept for messages and for Unused is the pattern as given, slashes included.
  pattern.text = text;
  pattern.parts = Components(body);
  if (!CheckParts(text, pattern.parts, error)) return false;
  patterns_.push_back(pattern);
  return true;
}

// A path below the source folder has no empty component, none that is "."
// or "..", and no drive: a pattern that has could never match one, and
// would leave nothing out without a word.
bool ExcludeList::CheckParts(const std::string& text, const std::vector<std::string>& parts,
                             std::string* error) {
  const std::string quoted = "--exclude \"" + text + "\"";
  const std::string& first = parts.front();
  // Only the first component is tested for a drive: two characters with a colon second, as "C:"
  // from "C:/x".
  if (first.size() == 2 && first[1] == ':') {
    *error = quoted + " names a drive; a pattern is a path below the source folder, "
             "as \"docs/*.txt\"";
    return false;
  }
  for (const std::string& part : parts) {
    int code = ZR_PATTERN_OK;
    if (part.empty()) {
      *error = quoted + " has an empty folder name (//)";
      return false;
    }
    if (part == "." || part == "..") {
      *error = quoted + " holds \"" + part + "\"; a pattern is a path below the source folder, "
               "with no \".\" or \"..\" in it";
      return false;
    }
    // The NUL test comes first because CheckPattern reads a C string and would stop at that byte.
    // A pattern the checker returns true for but with a code other than OK is refused as well.
    if (part.find('\0') != std::string::npos || !CheckPattern(part.c_str(), &code) ||
        code != ZR_PATTERN_OK) {
      *error = quoted + ": " + SetProblem(code);
      return false;
    }
  }
  return true;
}

bool ExcludeList::AddFromFile(const std::string& path, std::string* error) {
  std::vector<unsigned char> bytes;
  std::string reason;
  // 16 << 20 is the 16 MiB cap that the header promises.
  if (!ReadWholeFile(path, 16 << 20, &bytes, &reason)) {
    *error = "cannot read --exclude-from " + path + ": " + reason;
    return false;
  }
  const std::string text(bytes.begin(), bytes.end());
  size_t start = 0;
  // Lines are numbered from 1 for messages. A last line without '\n' is still read, and a closing
  // '\n' adds no empty line, because the loop ends once start reaches the end.
  for (int line = 1; start < text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string pattern = text.substr(start, end - start);
    start = end + 1;
    if (!pattern.empty() && pattern.back() == '\r') pattern.pop_back();
    if (pattern.find('\0') != std::string::npos) {
      *error = "--exclude-from " + path + " line " + std::to_string(line) +
               " holds a NUL byte; it is no text file";
      return false;
    }
    // Blank lines, lines that held only a CR, and lines starting with '#' are skipped, so a
    // pattern read from a file cannot begin with '#'.
    if (pattern.empty() || pattern[0] == '#') continue;
    if (!Add(pattern, &reason)) {
      *error = path + " line " + std::to_string(line) + ": " + reason;
      return false;
    }
  }
  return true;
}

// Which prefixes of the pattern match which prefixes of the path, a row at
// a time: time proportional to their lengths' product, no recursion.
bool ExcludeList::Matches(const Pattern& pattern, const std::vector<std::string>& path) {
  const size_t n = path.size();
  // row[j] says whether the pattern parts handled so far match the first j path components, and
  // next holds the same for one more part. Trace for pattern {"**", "b"} against path {"a", "b"}:
  // the start row is {1,0,0}, "**" gives {1,1,1}, and "b" gives {0,0,1}, so it matches.
  std::vector<char> row(n + 1, 0), next(n + 1);
  row[0] = 1;  // the empty pattern matches the empty path
  for (const std::string& part : pattern.parts) {
    if (part == "**") {
      // Any number of components: reachable from any earlier match.
      char reached = 0;
      // reached carries matches forward: once some prefix matched, every longer prefix is
      // reachable, and next[j] includes row[j] itself, so "**" can also stand for zero folders.
      for (size_t j = 0; j <= n; ++j) next[j] = reached = static_cast<char>(reached | row[j]);
    } else {
      // A plain part consumes exactly one component, so it never matches the empty prefix.
      next[0] = 0;
      for (size_t j = 1; j <= n; ++j) {
        next[j] = static_cast<char>(row[j - 1] &&
                                    PatternMatches(part.c_str(), path[j - 1].c_str()));
      }
    }
    row.swap(next);
  }
  // Only the whole path counts: pattern "docs" matches path "docs" but not "docs/a.txt".
  return row[n] != 0;
}

bool ExcludeList::Excludes(const std::string& relative, bool folder) const {
  if (patterns_.empty()) return false;
  std::vector<std::string> path = Components(relative);
  for (const Pattern& pattern : patterns_) {
    // A pattern ending in '/' is passed over for files.
    if (pattern.foldersOnly && !folder) continue;
    if (Matches(pattern, path)) {
      // used is mutable so that the const Excludes can record the match. Only the first matching
      // pattern is marked, so a later pattern that would also match can still be reported as
      // unused.
      pattern.used = true;
      return true;
    }
  }
  return false;
}

// Unused patterns are returned in the order they were added.
std::vector<std::string> ExcludeList::Unused() const {
  std::vector<std::string> unused;
  for (const Pattern& pattern : patterns_) {
    if (!pattern.used) unused.push_back(pattern.text);
  }
  return unused;
}

}  // namespace builder

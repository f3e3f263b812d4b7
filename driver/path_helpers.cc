/*
 * String helpers for paths: each one steps by whole characters of the system code page, so a
 * separator test never matches the second byte of a double-byte character. They share LastChar and
 * CharEquals and fill only buffers the caller hands in.
 */
#include "driver/path_helpers.h"

#include <windows.h>

#include <string.h>

namespace {

// The start of the last character, or null for an empty string.
const char* LastChar(const char* source) {
  if (*source == '\0') return nullptr;
  const char* last = source;
  // The walk goes forward because only a forward walk knows where each double-byte character
  // starts; for "ab" it ends on 'b'.
  for (const char* p = source; *p != '\0'; p = CharNextA(p)) last = p;
  return last;
}

bool CharEquals(const char* p, char c) {
  return !IsDBCSLeadByte(static_cast<BYTE>(*p)) && *p == c;
}

}  // namespace

void SplitAtLastSeparator(const char* source, char* folderPart, char* namePart, int size,
                          char separator) {
  folderPart[0] = '\0';
  namePart[0] = '\0';
  const char* last = LastChar(source);
  if (last == nullptr) return;
  int length = lstrlenA(source);
  // A source that would not fit leaves both parts empty rather than cut.
  if (length >= size) return;
  const char* match = nullptr;
  for (const char* p = last;; p = CharPrevA(source, p)) {
    if (CharEquals(p, separator)) {
      match = p;
      break;
    }
    // CharPrevA stops at the start: the first character is looked at only
    // when it is also the last.
    if (p == source || CharPrevA(source, p) == source) break;
  }
  if (match == nullptr) {
    memcpy(namePart, source, length + 1);
    return;
  }
  // For "C:\x\y.txt" the match is at offset 4, so split is 5: "C:\x\" and "y.txt".
  int split = static_cast<int>(match - source) + 1;
  memcpy(folderPart, source, split);
  folderPart[split] = '\0';
  memcpy(namePart, source + split, length - split + 1);
}

bool AppendBackslash(char* path, int size) {
  const char* last = LastChar(path);
  if (last == nullptr || CharEquals(last, '\\')) return true;
  int length = lstrlenA(path);
  // Room is needed for the '\' and the terminator: length 3 fits a size of 5.
  if (length + 2 > size) return false;
  path[length] = '\\';
  path[length + 1] = '\0';
  return true;
}

void RemoveTrailingBackslash(char* path) {
  char* last = const_cast<char*>(LastChar(path));
  if (last != nullptr && CharEquals(last, '\\')) *last = '\0';
}

int FindNthSeparator(const char* source, char separator, int n) {
  if (n <= 0) return 0;
  int count = 0;
  for (const char* p = source; *p != '\0'; p = CharNextA(p)) {
    if (CharEquals(p, separator) && ++count == n) return static_cast<int>(p - source);
  }
  return 0;
}

bool EndsWithChar(const char* source, char c) {
  const char* last = LastChar(source);
  return last != nullptr && CharEquals(last, c);
}

bool IsCharBoundary(const char* source, int offset) {
  const char* p = source;
  while (p - source < offset && *p != '\0') p = CharNextA(p);
  return p - source == offset;
}

bool JoinStrings(char* out, int size, const char* a, const char* b, const char* c) {
  int la = lstrlenA(a), lb = lstrlenA(b), lc = lstrlenA(c);
  if (size <= 0) return false;
  // The terminator needs a byte too, so a total equal to `size` is refused.
  if (la + lb + lc >= size) {
    out[0] = '\0';
    return false;
  }
  // `out` may be `a` itself (appending in place).
  memmove(out, a, la);
  memcpy(out + la, b, lb);
  memcpy(out + la + lb, c, lc);
  out[la + lb + lc] = '\0';
  return true;
}

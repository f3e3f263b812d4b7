#include "archive/zip/safe_name.h"

#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Windows drops trailing dots and spaces from a path component, so ". ."
// or "..." can act as "..": any component of dots and spaces alone with
// two dots or more counts as a parent reference.
bool IsParentReference(const char* begin, const char* end) {
  int dots = 0;
  for (const char* p = begin; p != end; ++p) {
    if (*p == '.') {
      ++dots;
    } else if (*p != ' ') {
      return false;
    }
  }
  return dots >= 2;
}

// True when [begin, end) is one digit 1-9, or a superscript one, two or
// three as `spelling` writes it (in another ANSI code page than 1252 those
// bytes are letters, and refusing "COM" plus one of them costs little).
bool IsPortDigit(const char* begin, const char* end, ZRSuperscriptSpelling spelling) {
  size_t length = static_cast<size_t>(end - begin);
  if (length == 1 && *begin >= '1' && *begin <= '9') return true;
  if (spelling == ZR_SUPERSCRIPTS_UTF8) {
    if (length != 2 || *begin != '\xC2') return false;
    ++begin;
  } else if (length != 1) {
    return false;
  }
  return *begin == '\xB9' || *begin == '\xB2' || *begin == '\xB3';
}

// True when the base name [begin, end) is `device` in any case of its ASCII
// letters; a '#' at the end of `device` stands for a port digit.
bool MatchesDevice(const char* begin, const char* end, const char* device,
                   ZRSuperscriptSpelling spelling) {
  for (; *device != '#'; ++device, ++begin) {
    if (*device == '\0') return begin == end;
    if (begin == end) return false;
    char c = *begin;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != *device) return false;
  }
  return IsPortDigit(begin, end, spelling);
}

}  // namespace

bool ZRIsDeviceName(const char* begin, const char* end, ZRSuperscriptSpelling spelling) {
  static const char* const kDevices[] = {"CON",    "PRN",     "AUX",  "NUL",
                                         "CONIN$", "CONOUT$", "COM#", "LPT#"};
  // The name before the first dot, without the blanks Windows drops.
  const char* stop = begin;
  while (stop != end && *stop != '.') ++stop;
  while (stop != begin && stop[-1] == ' ') --stop;
  for (const char* device : kDevices) {
    if (MatchesDevice(begin, stop, device, spelling)) return true;
  }
  return false;
}

bool ZRIsFolderName(const char* name) {
  size_t length = name == nullptr ? 0 : std::strlen(name);
  return length != 0 && IsSeparator(name[length - 1]);
}

bool ZRIsSafeMemberName(const char* name) {
  if (name == nullptr || name[0] == '\0' || IsSeparator(name[0])) return false;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == ':') return false;
    if (*p == '\0' || IsSeparator(*p)) {
      if (IsParentReference(component, p) ||
          ZRIsDeviceName(component, p, ZR_SUPERSCRIPTS_CP1252)) {
        return false;
      }
      if (*p == '\0') return true;
      component = p + 1;
    }
  }
}

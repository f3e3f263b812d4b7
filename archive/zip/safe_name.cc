#include "archive/zip/safe_name.h"

#include <cctype>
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

// Windows opens a device, not a file, for these names in any folder and
// with any extension ("nul.txt", "COM1.log"). It counts the superscript
// digits one to three as digits too; names here are ANSI bytes, and 0xB9,
// 0xB2 and 0xB3 are those digits in code page 1252 (in another code page
// they are letters, and refusing "COM" plus one of them costs little).
bool IsDeviceName(const char* begin, const char* end) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  const char* stop = begin;
  while (stop != end && *stop != '.') ++stop;
  while (stop != begin && stop[-1] == ' ') --stop;
  size_t length = static_cast<size_t>(stop - begin);
  char base[8];
  if (length == 0 || length >= sizeof base) return false;
  for (size_t i = 0; i < length; ++i) {
    base[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(begin[i])));
  }
  base[length] = '\0';
  for (const char* device : kDevices) {
    if (std::strcmp(base, device) == 0) return true;
  }
  if (length != 4 || (std::strncmp(base, "COM", 3) != 0 && std::strncmp(base, "LPT", 3) != 0)) {
    return false;
  }
  unsigned char digit = static_cast<unsigned char>(base[3]);
  return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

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
      if (IsParentReference(component, p) || IsDeviceName(component, p)) return false;
      if (*p == '\0') return true;
      component = p + 1;
    }
  }
}

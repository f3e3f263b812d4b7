#include "archive/storage/name.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "archive/storage/wildcard.h"

namespace {

// A heap copy of `source` (null counts as ""), or null when memory ran out.
char* CopyText(const char* source) {
  if (source == nullptr) source = "";
  size_t size = strlen(source) + 1;
  char* copy = new (std::nothrow) char[size];
  if (copy != nullptr) memcpy(copy, source, size);
  return copy;
}

void ToUpper(char* text) {
  for (; *text != '\0'; ++text) {
    *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
  }
}

void ToLower(char* text) {
  for (; *text != '\0'; ++text) {
    *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
  }
}

// The conversion a case mode applies to stored text; the two preserving
// modes keep it as given.
void ApplyCaseMode(char* text, int caseMode) {
  if (text == nullptr) return;
  if (caseMode == ZR_CASE_UPPER) ToUpper(text);
  if (caseMode == ZR_CASE_LOWER) ToLower(text);
}

// The start of the last path component: just past the last '\' or '/'.
const char* LastComponent(const char* text) {
  const char* start = text;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') start = p + 1;
  }
  return start;
}

}  // namespace

ZRName::ZRName(const char* text, int caseMode)
    : text(CopyText(text)), caseMode(caseMode) {
  ApplyCaseMode(this->text, caseMode);
}

ZRName::ZRName(const ZRName& other)
    : text(CopyText(other.Get())), caseMode(other.caseMode) {
  ApplyCaseMode(text, caseMode);
}

ZRName::~ZRName() {
  delete[] text;
  delete[] previous;
}

ZRName& ZRName::Assign(const char* newText) {
  if (newText != nullptr && newText == text) return *this;
  char* copy = CopyText(newText);
  ApplyCaseMode(copy, caseMode);
  delete[] previous;
  previous = text;
  text = copy;
  return *this;
}

ZRName& ZRName::ChangeExtension(const char* extension) {
  if (extension == nullptr) extension = "";
  const char* current = Get();
  const char* dot = strrchr(LastComponent(current), '.');
  size_t keep =
      dot != nullptr ? static_cast<size_t>(dot - current) : strlen(current);
  size_t extensionLength = strlen(extension);

  char* changed = new (std::nothrow) char[keep + extensionLength + 1];
  if (changed != nullptr) {
    memcpy(changed, current, keep);
    memcpy(changed + keep, extension, extensionLength + 1);
    ApplyCaseMode(changed, caseMode);
  }
  delete[] previous;
  previous = text;
  text = changed;
  return *this;
}

ZRName& ZRName::StripPath() {
  if (text == nullptr) return *this;
  // The kinds are tried in turn and the first kind present wins, even when
  // a later kind stands further right: "a\b/c" keeps "b/c".
  char* separator = strrchr(text, '\\');
  if (separator == nullptr) separator = strrchr(text, '/');
  if (separator == nullptr) separator = strrchr(text, ':');
  if (separator != nullptr) {
    memmove(text, separator + 1, strlen(separator + 1) + 1);
  }
  return *this;
}

int ZRName::Matches(const char* pattern) const {
  std::unique_ptr<char[]> patternCopy(CopyText(pattern));
  std::unique_ptr<char[]> textCopy(CopyText(Get()));
  if (!patternCopy || !textCopy) return 0;

  switch (caseMode) {
    case ZR_CASE_UPPER:
      ToUpper(patternCopy.get());
      break;
    case ZR_CASE_LOWER:
      ToLower(patternCopy.get());
      break;
    case ZR_CASE_INSENSITIVE:
      ToLower(patternCopy.get());
      ToLower(textCopy.get());
      break;
    default:
      break;
  }

  // "NAME.*" also accepts a NAME without extension: it is matched as "NAME*".
  size_t length = strlen(patternCopy.get());
  if (length >= 3 && strcmp(patternCopy.get() + length - 2, ".*") == 0) {
    patternCopy[length - 2] = '*';
    patternCopy[length - 1] = '\0';
  }

  if (!CheckPattern(patternCopy.get(), nullptr)) return 0;
  return PatternMatches(patternCopy.get(), textCopy.get());
}

bool ZRName::Equals(const char* other) const {
  if (other == nullptr) other = "";
  const char* mine = Get();
  if (caseMode == ZR_CASE_SENSITIVE) return strcmp(mine, other) == 0;
  for (;; ++mine, ++other) {
    int a = tolower(static_cast<unsigned char>(*mine));
    int b = tolower(static_cast<unsigned char>(*other));
    if (a != b) return false;
    if (a == '\0') return true;
  }
}

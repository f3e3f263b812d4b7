/*
 * Converts names and texts between UTF-8 and a package's Windows code page or the platform's
 * native encoding, all through platform::ConvertText by way of Convert, and words the package's
 * per-component name rules for the builder's messages. Printable turns package bytes into display
 * text, SplitAtLastSeparator walks a code-page string without splitting double-byte characters,
 * and CaseFoldKey and CodePoints read UTF-8 through the package's decoder. No state is kept
 * between calls beyond the fixed table of supported code pages.
 */
#include "builder/names.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "package/package_rules.h"
#include "package/utf8.h"
#include "platform/platform.h"

namespace builder {

namespace {

// The table IsSupportedCodePage searches; SupportedCodePages spells the same list out by hand, so
// the two change together.
const unsigned kCodePages[] = {437,  850,  852,  866,  874,  932,  936,  949,  950,  1250,
                               1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

// Empty input succeeds at once with an empty output, so the platform never sees a zero length; a
// negative count means something did not convert, and *out then stays as it was.
bool Convert(const std::string& in, unsigned from, unsigned to, std::string* out) {
  if (in.empty()) {
    out->clear();
    return true;
  }
  // Four bytes per input byte cover every conversion between these pages.
  std::vector<char> buffer(in.size() * 4 + 4);
  long n = platform::ConvertText(in.data(), static_cast<long>(in.size()), from, to,
                                 buffer.data(), static_cast<long>(buffer.size()));
  if (n < 0) return false;
  out->assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

unsigned NextCodePoint(const std::string& s, size_t* i) {
  return package::NextCodePoint(reinterpret_cast<const unsigned char*>(s.data()), s.size(), i);
}

void AppendUtf8(unsigned cp, std::string* out) {
  unsigned char bytes[4];
  int n = package::EncodeUtf8(cp, bytes);
  out->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

// The package's rules for one component, read in UTF-8, in the builder's
// words; the temporary copy's name counts only with `temporaryCopy`.
const char* ComponentProblem(const std::string& component, bool temporaryCopy) {
  // A backslash is the stored names' separator: the package's rules never
  // meet one inside a component.
  if (component.find('\\') != std::string::npos) {
    return "holds a backslash, which Windows takes for a folder separator";
  }
  package::Problem problem = package::JudgeComponent(
      component.data(), static_cast<int>(component.size()), ZR_SUPERSCRIPTS_UTF8);
  // Some package problems share one message here (the two dots cases, the two forbidden-character
  // cases); problems not listed keep the package's own text.
  switch (problem) {
    case package::kNoProblem: return nullptr;
    case package::kEmptyComponent: return "is empty";
    case package::kControlCharacter: return "holds a control character";
    case package::kDriveOrStream:
    case package::kForbiddenCharacter:
      return "holds one of the characters < > : \" | ? * that Windows forbids in names";
    case package::kDotsComponent:
    case package::kTrailingDotOrBlank: return "ends with a dot or a blank, which Windows drops";
    case package::kDeviceName: return "is a device name on Windows";
    case package::kTemporaryCopyComponent:
      // Only InstalledNameProblem passes true, so WindowsNameProblem accepts the temporary copy's
      // name.
      return temporaryCopy ? "is the name the installer gives its temporary copies" : nullptr;
    default: return package::ProblemText(problem);
  }
}

// True when `byte` starts a two-byte character in the code page.
bool IsLeadByte(unsigned codePage, unsigned char byte) {
  package::LeadBytes lead;
  package::LeadBytesOf(codePage, &lead);
  return lead.Has(byte);
}

}  // namespace

bool IsSupportedCodePage(unsigned codePage) {
  for (unsigned cp : kCodePages) {
    if (cp == codePage) return true;
  }
  return false;
}

const char* SupportedCodePages() {
  return "437, 850, 852, 866, 874, 932, 936, 949, 950, 1250 to 1258";
}

// Digits are accumulated left to right; once a non-digit or a value over 65535 appears, digits
// stays false, and the test precedes the multiply so value never passes 655359. "1252" builds 1,
// 12, 125, 1252 and is accepted; "850000" reaches 85000 after five digits and is refused at the
// sixth. Empty text is refused.
bool ParseCodePage(const std::string& text, unsigned* codePage, std::string* error) {
  unsigned value = 0;
  bool digits = !text.empty();
  for (char c : text) {
    digits = digits && c >= '0' && c <= '9' && value <= 65535;
    if (digits) value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (!digits || !IsSupportedCodePage(value)) {
    *error = "--codepage " + text.substr(0, 16) + " is not supported; use one of " +
             SupportedCodePages();
    return false;
  }
  *codePage = value;
  return true;
}

bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string* out) {
  return Convert(utf8, platform::kCodePageUtf8, codePage, out);
}

bool CodePageToUtf8(const std::string& bytes, unsigned codePage, std::string* out) {
  return Convert(bytes, codePage, platform::kCodePageUtf8, out);
}

bool Utf8ToNative(const std::string& utf8, std::string* out) {
  return Convert(utf8, platform::kCodePageUtf8, platform::kCodePageNames, out);
}

bool NativeToUtf8(const std::string& native, std::string* out) {
  return Convert(native, platform::kCodePageNames, platform::kCodePageUtf8, out);
}

// The code-page reading is kept only when no byte of it is a control byte (below 0x20, or 0x7F);
// otherwise each byte outside printable ASCII is escaped, so "a", tab, "b" gives a\x09b.
std::string Printable(const std::string& bytes, unsigned codePage) {
  std::string text;
  if (CodePageToUtf8(bytes, codePage, &text)) {
    bool clean = true;
    for (unsigned char c : text) clean = clean && c >= 0x20 && c != 0x7F;
    if (clean) return text;
  }
  text.clear();
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      text.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

void SplitAtLastSeparator(const std::string& name, unsigned codePage, std::string* folder,
                          std::string* namePart) {
  size_t split = 0;  // one past the last separator
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // A lead byte with a byte after it consumes both, so a trail byte equal to a backslash is no
    // separator; a lead byte at the very end is judged alone. "a\b\c" gives folder "a\b\" and name
    // part "c".
    if (IsLeadByte(codePage, c) && i + 1 < name.size()) {
      ++i;
      continue;
    }
    if (c == '\\') split = i + 1;
  }
  *folder = name.substr(0, split);
  *namePart = name.substr(split);
}

const char* WindowsNameProblem(const std::string& component) {
  return ComponentProblem(component, false);
}

const char* InstalledNameProblem(const std::string& component) {
  return ComponentProblem(component, true);
}

// Each code point is folded by package::FoldCodePoint and re-encoded, so the key is UTF-8 but may
// differ in length from the input.
std::string CaseFoldKey(const std::string& utf8) {
  std::string key;
  key.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) AppendUtf8(package::FoldCodePoint(NextCodePoint(utf8, &i)), &key);
  return key;
}

std::u32string CodePoints(const std::string& utf8) {
  std::u32string points;
  size_t i = 0;
  while (i < utf8.size()) points.push_back(NextCodePoint(utf8, &i));
  return points;
}

}  // namespace builder

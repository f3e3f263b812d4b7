// Names and texts as the package holds them: single-byte or double-byte
// strings in a Windows ANSI code page, folders separated by backslashes.
// Inside the builder every name is UTF-8 (on Windows the platform layer's
// names are converted on the way in and out); these helpers convert to and
// from a package's code page and hold the rules Windows imposes on names.
#ifndef VSFX_BUILDER_NAMES_H_
#define VSFX_BUILDER_NAMES_H_

#include <string>

namespace builder {

// The code pages a package may be written in, by Windows number.
bool IsSupportedCodePage(unsigned codePage);
// "437, 850, ..." for messages.
const char* SupportedCodePages();
// Reads the value of --codepage: decimal digits naming a supported code
// page. False with a one-line reason (what to give instead) in *error.
bool ParseCodePage(const std::string& text, unsigned* codePage, std::string* error);

// Exact conversions; false when a character has no equivalent (or the bytes
// are not valid in their code page).
bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string* out);
bool CodePageToUtf8(const std::string& bytes, unsigned codePage, std::string* out);
// Between UTF-8 and the encoding platform calls take.
bool Utf8ToNative(const std::string& utf8, std::string* out);
bool NativeToUtf8(const std::string& native, std::string* out);
// For display: the UTF-8 reading of package bytes, with bytes that do not
// convert shown as \xNN.
std::string Printable(const std::string& bytes, unsigned codePage);

// Splits at the last backslash that is a character of its own: the folder
// part keeps the backslash (or is empty), the name part is the rest.
void SplitAtLastSeparator(const std::string& name, unsigned codePage, std::string* folder,
                          std::string* namePart);

// Why Windows cannot create a file or folder of this one name component
// (UTF-8), or null when it can. The rules are the package's for one
// component (package::JudgeComponent: control characters, < > : " | ? *, a
// trailing dot or blank, dots alone, a device name such as CON or LPT1 with
// any extension), read in UTF-8 before the name is converted; and a
// backslash, which a source name may hold and a stored one cannot.
const char* WindowsNameProblem(const std::string& component);
// The same, and the name of the installer's temporary copy, which no
// component of a name the installer creates may have.
const char* InstalledNameProblem(const std::string& component);

// A key under which two UTF-8 names are equal when Windows takes them for
// the same name (letters compared without regard to case, folded as the
// package rules fold them: package::FoldCodePoint).
std::string CaseFoldKey(const std::string& utf8);
// The code points of a UTF-8 text; malformed bytes stand for themselves.
std::u32string CodePoints(const std::string& utf8);

}  // namespace builder

#endif  // VSFX_BUILDER_NAMES_H_

// The identity options of `vsfx build` read and checked: the icon file,
// the version numbers and fields, the caption, the --texts file and the
// elevation level, each text checked against the package's code page.
#include "builder/identity.h"

#include <filesystem>

#include "builder/names.h"
#include "builder/resource_formats.h"
#include "platform/platform.h"

namespace builder {

// The names that ReadIdentity and ReadVersionOptions look up through args.Has and args.Get; each
// entry's value is read as text by those functions.
const std::vector<OptionRule> kIdentityOptions = {
    {"icon", 0, true},      {"version", 0, true},   {"company", 0, true},
    {"description", 0, true}, {"copyright", 0, true}, {"product-name", 0, true},
    {"caption", 0, true},   {"texts", 0, true},     {"elevation", 0, true},
};

const char kIdentityHelp[] =
    "The publisher's identity (each optional; without any, the stub is copied\n"
    "unchanged):\n"
    "  --icon FILE.ico      the program's icon: every image of FILE.ico\n"
    "  --version A.B.C.D    a version resource (one to four numbers, 0-65535)\n"
    "                       with these fields, when given:\n"
    "  --company TEXT       CompanyName\n"
    "  --description TEXT   FileDescription (default \"PRODUCT Setup\")\n"
    "  --copyright TEXT     LegalCopyright\n"
    "  --product-name TEXT  ProductName (default: the --product text); unlike\n"
    "                       --product, it asks no question\n"
    "  --caption TEXT       the caption of every message and of both windows\n"
    "                       (at most 127 bytes in the code page)\n"
    "  --texts FILE         messages and window texts from a UTF-8 file of\n"
    "                       \"key = text\" lines (keys in the README); each\n"
    "                       keeps the original's %s and %d in their order\n"
    "  --elevation invoker|highest|admin\n"
    "                       the rights the package asks Windows for (default\n"
    "                       invoker); admin asks for consent before it starts\n";

namespace {

// The stub reads the caption into 128 bytes and a message into 1024, which
// must leave room for a path of 260 bytes and a number.
const size_t kMaxCaptionBytes = 127;
// A text of 700 bytes plus a 260-byte path comes to 960, which leaves 64 of the stub's 1024 bytes
// for the number and the closing NUL.
const size_t kMaxTextBytes = 700;
// Counted in UTF-8 bytes after conversion from the system encoding; unlike the caption and texts,
// version fields are not checked against the package's code page.
const size_t kMaxVersionField = 1000;

// Strips spaces, tabs and CRs from both ends, so a line of a CR LF file loses its CR; an all-blank
// string gives an empty one, e.g. " a b\r" becomes "a b".
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// "\n" becomes a line break (CR LF, as message boxes show it), "\\" a
// backslash.
bool Unescape(const std::string& text, std::string* out) {
  // Appends to `out` without clearing it, and ParseTexts passes a fresh string; for example a\nb
  // in the file becomes "a", CR LF, "b".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out->push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == 'n') {
      *out += "\r\n";
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      out->push_back('\\');
    } else {
      // A backslash at the very end, or before any character other than n or a backslash, makes
      // the whole line fail.
      return false;
    }
    // Skips the escaped character as well, so \\n gives a backslash followed by a plain n, not a
    // line break.
    ++i;
  }
  return true;
}

// The text in the package's code page: it must convert exactly and fit
// `limit` bytes. False with a reason naming `what`.
bool FitsCodePage(const std::string& utf8, unsigned codePage, size_t limit, const std::string& what,
                  std::string* error) {
  std::string bytes;
  // The limit is counted in code-page bytes, not UTF-8 bytes: "é" is two bytes in UTF-8 but one in
  // code page 1252.
  if (!Utf8ToCodePage(utf8, codePage, &bytes)) {
    *error = what + " has characters that code page " + std::to_string(codePage) +
             " cannot hold; give --codepage for its language";
    return false;
  }
  if (bytes.size() > limit) {
    *error = what + " is " + std::to_string(bytes.size()) + " bytes in code page " +
             std::to_string(codePage) + "; at most " + std::to_string(limit) + " fit";
    return false;
  }
  return true;
}

bool ParseVersion(const std::string& text, uint16_t version[4]) {
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t start = i;
    uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 6) {
      value = value * 10 + static_cast<uint32_t>(text[i++] - '0');
    }
    if (i == start || value > 65535) return false;
    version[parts++] = static_cast<uint16_t>(value);
    if (i == text.size()) return true;
    if (text[i++] != '.') return false;
  }
  return false;
}

// The option's text in UTF-8. False with the problem printed.
bool OptionText(const ParsedArgs& args, const char* name, std::string* out) {
  // An absent option succeeds and leaves `out` untouched, so callers tell an absent option from an
  // empty one with args.Has.
  if (!args.Has(name)) return true;
  if (!NativeToUtf8(args.Get(name), out)) {
    PrintError(std::string("--") + name + " is not valid text in this system's encoding");
    return false;
  }
  return true;
}

bool ReadVersionOptions(const ParsedArgs& args, const std::string& product,
                        const std::string& output, Identity* id) {
  // The numbers are parsed before the fields, because each field refuses to stand without
  // --version; the echoed text is cut to 32 bytes.
  if (args.Has("version") && !ParseVersion(args.Get("version"), id->version)) {
    PrintError("--version must be one to four numbers from 0 to 65535 joined by dots, as "
               "1.2.3.4; it is \"" + args.Get("version").substr(0, 32) + "\"");
    return false;
  }
  id->hasVersion = args.Has("version");
  const char* fields[] = {"company", "description", "copyright", "product-name"};
  std::string* targets[] = {&id->company, &id->description, &id->copyright, &id->productName};
  // `fields` and `targets` are parallel: index i names the option and the Identity member it
  // fills.
  for (int i = 0; i < 4; ++i) {
    if (!args.Has(fields[i])) continue;
    if (!id->hasVersion) {
      PrintError(std::string("--") + fields[i] +
                 " goes into the version resource; give --version too");
      return false;
    }
    if (!OptionText(args, fields[i], targets[i])) return false;
    if (targets[i]->size() > kMaxVersionField) {
      PrintError(std::string("--") + fields[i] + " is longer than " +
                 std::to_string(kMaxVersionField) + " bytes");
      return false;
    }
  }
  if (!id->hasVersion) return true;
  // Defaults apply only with --version: ProductName takes --product's text unless --product-name
  // was given, and FileDescription becomes that name plus " Setup" when the name is not empty;
  // --product "Foo" alone gives "Foo" and "Foo Setup".
  if (!args.Has("product-name")) id->productName = product;
  if (!args.Has("description") && !id->productName.empty()) {
    id->description = id->productName + " Setup";
  }
  // OriginalFilename is the last component of the package path, "out/pkg.exe" giving "pkg.exe";
  // when the native name does not convert, its raw bytes are kept.
  std::string name = std::filesystem::path(output).filename().string();
  if (!NativeToUtf8(name, &id->originalFilename)) id->originalFilename = name;
  return true;
}

bool ReadTextsFile(const std::string& path, unsigned codePage, Identity* id) {
  std::vector<unsigned char> bytes;
  std::string error;
  // The texts file is capped at 1 << 20 bytes (1 MiB); the icon below at 16 << 20 (16 MiB).
  if (!ReadWholeFile(path, 1 << 20, &bytes, &error)) {
    PrintError("cannot read --texts " + path + ": " + error);
    return false;
  }
  std::string contents(bytes.begin(), bytes.end());
  if (!ParseTexts(contents, &id->texts, &error)) {
    PrintError("--texts " + path + ": " + error);
    return false;
  }
  // The byte limits are checked only after the whole file has parsed, so a malformed line is
  // reported before an overlong text.
  for (const ReplacedText& t : id->texts) {
    if (!FitsCodePage(t.utf8, codePage, kMaxTextBytes, "the text of \"" + t.key + "\"", &error)) {
      PrintError("--texts " + path + ": " + error);
      return false;
    }
  }
  return true;
}

}  // namespace

bool Identity::Any() const {
  // The four version fields need --version, so hasVersion covers them; the icon counts through its
  // path.
  return !iconPath.empty() || hasVersion || !caption.empty() || !texts.empty() ||
         elevation != Elevation::kUnchanged;
}

bool ParseTexts(const std::string& contents, std::vector<ReplacedText>* texts,
                std::string* error) {
  std::string text = contents;
  // A leading UTF-8 byte-order mark is dropped; the conversion below serves only as a UTF-8
  // validity check, and its result is discarded.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::string check;
  if (!Utf8ToCodePage(text, platform::kCodePageUtf8, &check)) {
    *error = "is not UTF-8 text";
    return false;
  }
  size_t lineStart = 0;
  // Lines split at LF and count from 1; a last line without LF ends at the end of the text, and a
  // final LF ends the loop without an empty extra line.
  for (int line = 1; lineStart < text.size(); ++line) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string content = Trim(text.substr(lineStart, lineEnd - lineStart));
    lineStart = lineEnd + 1;
    std::string where = "line " + std::to_string(line);
    if (content.find('\0') != std::string::npos) {
      // The stub's texts end at their first NUL: the rest would vanish.
      *error = where + " holds a NUL byte";
      return false;
    }
    // Blank lines and lines whose first non-blank character is '#' are skipped, but only after the
    // NUL check; a '#' later on a line is part of the text.
    if (content.empty() || content[0] == '#') continue;
    // The split is at the first '=', so a text may contain '=': "k = a=b" gives the key "k" and
    // the text "a=b".
    size_t equals = content.find('=');
    if (equals == std::string::npos) {
      *error = where + " is not \"key = text\"";
      return false;
    }
    ReplacedText t;
    t.key = Trim(content.substr(0, equals));
    if (!IsTextKey(t.key)) {
      *error = where + ": unknown key \"" + t.key.substr(0, 40) + "\"; the keys are in the README";
      return false;
    }
    // The duplicate search is linear and also covers any texts already in the vector before the
    // call.
    for (const ReplacedText& earlier : *texts) {
      if (earlier.key == t.key) {
        *error = where + ": \"" + t.key + "\" is given twice";
        return false;
      }
    }
    // Trimming comes before unescaping, so outer spaces are lost, while a \n at either end
    // survives as CR LF.
    if (!Unescape(Trim(content.substr(equals + 1)), &t.utf8)) {
      *error = where + ": a backslash starts neither \\n nor \\\\";
      return false;
    }
    if (t.utf8.empty()) {
      *error = where + ": \"" + t.key + "\" has no text";
      return false;
    }
    texts->push_back(t);
  }
  return true;
}

bool ReadIdentity(const ParsedArgs& args, const std::string& product, const std::string& output,
                  unsigned codePage, Identity* id) {
  std::string error;
  if (args.Has("icon")) {
    id->iconPath = args.Get("icon");
    // The icon's bytes stay in id->icon for writing; `images` serves only to check that the file
    // parses as an .ico.
    std::vector<IconImage> images;
    if (!ReadWholeFile(id->iconPath, 16 << 20, &id->icon, &error)) {
      PrintError("cannot read --icon " + id->iconPath + ": " + error);
      return false;
    }
    if (!ReadIcoFile(id->icon, &images, &error)) {
      PrintError("--icon " + id->iconPath + " " + error + "; give a sound .ico file");
      return false;
    }
  }
  // The options are read in this order, and the first failure returns at once, leaving the later
  // options unread.
  if (!ReadVersionOptions(args, product, output, id)) return false;
  if (!OptionText(args, "caption", &id->caption)) return false;
  // An absent --caption leaves the caption empty, so only args.Has can tell that an empty one was
  // given.
  if (args.Has("caption") && id->caption.empty()) {
    PrintError("--caption is empty");
    return false;
  }
  // 127 bytes leave the closing NUL room in the stub's 128-byte caption buffer.
  if (!id->caption.empty() &&
      !FitsCodePage(id->caption, codePage, kMaxCaptionBytes, "--caption", &error)) {
    PrintError(error);
    return false;
  }
  if (args.Has("texts") && !ReadTextsFile(args.Get("texts"), codePage, id)) return false;
  if (args.Has("elevation")) {
    // The match is exact and case-sensitive; without the option the elevation stays kUnchanged.
    const std::string& e = args.Get("elevation");
    if (e == "invoker") {
      id->elevation = Elevation::kInvoker;
    } else if (e == "highest") {
      id->elevation = Elevation::kHighest;
    } else if (e == "admin") {
      id->elevation = Elevation::kAdmin;
    } else {
      PrintError("--elevation must be invoker, highest or admin");
      return false;
    }
  }
  return true;
}

}  // namespace builder

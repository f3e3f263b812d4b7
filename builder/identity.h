// The publisher's identity in a package: its icon, version resource,
// captions, message and dialog texts and requested execution level, written
// into the package's copy of the stub by rebuilding its resource section.
#ifndef VSFX_BUILDER_IDENTITY_H_
#define VSFX_BUILDER_IDENTITY_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "builder/cli.h"
#include "builder/resource_tree.h"

namespace builder {

// The `vsfx build` options of the identity, for its option table.
extern const std::vector<OptionRule> kIdentityOptions;
// Their lines of `vsfx build --help`.
extern const char kIdentityHelp[];

enum class Elevation { kUnchanged, kInvoker, kHighest, kAdmin };

// A text of --texts: the key names where it goes.
struct ReplacedText {
  std::string key;
  std::string utf8;
};

struct Identity {
  std::vector<unsigned char> icon;  // the .ico file's bytes, when given
  std::string iconPath;
  bool hasVersion = false;
  uint16_t version[4] = {0, 0, 0, 0};
  // Fields of the version resource beyond the numbers (UTF-8; empty: left
  // out).
  std::string company, description, copyright, productName, originalFilename;
  std::string caption;  // empty: unchanged
  std::vector<ReplacedText> texts;
  Elevation elevation = Elevation::kUnchanged;

  // True when any option was given: only then is the stub rewritten.
  bool Any() const;
};

// Reads the identity options of `args`; `product` is --product's text
// (UTF-8), `output` the package's path. Reads the icon and texts files and
// checks every text against `codePage`. False with the problem printed.
bool ReadIdentity(const ParsedArgs& args, const std::string& product, const std::string& output,
                  unsigned codePage, Identity* identity);

// True when `key` names a text that --texts may replace.
bool IsTextKey(const std::string& key);

// Parses a --texts file's contents (UTF-8, `key = text` lines). False with a
// reason naming the line or the key.
bool ParseTexts(const std::string& contents, std::vector<ReplacedText>* texts,
                std::string* error);

// Writes the identity into `tree`, the stub's resources. False with a reason
// (a text whose placeholders differ from the stub's, a resource the stub
// lacks).
bool ApplyIdentity(const Identity& identity, ResourceTree* tree, std::string* error);

// Rewrites the resource section of the bare stub `image` with `identity`.
// False with a reason.
bool RewriteStub(const Identity& identity, std::vector<unsigned char>* image, std::string* error);

// What a package's resources say of its identity, for `vsfx list`.
struct IdentityView {
  std::vector<std::string> icons;  // "32x32, 4 bits" per image of the program's icon
  bool hasVersion = false;
  std::string fileVersion;         // "1.2.3.4"
  std::vector<std::pair<std::string, std::string>> versionStrings;  // UTF-8
  std::string caption;             // UTF-8
  std::string elevation;           // "invoker", "highest", "admin" or "" (no manifest)
  uint32_t storedChecksum = 0;
};

// Reads the identity from a program image. False with a reason when its
// resources cannot be read.
bool ViewIdentity(const std::vector<unsigned char>& image, IdentityView* view, std::string* error);

}  // namespace builder

#endif  // VSFX_BUILDER_IDENTITY_H_

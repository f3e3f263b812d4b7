// The identity written into the stub's resources (icon, version resource,
// caption, texts, elevation) and read back from a package's for `vsfx list`.
#include "builder/identity.h"

#include <algorithm>

#include "builder/pe_image.h"
#include "builder/resource_formats.h"

namespace builder {
namespace {

// Where each --texts key goes: a string of the string table, or the text of
// a dialog's control.
struct TextKey {
  // The key name as written in --texts; FindKey compares against it exactly.
  const char* key;
  uint16_t stringId;  // 0: a dialog text
  // For a dialog text, the dialog resource id and the id of the control whose text is replaced;
  // both are 0 for string-table keys.
  uint16_t dialog, control;
};

// Fifteen keys: twelve string-table ids from 2 to 13, and three dialog texts. String 1 is the
// caption (kCaptionString), which no --texts key reaches.
const TextKey kTextKeys[] = {
    {"no_disk_space", 2, 0, 0},    {"extract_failed", 3, 0, 0},
    {"launch_failed", 4, 0, 0},    {"cannot_create", 5, 0, 0},
    {"cannot_open", 6, 0, 0},      {"wrong_password", 7, 0, 0},
    {"confirm", 8, 0, 0},          {"no_directory", 9, 0, 0},
    {"corrupt", 10, 0, 0},         {"decompression_failed", 11, 0, 0},
    {"path_too_long", 12, 0, 0},   {"left_behind", 13, 0, 0},
    {"progress_text", 0, 101, 200},
    {"password_text", 0, 102, 200}, {"ok_button", 0, 102, 1},
};

const uint16_t kCaptionString = 1;
// The dialogs whose titles ApplyCaption sets; they are also the dialogs that the --texts dialog
// keys edit.
const uint16_t kDialogs[] = {101, 102};

// A linear search over kTextKeys; an unknown key gives nullptr, which is how IsTextKey answers.
const TextKey* FindKey(const std::string& key) {
  for (const TextKey& k : kTextKeys) {
    if (key == k.key) return &k;
  }
  return nullptr;
}

// The %s and %d of a text in order; false when a % starts anything else
// (%% is a percent sign).
bool Placeholders(const std::u16string& text, std::string* found) {
  // Trace: "Copied %d%% of %s" yields "%d%s". "%x", and a lone '%' at the end (next is 0), make it
  // return false.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
    if (next != u's' && next != u'd' && next != u'%') return false;
    if (next != u'%') *found += next == u's' ? "%s" : "%d";
    // Skips the character after '%', so "%%s" is a literal percent sign followed by s, not a
    // placeholder.
    ++i;
  }
  return true;
}

// --- Writing into the resources ------------------------------------------

Resource* FindOrFail(ResourceTree* tree, uint16_t type, uint16_t name, const char* what,
                     std::string* error) {
  // Any language matches. The const_cast is there because FindAnyLanguage returns const while
  // callers edit r->data in place.
  const Resource* found = tree->FindAnyLanguage(ResourceId::Number(type), ResourceId::Number(name));
  if (found == nullptr) {
    *error = std::string("the stub has no ") + what;
    return nullptr;
  }
  return const_cast<Resource*>(found);
}

// Replaces the strings of the string table by id (`texts`: id -> text).
bool ReplaceStrings(const std::vector<std::pair<uint16_t, std::string>>& texts,
                    ResourceTree* tree, std::string* error) {
  for (const auto& text : texts) {
    // Strings live in blocks of 16: id n sits in block n/16+1 at index n%16. Id 13 is block 1
    // index 13, and the caption's id 1 is block 1 index 1.
    uint16_t block = static_cast<uint16_t>(text.first / 16 + 1);
    Resource* r = FindOrFail(tree, kRtString, block, "string table", error);
    std::vector<std::u16string> strings;
    if (r == nullptr) return false;
    // The whole block is read, one entry replaced and the block rewritten, so its other strings
    // stay. Each text re-reads the block, so several ids in one block build on each other's
    // changes.
    if (!ReadStringBlock(r->data, &strings)) {
      *error = "the stub's string table is damaged";
      return false;
    }
    strings[text.first % 16] = Utf16(text.second);
    r->data = WriteStringBlock(strings);
  }
  return true;
}

// Changes dialog `id`: its title when `title` is given, else the text of
// control `control`.
bool EditDialog(uint16_t id, const std::string* title, uint16_t control, const std::string& text,
                ResourceTree* tree, std::string* error) {
  // The error text names the dialog by its id.
  Resource* r = FindOrFail(tree, kRtDialog, id, ("dialog " + std::to_string(id)).c_str(), error);
  if (r == nullptr) return false;
  DialogTemplate dialog;
  if (!ReadDialog(r->data, &dialog, error)) return false;
  if (title != nullptr) {
    dialog.title = Utf16(*title);
  } else {
    bool found = false;
    // Every item with the control id and a real text (not an ordinal) is changed, not only the
    // first one found.
    for (DialogItem& item : dialog.items) {
      if (item.id() != control || item.textIsOrdinal) continue;
      item.text = Utf16(text);
      found = true;
    }
    if (!found) {
      *error = "the stub's dialog " + std::to_string(id) + " has no text " +
               std::to_string(control);
      return false;
    }
  }
  // The template is rewritten from the parsed form in both cases, title or control text.
  r->data = WriteDialog(dialog);
  return true;
}

// The text the stub has where `key` goes, or false.
bool OriginalText(const ResourceTree& tree, const TextKey& key, std::u16string* text) {
  // Uses the same lookups as ReplaceStrings and EditDialog, so the placeholder check compares with
  // the exact text that would be replaced.
  if (key.stringId != 0) {
    const Resource* r = tree.FindAnyLanguage(ResourceId::Number(kRtString),
                                             ResourceId::Number(key.stringId / 16 + 1));
    std::vector<std::u16string> strings;
    if (r == nullptr || !ReadStringBlock(r->data, &strings)) return false;
    *text = strings[key.stringId % 16];
    return true;
  }
  const Resource* r = tree.FindAnyLanguage(ResourceId::Number(kRtDialog),
                                           ResourceId::Number(key.dialog));
  DialogTemplate dialog;
  std::string error;
  if (r == nullptr || !ReadDialog(r->data, &dialog, &error)) return false;
  for (const DialogItem& item : dialog.items) {
    if (item.id() == key.control && !item.textIsOrdinal) {
      *text = item.text;
      return true;
    }
  }
  return false;
}

bool ApplyTexts(const std::vector<ReplacedText>& texts, ResourceTree* tree, std::string* error) {
  std::vector<std::pair<uint16_t, std::string>> strings;
  // Dialog edits are made as the keys are met, while string-table texts are gathered and written
  // at the end in one ReplaceStrings call.
  for (const ReplacedText& t : texts) {
    // FindKey's result is used without a test; the keys reaching here are expected to have passed
    // IsTextKey.
    const TextKey& key = *FindKey(t.key);
    std::u16string original;
    // A key whose text the stub lacks is reported before any placeholder comparison.
    if (!OriginalText(*tree, key, &original)) {
      *error = "the stub has no text for \"" + t.key + "\"";
      return false;
    }
    std::string want, have;
    Placeholders(original, &want);
    // The replacement must hold the original's placeholders in the same order: against "Cannot
    // open %s", "Failed: %s" passes, while "%d" or "%s %s" is refused.
    if (!Placeholders(Utf16(t.utf8), &have) || have != want) {
      *error = "--texts: \"" + t.key + "\" must hold " +
               (want.empty() ? std::string("no placeholder") : "the placeholders " + want +
                                                                   " in this order") +
               ", as the original \"" + Utf8(original) + "\" does (a % sign is written %%)";
      return false;
    }
    if (key.stringId != 0) {
      strings.emplace_back(key.stringId, t.utf8);
    } else if (!EditDialog(key.dialog, nullptr, key.control, t.utf8, tree, error)) {
      return false;
    }
  }
  return ReplaceStrings(strings, tree, error);
}

bool ApplyCaption(const std::string& caption, ResourceTree* tree, std::string* error) {
  // The caption goes to string 1 first, then becomes the title of both dialogs; the first failure
  // stops the rest.
  if (!ReplaceStrings({{kCaptionString, caption}}, tree, error)) return false;
  for (uint16_t dialog : kDialogs) {
    if (!EditDialog(dialog, &caption, 0, std::string(), tree, error)) return false;
  }
  return true;
}

// The first icon group in the tree's order is the one Explorer shows.
const Resource* ProgramIconGroup(const ResourceTree& tree) {
  // Named groups rank before numbered ones, names compared by text and numbers by value, so the
  // group picked does not depend on the tree's stored order.
  const Resource* first = nullptr;
  for (const Resource& r : tree.resources()) {
    if (r.type.named() || r.type.number != kRtGroupIcon) continue;
    bool before = first == nullptr ||
                  (r.name.named() != first->name.named()
                       ? r.name.named()
                       : (r.name.named() ? r.name.text < first->name.text
                                         : r.name.number < first->name.number));
    if (before) first = &r;
  }
  return first;
}

bool ApplyIcon(const std::vector<unsigned char>& file, ResourceTree* tree, std::string* error) {
  std::vector<IconImage> images;
  if (!ReadIcoFile(file, &images, error)) return false;
  const Resource* group = ProgramIconGroup(*tree);
  // With no group in the stub, the new group is named 1 in US English.
  ResourceId groupName = group != nullptr ? group->name : ResourceId::Number(1);
  uint16_t language = group != nullptr ? group->language : kLanguageUsEnglish;
  std::vector<IconGroupEntry> old;
  // The return value is not checked; an unreadable group leaves old empty, so no old image is
  // removed.
  if (group != nullptr) ReadIconGroup(group->data, &old);
  // The old images go unless another group shows them too.
  std::vector<uint16_t> keep;
  // Collects the image ids referenced by every other icon group, so that an image they share is
  // not removed.
  for (const Resource& r : tree->resources()) {
    if (r.type.named() || r.type.number != kRtGroupIcon || r.name == groupName) continue;
    std::vector<IconGroupEntry> entries;
    ReadIconGroup(r.data, &entries);
    for (const IconGroupEntry& e : entries) keep.push_back(e.iconId);
  }
  for (const IconGroupEntry& e : old) {
    if (std::find(keep.begin(), keep.end(), e.iconId) == keep.end()) {
      tree->Remove(ResourceId::Number(kRtIcon), ResourceId::Number(e.iconId));
    }
  }
  // New image ids start one above the highest numbered icon left, and at least at 1: with icons 1
  // to 3 remaining, a five-image file gets ids 4 to 8.
  uint32_t next = 1;
  for (const Resource& r : tree->resources()) {
    if (!r.type.named() && r.type.number == kRtIcon && !r.name.named()) {
      next = std::max<uint32_t>(next, r.name.number + 1u);
    }
  }
  // Keeps every id assigned within the 16 bits an icon group entry holds.
  if (next + images.size() > 0xFFFF) {
    *error = "the icon has too many images";
    return false;
  }
  std::vector<IconGroupEntry> entries;
  for (IconImage& image : images) {
    IconGroupEntry e;
    e.width = image.width;
    e.height = image.height;
    e.colours = image.colours;
    e.planes = image.planes;
    e.bitCount = image.bitCount;
    e.bytes = static_cast<uint32_t>(image.data.size());
    e.iconId = static_cast<uint16_t>(next++);
    entries.push_back(e);
    // The image bytes are moved into the tree; images is not read again afterwards.
    tree->Put(ResourceId::Number(kRtIcon), ResourceId::Number(e.iconId), language,
              std::move(image.data));
  }
  // The new group takes the old group's name and language, so it replaces the one ProgramIconGroup
  // picked.
  tree->Put(ResourceId::Number(kRtGroupIcon), groupName, language, WriteIconGroup(entries));
  return true;
}

// Any value other than kHighest and kAdmin writes asInvoker.
const char* LevelName(Elevation e) {
  switch (e) {
    case Elevation::kHighest: return "highestAvailable";
    case Elevation::kAdmin: return "requireAdministrator";
    default: return "asInvoker";
  }
}

const char kLevelKey[] = "requestedExecutionLevel";

// Where the value of the manifest's level attribute lies: [*start, *end).
bool FindLevel(const std::string& manifest, size_t* start, size_t* end) {
  // Finds the first occurrence of the key, then a level=" after it and before the element's
  // closing '>'; the value ends at the next quote, which must also come before '>'. In
  // <requestedExecutionLevel level="asInvoker" uiAccess="false"/>, *start is at the 'a' and *end
  // at the quote after asInvoker. The 7 is the length of level=".
  size_t element = manifest.find(kLevelKey);
  if (element == std::string::npos) return false;
  size_t close = manifest.find('>', element);
  size_t attribute = manifest.find("level=\"", element + sizeof kLevelKey - 1);
  if (attribute == std::string::npos || attribute > close) return false;
  *start = attribute + 7;
  *end = manifest.find('"', *start);
  return *end != std::string::npos && *end < close;
}

bool ApplyElevation(Elevation elevation, ResourceTree* tree, std::string* error) {
  Resource* r = FindOrFail(tree, kRtManifest, 1, "manifest", error);
  if (r == nullptr) return false;
  std::string manifest(r->data.begin(), r->data.end());
  size_t start, end;
  if (!FindLevel(manifest, &start, &end)) {
    *error = "the stub's manifest requests no execution level";
    return false;
  }
  // Only the attribute's value changes; the rest of the manifest keeps its bytes.
  manifest.replace(start, end - start, LevelName(elevation));
  r->data = std::vector<unsigned char>(manifest.begin(), manifest.end());
  return true;
}

std::string JoinVersion(const uint16_t v[4]) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

void ApplyVersion(const Identity& id, ResourceTree* tree) {
  VersionInfo info;
  std::copy(id.version, id.version + 4, info.fileVersion);
  std::copy(id.version, id.version + 4, info.productVersion);
  std::string number = JoinVersion(id.version);
  const std::pair<const char16_t*, const std::string*> fields[] = {
      {u"CompanyName", &id.company},      {u"FileDescription", &id.description},
      {u"FileVersion", &number},          {u"LegalCopyright", &id.copyright},
      {u"OriginalFilename", &id.originalFilename}, {u"ProductName", &id.productName},
      {u"ProductVersion", &number}};
  for (const auto& f : fields) {
    if (!f.second->empty()) info.strings.emplace_back(f.first, Utf16(*f.second));
  }
  tree->Put(ResourceId::Number(kRtVersion), ResourceId::Number(1), kLanguageUsEnglish,
            WriteVersionInfo(info));
}

}  // namespace

bool IsTextKey(const std::string& key) { return FindKey(key) != nullptr; }

// Applied in a fixed order: icon, version, caption, texts, elevation. Only the parts that are set
// are applied, and the first failure stops the rest.
bool ApplyIdentity(const Identity& id, ResourceTree* tree, std::string* error) {
  if (!id.icon.empty() && !ApplyIcon(id.icon, tree, error)) return false;
  if (id.hasVersion) ApplyVersion(id, tree);
  if (!id.caption.empty() && !ApplyCaption(id.caption, tree, error)) return false;
  if (!id.texts.empty() && !ApplyTexts(id.texts, tree, error)) return false;
  if (id.elevation != Elevation::kUnchanged && !ApplyElevation(id.elevation, tree, error)) {
    return false;
  }
  return true;
}

// The resources are parsed from the image and edited in memory. image is handed to
// ReplaceResources only after every edit has succeeded.
bool RewriteStub(const Identity& identity, std::vector<unsigned char>* image, std::string* error) {
  ResourceTree tree;
  std::string reason;
  if (!ReadResources(*image, &tree, &reason)) {
    *error = "the stub " + reason;
    return false;
  }
  if (!ApplyIdentity(identity, &tree, error)) return false;
  if (!ReplaceResources(image, tree, &reason)) {
    *error = "the stub " + reason;
    return false;
  }
  return true;
}

bool ViewIdentity(const std::vector<unsigned char>& image, IdentityView* view, std::string* error) {
  PeHeaders headers;
  ResourceTree tree;
  // Only failing to read the headers or the resource tree returns false. Each part below is
  // optional, and one that is missing or unreadable just leaves its field empty.
  if (!ReadPeHeaders(image, &headers, error) || !ReadResources(image, &tree, error)) return false;
  view->storedChecksum = headers.checksum;
  const Resource* group = ProgramIconGroup(tree);
  std::vector<IconGroupEntry> entries;
  if (group != nullptr && ReadIconGroup(group->data, &entries)) {
    for (const IconGroupEntry& e : entries) view->icons.push_back(DescribeIcon(e));
  }
  const Resource* version =
      tree.FindAnyLanguage(ResourceId::Number(kRtVersion), ResourceId::Number(1));
  VersionInfo info;
  if (version != nullptr && ReadVersionInfo(version->data, &info)) {
    view->hasVersion = true;
    view->fileVersion = JoinVersion(info.fileVersion);
    for (const auto& s : info.strings) {
      view->versionStrings.emplace_back(Utf8(s.first), Utf8(s.second));
    }
  }
  // The caption is read with the same string-table lookup as the text keys, at string id 1.
  TextKey captionKey = {"caption", kCaptionString, 0, 0};
  std::u16string caption;
  if (OriginalText(tree, captionKey, &caption)) view->caption = Utf8(caption);
  const Resource* manifest =
      tree.FindAnyLanguage(ResourceId::Number(kRtManifest), ResourceId::Number(1));
  size_t start, end;
  if (manifest != nullptr) {
    std::string text(manifest->data.begin(), manifest->data.end());
    if (FindLevel(text, &start, &end)) {
      std::string level = text.substr(start, end - start);
      // Known levels are shortened to one word; any other value is shown as it stands, cut to 40
      // characters.
      view->elevation = level == "asInvoker"              ? "invoker"
                        : level == "highestAvailable"     ? "highest"
                        : level == "requireAdministrator" ? "admin"
                                                          : level.substr(0, 40);
    }
  }
  return true;
}

}  // namespace builder

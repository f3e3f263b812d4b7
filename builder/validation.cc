#include "builder/validation.h"

#include <cstring>
#include <map>

#include "builder/names.h"
#include "package/package_rules.h"
#include "platform/platform.h"

namespace builder {

namespace {

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::vector<std::string> SplitComponents(const std::string& path, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(separator, start);
    parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Converts one text field into the code page and checks its width.
void PlanText(const char* option, const std::string& text, size_t field, unsigned codePage,
              char* out, std::vector<std::string>* errors) {
  std::string bytes;
  if (!Utf8ToCodePage(text, codePage, &bytes)) {
    errors->push_back(std::string(option) + " cannot be written in code page " +
                      std::to_string(codePage) + "; change the text or choose another --codepage");
    return;
  }
  if (bytes.size() > field - 1) {
    errors->push_back(std::string(option) + " is " + std::to_string(bytes.size()) +
                      " bytes long in code page " + std::to_string(codePage) + "; at most " +
                      std::to_string(field - 1) + " fit; shorten it");
    return;
  }
  std::memset(out, 0, field);
  std::memcpy(out, bytes.data(), bytes.size());
}

// TEMP folders, without the final backslash: the shortest there is ("C:"),
// and the longest that is common enough to warn about.
const int kShortestTemp = 2;
const int kCommonTemp = 90;

bool IsTemporaryCopyName(const std::string& component) {
  return CaseFoldKey(component) == CaseFoldKey(package::kTemporaryCopyName);
}

}  // namespace

ZRDateTime RecordedTime(int64_t modified, int64_t sourceDateEpoch) {
  if (sourceDateEpoch >= 0 && modified > sourceDateEpoch) modified = sourceDateEpoch;
  ZRDateTime time;
  platform::Calendar local;
  if (platform::LocalCalendar(modified, &local)) time.FromCalendar(local);
  if (time.year < 1980 || !time.IsDosRepresentable()) {
    bool late = time.year > 2107;
    time.year = late ? 2107 : 1980;
    time.month = late ? 12 : 1;
    time.day = late ? 31 : 1;
    time.hour = late ? 23 : 0;
    time.minute = late ? 59 : 0;
    time.second = late ? 58 : 0;
  }
  time.second = static_cast<int16_t>(time.second & ~1);
  return time;
}

std::string SetupProgram(const std::string& command) {
  return command.substr(0, command.find(' '));
}

bool PlanPackage(const BuildSettings& settings, const SourceTree& tree, PackagePlan* plan,
                 std::vector<std::string>* errors) {
  const unsigned cp = settings.codePage;
  package::Descriptor& d = plan->descriptor;
  PlanText("--password", settings.password, package::kPasswordField, cp, d.password, errors);
  PlanText("--run", settings.setupCommand, package::kSetupCommandField, cp, d.setupCommand,
           errors);
  PlanText("--product", settings.productName, package::kProductNameField, cp, d.productName,
           errors);

  const size_t errorsBeforePrefix = errors->size();
  std::string prefix = settings.prefix;
  for (char& c : prefix) {
    if (c == '/') c = '\\';
  }
  if (!prefix.empty()) {
    if (prefix.back() != '\\') {
      errors->push_back("--prefix " + Quote(settings.prefix) +
                        " must end with a backslash (or be empty), like \"MyApp\\\"");
    } else {
      std::vector<std::string> parts = SplitComponents(prefix.substr(0, prefix.size() - 1), '\\');
      for (const std::string& part : parts) {
        const char* problem = WindowsNameProblem(part);
        if (problem != nullptr) {
          errors->push_back("--prefix " + Quote(settings.prefix) + ": " + Quote(part) + " " +
                            problem + "; choose another prefix");
          break;
        }
      }
    }
  }
  PlanText("--prefix", prefix, package::kStripPrefixField, cp, d.stripPrefix, errors);
  std::string prefixBytes(d.stripPrefix);
  // Names are judged below a sound prefix only: a bad one is reported once.
  const bool prefixSound = errors->size() == errorsBeforePrefix;

  if (tree.files.empty()) {
    errors->push_back("the source folder holds no files; there is nothing to package");
  }

  package::LeadBytes lead;
  package::LeadBytesOf(cp, &lead);
  std::map<std::string, std::string> fileKeys, folderKeys;  // fold key -> name
  for (const SourceFile& file : tree.files) {
    std::string shown = Quote(file.relative);
    std::vector<std::string> parts = SplitComponents(file.relative, '/');
    const char* problem = nullptr;
    std::string bad;
    for (const std::string& part : parts) {
      problem = WindowsNameProblem(part);
      if (problem == nullptr && IsTemporaryCopyName(part)) {
        problem = "is the name the installer gives its temporary copies";
      }
      if (problem != nullptr) {
        bad = part;
        break;
      }
    }
    if (problem != nullptr) {
      errors->push_back("source file " + shown + ": " + Quote(bad) + " " + problem +
                        "; rename it");
      continue;
    }
    if (file.size > INT32_MAX - 1024) {
      errors->push_back("source file " + shown +
                        " is 2 GiB or larger, more than a package holds; move it out of the "
                        "source folder and ship it beside the package");
      continue;
    }
    std::string relative = file.relative;
    for (char& c : relative) {
      if (c == '/') c = '\\';
    }
    std::string bytes;
    if (!Utf8ToCodePage(relative, cp, &bytes)) {
      errors->push_back("source file " + shown + ": the name cannot be written in code page " +
                        std::to_string(cp) + "; rename it or choose another --codepage");
      continue;
    }
    std::string name = prefixBytes + bytes;
    if (name.size() > static_cast<size_t>(package::kMaxNameLength)) {
      errors->push_back("source file " + shown + ": its stored name is " +
                        std::to_string(name.size()) + " bytes with the prefix; at most " +
                        std::to_string(package::kMaxNameLength) +
                        " fit; shorten the name or the --prefix");
      continue;
    }
    // What the installer judges, on the bytes it will read.
    package::NameParts where;
    package::Problem judged = package::JudgeName(name.data(), static_cast<int>(name.size()),
                                                 prefixBytes.c_str(), lead, &where);
    if (judged != package::kNoProblem && prefixSound) {
      errors->push_back("source file " + shown + ": the installer would refuse its stored name: " +
                        package::ProblemText(judged) + "; rename it");
      continue;
    }
    int longestTemp = package::LongestWorkingFolderFor(where) - package::kWorkingFolderAddition;
    if (judged == package::kNoProblem && longestTemp < kShortestTemp) {
      errors->push_back("source file " + shown + ": its path below the install folder is too "
                        "long to be unpacked below any TEMP folder; shorten it");
      continue;
    }
    if (judged == package::kNoProblem && longestTemp < kCommonTemp) {
      plan->warnings.push_back("source file " + shown + ": its path installs only where TEMP is "
                               "at most " + std::to_string(longestTemp) +
                               " characters long (TEMP folders of 60 to 100 characters are "
                               "common); shorten it");
    }
    std::string key = CaseFoldKey(file.relative);
    auto clash = fileKeys.find(key);
    if (clash != fileKeys.end()) {
      errors->push_back("source files " + Quote(clash->second) + " and " + shown +
                        " differ only in case; Windows would make them one file; rename one");
      continue;
    }
    fileKeys[key] = file.relative;
    size_t slash = 0;
    while ((slash = file.relative.find('/', slash)) != std::string::npos) {
      folderKeys.emplace(CaseFoldKey(file.relative.substr(0, slash)),
                         file.relative.substr(0, slash));
      ++slash;
    }

    PlannedFile planned;
    planned.source = file;
    planned.name = name;
    std::string folderPart;
    SplitAtLastSeparator(name, cp, &folderPart, &planned.namePart);
    if (planned.namePart.find('\\') != std::string::npos) {
      // A trail byte of a double-byte character: ZIP writers and readers
      // would take it for a folder separator inside the member name.
      errors->push_back("source file " + shown + ": in code page " + std::to_string(cp) +
                        " a byte of the file name is a backslash, which ZIP tools take for a "
                        "folder separator; rename it");
      continue;
    }
    planned.time = RecordedTime(file.modified, settings.sourceDateEpoch);
    plan->files.push_back(planned);
  }
  for (const auto& folder : folderKeys) {
    auto clash = fileKeys.find(folder.first);
    if (clash != fileKeys.end()) {
      errors->push_back("source file " + Quote(clash->second) + " and folder " +
                        Quote(folder.second) +
                        " differ only in case; Windows cannot hold both; rename one");
    }
  }

  // The installer takes the program as the text before the first blank and
  // quotes nothing it is given: quotes or a leading blank make a command it
  // can never start.
  const std::string& command = settings.setupCommand;
  std::string program = SetupProgram(command);
  if (!command.empty() && program.empty()) {
    errors->push_back("--run " + Quote(command) +
                      " starts with a blank; the program must come first: remove the blank");
  } else if (program.find('"') != std::string::npos) {
    errors->push_back("--run " + Quote(command) + ": the program " + Quote(program) +
                      " holds a quote; the installer takes the text before the first blank as "
                      "the program and adds its own quotes: give the path without quotes, and "
                      "rename any folder or file in it that holds a blank");
  } else if (!program.empty()) {
    for (char& c : program) {
      if (c == '\\') c = '/';
    }
    bool found = fileKeys.count(CaseFoldKey(program)) != 0;
    if (!found) {
      plan->warnings.push_back("the --run program " + Quote(program) +
                               " is not in the package; the installer will fail to start it");
    }
  }
  return errors->empty();
}

}  // namespace builder

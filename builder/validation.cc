#include "builder/validation.h"

#include <cstring>
#include <map>

#include "builder/case_clashes.h"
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

// `path` with every '/' and '\' made `separator`.
std::string WithSeparators(std::string path, char separator) {
  for (char& c : path) {
    if (c == '/' || c == '\\') c = separator;
  }
  return path;
}

std::string LastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first component of a '/'-separated source path that Windows or the
// installer cannot take, and why; null when all are sound.
const char* ComponentProblem(const std::string& relative, std::string* bad) {
  for (const std::string& part : SplitComponents(relative, '/')) {
    if (const char* problem = InstalledNameProblem(part)) {
      *bad = part;
      return problem;
    }
  }
  return nullptr;
}

void PlanTexts(const BuildSettings& settings, package::Descriptor* d,
               std::vector<std::string>* errors) {
  const unsigned cp = settings.codePage;
  PlanText("--password", settings.password, package::kPasswordField, cp, d->password, errors);
  PlanText("--run", StoredSetupCommand(settings.setupCommand), package::kSetupCommandField, cp,
           d->setupCommand, errors);
  PlanText("--product", settings.productName, package::kProductNameField, cp, d->productName,
           errors);
}

// Checks the prefix (a backslash at its end, sound folder names) and writes
// it into the descriptor. True when it is sound.
bool PlanPrefix(const BuildSettings& settings, package::Descriptor* d,
                std::vector<std::string>* errors) {
  const size_t errorsBefore = errors->size();
  std::string prefix = WithSeparators(settings.prefix, '\\');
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
  PlanText("--prefix", prefix, package::kStripPrefixField, settings.codePage, d->stripPrefix,
           errors);
  return errors->size() == errorsBefore;
}

// Plans the files one by one, then names the files that clash, each
// problem in the files' order.
class FilePlanner {
 public:
  FilePlanner(const BuildSettings& settings, const std::string& prefixBytes, bool prefixSound)
      : settings_(settings), prefixBytes_(prefixBytes), prefixSound_(prefixSound) {
    package::LeadBytesOf(settings.codePage, &lead_);
  }

  // Checks one file and adds it to the plan, or keeps its problem.
  // Warnings go to the plan.
  void Add(const SourceFile& file, PackagePlan* plan);
  // After the last file: one line per file with a problem (a clash with
  // an earlier file is named instead of any other), then one per file
  // where another file needs a folder.
  void Report(std::vector<std::string>* errors);
  bool HasFile(const std::string& relative) const {
    return fileKeys_.count(CaseFoldKey(relative)) != 0;
  }
  // The files (relative paths) whose last component is that of `relative`
  // in any case, in any folder.
  std::vector<std::string> FilesNamed(const std::string& relative) const;

 private:
  // The stored name (prefix and path in the code page) and what the
  // installer makes of it; false with the problem in *error.
  bool StoredName(const SourceFile& file, std::string* name, PackagePlan* plan,
                  std::string* error) const;
  // Checks the file's name part, where a double-byte character may hide
  // a backslash; false with the problem in *error.
  bool NamePart(const std::string& shown, const std::string& name, std::string* namePart,
                std::string* error) const;

  const BuildSettings& settings_;
  const std::string prefixBytes_;
  const bool prefixSound_;
  package::LeadBytes lead_;
  std::map<std::string, std::string> fileKeys_;  // fold key -> the first file's name
  // Per file added: its problem, and its number in clashes_ (-1: its name
  // was refused before the clash rule could take it).
  struct Outcome {
    std::string problem;  // "" for none
    long clashNumber = -1;
  };
  std::vector<Outcome> outcomes_;
  CaseClashes clashes_;
  long clashCount_ = 0;
};

bool FilePlanner::StoredName(const SourceFile& file, std::string* name, PackagePlan* plan,
                             std::string* error) const {
  const unsigned cp = settings_.codePage;
  const std::string shown = Quote(file.relative);
  std::string bytes;
  if (!Utf8ToCodePage(WithSeparators(file.relative, '\\'), cp, &bytes)) {
    *error = "source file " + shown + ": the name cannot be written in code page " +
             std::to_string(cp) + "; rename it or choose another --codepage";
    return false;
  }
  *name = prefixBytes_ + bytes;
  if (name->size() > static_cast<size_t>(package::kMaxNameLength)) {
    *error = "source file " + shown + ": its stored name is " + std::to_string(name->size()) +
             " bytes with the prefix; at most " + std::to_string(package::kMaxNameLength) +
             " fit; shorten the name or the --prefix";
    return false;
  }
  // What the installer judges, on the bytes it will read.
  package::NameParts where;
  package::Problem judged = package::JudgeName(name->data(), static_cast<int>(name->size()),
                                               prefixBytes_.c_str(), lead_, &where);
  if (judged != package::kNoProblem) {
    if (!prefixSound_) return true;  // a bad prefix is reported once, by itself
    *error = "source file " + shown + ": the installer would refuse its stored name: " +
             package::ProblemText(judged) + "; rename it";
    return false;
  }
  int longestTemp = package::LongestWorkingFolderFor(where) - package::kWorkingFolderAddition;
  if (longestTemp < kShortestTemp) {
    *error = "source file " + shown + ": its path below the install folder is too "
             "long to be unpacked below any TEMP folder; shorten it";
    return false;
  }
  if (longestTemp < kCommonTemp) {
    plan->warnings.push_back("source file " + shown + ": its path installs only where TEMP is "
                             "at most " + std::to_string(longestTemp) +
                             " characters long (TEMP folders of 60 to 100 characters are "
                             "common); shorten it");
  }
  return true;
}

bool FilePlanner::NamePart(const std::string& shown, const std::string& name,
                           std::string* namePart, std::string* error) const {
  const unsigned cp = settings_.codePage;
  std::string folderPart;
  SplitAtLastSeparator(name, cp, &folderPart, namePart);
  if (namePart->find('\\') == std::string::npos) return true;
  // A trail byte of a double-byte character: ZIP writers and readers
  // would take it for a folder separator inside the member name.
  *error = "source file " + shown + ": in code page " + std::to_string(cp) +
           " a byte of the file name is a backslash, which ZIP tools take for a "
           "folder separator; rename it";
  return false;
}

void FilePlanner::Add(const SourceFile& file, PackagePlan* plan) {
  const std::string shown = Quote(file.relative);
  std::string bad;
  outcomes_.emplace_back();
  std::string& problem = outcomes_.back().problem;
  if (const char* component = ComponentProblem(file.relative, &bad)) {
    problem = "source file " + shown + ": " + Quote(bad) + " " + component + "; rename it";
    return;
  }
  if (file.size > INT32_MAX - 1024) {
    problem = "source file " + shown +
              " is 2 GiB or larger, more than a package holds; move it out of the "
              "source folder and ship it beside the package";
    return;
  }
  PlannedFile planned;
  if (!StoredName(file, &planned.name, plan, &problem)) return;
  clashes_.Add(file.relative);
  outcomes_.back().clashNumber = clashCount_++;
  fileKeys_.emplace(CaseFoldKey(file.relative), file.relative);
  if (!NamePart(shown, planned.name, &planned.namePart, &problem)) return;
  planned.source = file;
  planned.time = RecordedTime(file.modified, settings_.sourceDateEpoch);
  plan->files.push_back(planned);
}

void FilePlanner::Report(std::vector<std::string>* errors) {
  clashes_.Find();
  for (const Outcome& outcome : outcomes_) {
    const std::string* same =
        outcome.clashNumber < 0 ? nullptr
                                : clashes_.SameAs(static_cast<size_t>(outcome.clashNumber));
    if (same != nullptr) {
      errors->push_back("source files " + Quote(*same) + " and " +
                        Quote(clashes_.Name(static_cast<size_t>(outcome.clashNumber))) +
                        " differ only in case; Windows would make them one file; rename one");
    } else if (!outcome.problem.empty()) {
      errors->push_back(outcome.problem);
    }
  }
  for (const auto& clash : clashes_.FilesWhereFoldersAre()) {
    errors->push_back("source file " + Quote(clash.first) + " and folder " +
                      Quote(clash.second) +
                      " differ only in case; Windows cannot hold both; rename one");
  }
}

std::vector<std::string> FilePlanner::FilesNamed(const std::string& relative) const {
  const std::string key = CaseFoldKey(LastComponent(relative));
  std::vector<std::string> found;
  for (const auto& file : fileKeys_) {
    if (CaseFoldKey(LastComponent(file.second)) == key) found.push_back(file.second);
  }
  return found;
}

// The program part of a setup command as a path below the unpacked tree,
// with '/': "./" and ".\\" in front name the tree itself.
std::string ProgramInTree(const std::string& program) {
  std::string path = WithSeparators(program, '/');
  while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
  return path;
}

// The installer takes the program as the text before the first blank and
// quotes nothing it is given: quotes or a leading blank make a command it
// can never start, and so does a program that is not among the files (the
// package would fail on every machine), which is named with the files that
// come close.
void CheckSetupProgram(const std::string& command, const FilePlanner& files,
                       std::vector<std::string>* errors) {
  std::string program = SetupProgram(command);
  if (!command.empty() && program.empty()) {
    errors->push_back("--run " + Quote(command) +
                      " starts with a blank; the program must come first: remove the blank");
  } else if (program.find('"') != std::string::npos) {
    errors->push_back("--run " + Quote(command) + ": the program " + Quote(program) +
                      " holds a quote; the installer takes the text before the first blank as "
                      "the program and adds its own quotes: give the path without quotes, and "
                      "rename any folder or file in it that holds a blank");
  } else if (!program.empty() && !files.HasFile(ProgramInTree(program))) {
    std::string line = "--run " + Quote(command) + ": the program " + Quote(program) +
                       " is not among the files below the source folder; the installer "
                       "could never start it";
    std::vector<std::string> near = files.FilesNamed(ProgramInTree(program));
    if (near.empty()) {
      line += "; give the path of a packed program, relative to the source folder";
    } else {
      line += "; did you mean";
      for (size_t i = 0; i < near.size(); ++i) line += (i == 0 ? " " : " or ") + Quote(near[i]);
      line += "?";
    }
    errors->push_back(line);
  }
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

std::string StoredSetupCommand(const std::string& command) {
  std::string program = SetupProgram(command);
  return WithSeparators(program, '\\') + command.substr(program.size());
}

bool PlanPackage(const BuildSettings& settings, const SourceTree& tree, PackagePlan* plan,
                 std::vector<std::string>* errors) {
  PlanTexts(settings, &plan->descriptor, errors);
  const bool prefixSound = PlanPrefix(settings, &plan->descriptor, errors);
  if (tree.files.empty()) {
    errors->push_back("the source folder holds no files; there is nothing to package");
  }
  FilePlanner files(settings, std::string(plan->descriptor.stripPrefix), prefixSound);
  for (const SourceFile& file : tree.files) files.Add(file, plan);
  files.Report(errors);
  CheckSetupProgram(settings.setupCommand, files, errors);
  return errors->empty();
}

}  // namespace builder

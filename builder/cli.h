// Command-line parsing and the program's voice: one line per error on
// stderr, warnings unless quiet, and the exit codes.
#ifndef VSFX_BUILDER_CLI_H_
#define VSFX_BUILDER_CLI_H_

#include <map>
#include <string>
#include <vector>

namespace builder {

enum ExitCode {
  kExitOk = 0,
  kExitFailure = 1,  // the work failed: a damaged package, a disk error
  kExitUsage = 2,    // the command line or the input needs changing
};

struct OptionRule {
  const char* longName;  // without "--"
  char shortName;        // 0 for none
  bool takesValue;
  bool repeatable = false;  // may be given again; every value is kept
};

struct ParsedArgs {
  std::map<std::string, std::string> values;  // by long name; flags hold ""
  std::vector<std::string> positionals;
  std::map<std::string, std::vector<std::string>> lists;  // repeatable ones, in order
  bool Has(const char* name) const { return values.count(name) != 0; }
  const std::string& Get(const char* name) const { return values.at(name); }
  std::vector<std::string> All(const char* name) const {
    auto found = lists.find(name);
    return found == lists.end() ? std::vector<std::string>() : found->second;
  }
};

// Parses argv[first..argc): "--name value", "--name=value", "-x value",
// "-x", and "--" ending the options. False with a one-line reason.
bool ParseArgs(int argc, char** argv, int first, const std::vector<OptionRule>& rules,
               ParsedArgs* parsed, std::string* error);

// "vsfx: error: TEXT" on stderr; "vsfx: warning: TEXT" on stderr.
void PrintError(const std::string& text);
void PrintWarning(const std::string& text);
// A UTF-8 text as the terminal shows it (the system's encoding).
std::string Shown(const std::string& utf8);

// A bar on stderr, redrawn when its percent changes; drawn only when
// `enabled` (a terminal, not quiet). Finish ends its line.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  void Update(size_t done, size_t total);
  void Finish();

 private:
  bool enabled_;
  int shown_ = -1;
};

}  // namespace builder

#endif  // VSFX_BUILDER_CLI_H_

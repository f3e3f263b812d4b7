// Command-line parsing and the program's voice: one line per error on
// stderr, warnings unless quiet, and the exit codes.
#ifndef VSFX_BUILDER_CLI_H_
#define VSFX_BUILDER_CLI_H_

#include <cstdint>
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

// Reads the whole file at `path` (a stub, an icon, a texts or exclude file
// named on the command line) into `bytes`. Only a regular file is read: a
// folder, FIFO, socket or device is refused without waiting on it or
// reading a byte. False with a reason (InputFailure's, or "it is N bytes;
// at most LIMIT are taken") when it cannot be read or is larger than `limit`.
bool ReadWholeFile(const std::string& path, int64_t limit, std::vector<unsigned char>* bytes,
                   std::string* error);

// Why an input could not be opened or read, from LastError(): the system's
// text, or for an open of kOpenRegularFile that found something else, that.
std::string InputFailure(int error);

// "vsfx: error: TEXT" on stderr; "vsfx: warning: TEXT" on stderr.
void PrintError(const std::string& text);
void PrintWarning(const std::string& text);
// A UTF-8 text as the terminal shows it (the system's encoding).
std::string Shown(const std::string& utf8);

// A bar on stderr of bytes done of bytes total, and files; drawn only when
// `enabled` (a terminal, not quiet). Updates may come as often as every
// buffer: it is redrawn at most five times a second, and always for the
// last file. It never moves back. Finish ends its line.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  void Update(int64_t bytesDone, int64_t bytesTotal, size_t filesDone, size_t filesTotal);
  void Finish();

  // "512 B", "1.5 KiB", "400.0 MiB": a byte count as the bar shows it.
  static std::string Bytes(int64_t count);

 private:
  bool enabled_;
  bool drawn_ = false;
  int64_t shownBytes_ = 0;
  int64_t lastDraw_ = 0;  // steady clock, milliseconds
};

}  // namespace builder

#endif  // VSFX_BUILDER_CLI_H_

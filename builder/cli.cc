/*
 * Shared console plumbing for the builder's commands. ParseArgs splits argv into positionals and
 * option values by a rule table. PrintError and PrintWarning write to stderr in the native
 * encoding. ProgressBar redraws one stderr line at a limited rate. ReadWholeFile loads a regular
 * file up to a size limit and gives an error text on failure.
 */
#include "builder/cli.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "builder/names.h"
#include "platform/platform.h"

namespace builder {

namespace {

const OptionRule* FindLong(const std::vector<OptionRule>& rules, const std::string& name) {
  for (const OptionRule& rule : rules) {
    if (name == rule.longName) return &rule;
  }
  return nullptr;
}

const OptionRule* FindShort(const std::vector<OptionRule>& rules, char name) {
  for (const OptionRule& rule : rules) {
    if (rule.shortName != 0 && rule.shortName == name) return &rule;
  }
  return nullptr;
}

}  // namespace

bool ParseArgs(int argc, char** argv, int first, const std::vector<OptionRule>& rules,
               ParsedArgs* parsed, std::string* error) {
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-", anything not starting with '-', and everything after "--" are positionals.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed->positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionRule* rule = nullptr;
    std::string value;
    bool inlineValue = false;
    std::string shown = arg;
    // Long options take "--name=value" or "--name value". The "=" form is marked inline so a flag
    // given one can be rejected.
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        inlineValue = true;
      }
      shown = "--" + name;
      rule = FindLong(rules, name);
    } else if (arg.size() == 2) {
      rule = FindShort(rules, arg[1]);
    }
    if (rule == nullptr) {
      *error = "unknown option " + Shown(shown.substr(0, 64));
      return false;
    }
    if (rule->takesValue && !inlineValue) {
      if (i + 1 >= argc) {
        *error = "option " + shown + " needs a value";
        return false;
      }
      value = argv[++i];
    } else if (!rule->takesValue && inlineValue) {
      *error = "option " + shown + " takes no value";
      return false;
    }
    // A repeatable option collects every value in `lists`, while `values` holds the last one. A
    // value-less flag stores an empty string, so presence alone is recorded.
    if (rule->repeatable) parsed->lists[rule->longName].push_back(value);
    if (!rule->repeatable && parsed->values.count(rule->longName) != 0) {
      *error = "option --" + std::string(rule->longName) + " is given twice";
      return false;
    }
    parsed->values[rule->longName] = value;
  }
  return true;
}

std::string Shown(const std::string& utf8) {
  std::string native;
  // Falls back to the UTF-8 text when it cannot be converted.
  return Utf8ToNative(utf8, &native) ? native : utf8;
}

void PrintError(const std::string& text) {
  // Flushing stdout first keeps earlier normal output ahead of the message when both go to one
  // terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "vsfx: error: %s\n", Shown(text).c_str());
}

void PrintWarning(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "vsfx: warning: %s\n", Shown(text).c_str());
}

// 1536 gives "1.5 KiB". Units stop at GiB, so 5 TiB shows as "5120.0 GiB".
std::string ProgressBar::Bytes(int64_t count) {
  if (count < 1024) return std::to_string(count) + " B";
  const char* units[] = {"KiB", "MiB", "GiB"};
  double value = static_cast<double>(count) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 2) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

void ProgressBar::Update(int64_t bytesDone, int64_t bytesTotal, size_t filesDone,
                         size_t filesTotal) {
  if (!enabled_) return;
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const bool last = filesDone == filesTotal;
  // Redraws at most every 200 ms, but the final state (all files done) is always drawn.
  if (drawn_ && !last && now - lastDraw_ < 200) return;
  drawn_ = true;
  lastDraw_ = now;
  // The byte count shown never goes back, even if a caller reports less than before.
  shownBytes_ = std::max(shownBytes_, bytesDone);
  // With 50 of 200 bytes done, that is 25%, and 25 * 30 / 100 = 7 of the 30 cells are filled. An
  // empty total shows 100%.
  int percent = bytesTotal > 0 ? static_cast<int>(shownBytes_ * 100 / bytesTotal) : 100;
  if (last) percent = 100;
  const int width = 30;
  int filled = percent * width / 100;
  // "%.*s" takes the first `filled` '#' and then `width - filled` spaces from the fixed
  // 30-character strings.
  std::fprintf(stderr, "\r[%.*s%.*s] %3d%% %s of %s, %s/%s files   ", filled,
               "##############################", width - filled,
               "                              ", percent, Bytes(shownBytes_).c_str(),
               Bytes(bytesTotal).c_str(), std::to_string(filesDone).c_str(),
               std::to_string(filesTotal).c_str());
  std::fflush(stderr);
}

void ProgressBar::Finish() {
  if (enabled_ && drawn_) std::fprintf(stderr, "\n");
  drawn_ = false;
}

std::string InputFailure(int error) {
  // ENODEV is read as the open refusing a path that is not a regular file.
  if (error == ENODEV) return "it is not a regular file (a folder, pipe, socket or device)";
  return std::strerror(error);
}

bool ReadWholeFile(const std::string& path, int64_t limit, std::vector<unsigned char>* bytes,
                   std::string* error) {
  int handle = platform::Open(path.c_str(), platform::kOpenRegularFile);
  // A failed open leaves length at -1, so one branch reports both failures.
  int64_t length = handle >= 0 ? platform::Length(handle) : -1;
  if (length < 0) {
    *error = InputFailure(platform::LastError());
    if (handle >= 0) platform::Close(handle);
    return false;
  }
  if (length > limit) {
    platform::Close(handle);
    *error = "it is " + std::to_string(length) + " bytes; at most " + std::to_string(limit) +
             " are taken";
    return false;
  }
  bytes->resize(static_cast<size_t>(length));
  // An empty file is not read at all, so a zero-length read never counts as failure.
  bool ok = length == 0 || platform::Read(handle, bytes->data(), length) == length;
  if (!ok) *error = InputFailure(platform::LastError());
  platform::Close(handle);
  return ok;
}

}  // namespace builder

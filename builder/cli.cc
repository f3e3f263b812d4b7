#include "builder/cli.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "builder/names.h"

namespace builder {

namespace {

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const OptionSpec& spec : specs) {
    if (name == spec.longName) return &spec;
  }
  return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char name) {
  for (const OptionSpec& spec : specs) {
    if (spec.shortName != 0 && spec.shortName == name) return &spec;
  }
  return nullptr;
}

}  // namespace

bool ParseArgs(int argc, char** argv, int first, const std::vector<OptionSpec>& specs,
               ParsedArgs* parsed, std::string* error) {
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed->positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::string value;
    bool inlineValue = false;
    std::string shown = arg;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        inlineValue = true;
      }
      shown = "--" + name;
      spec = FindLong(specs, name);
    } else if (arg.size() == 2) {
      spec = FindShort(specs, arg[1]);
    }
    if (spec == nullptr) {
      *error = "unknown option " + Shown(shown.substr(0, 64));
      return false;
    }
    if (spec->takesValue && !inlineValue) {
      if (i + 1 >= argc) {
        *error = "option " + shown + " needs a value";
        return false;
      }
      value = argv[++i];
    } else if (!spec->takesValue && inlineValue) {
      *error = "option " + shown + " takes no value";
      return false;
    }
    if (parsed->values.count(spec->longName) != 0) {
      *error = "option --" + std::string(spec->longName) + " is given twice";
      return false;
    }
    parsed->values[spec->longName] = value;
  }
  return true;
}

std::string Shown(const std::string& utf8) {
  std::string native;
  return Utf8ToNative(utf8, &native) ? native : utf8;
}

void PrintError(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "vsfx: error: %s\n", Shown(text).c_str());
}

void PrintWarning(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "vsfx: warning: %s\n", Shown(text).c_str());
}

void ProgressBar::Update(size_t done, size_t total) {
  if (!enabled_ || total == 0) return;
  int percent = static_cast<int>(done * 100 / total);
  if (percent == shown_) return;
  shown_ = percent;
  const int width = 40;
  int filled = percent * width / 100;
  std::fprintf(stderr, "\r[%.*s%.*s] %3d%% %s/%s files", filled,
               "########################################", width - filled,
               "                                        ", percent,
               std::to_string(done).c_str(), std::to_string(total).c_str());
  std::fflush(stderr);
}

void ProgressBar::Finish() {
  if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\n");
  shown_ = -1;
}

}  // namespace builder

#include "builder/cli.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "builder/names.h"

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

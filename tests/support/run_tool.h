// Runs a shell command of the native build machine (popen: POSIX only) and
// collects what it prints, for tests that hand files to other tools.
#ifndef VSFX_TESTS_SUPPORT_RUN_TOOL_H_
#define VSFX_TESTS_SUPPORT_RUN_TOOL_H_

#ifndef _WIN32
#include <cstdio>
#include <string>

// Runs `command` with its stderr joined to its stdout, appends that output
// to *output and returns the exit status as pclose gives it (0: success),
// or -1 when the command cannot be started.
inline int RunTool(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output->append(chunk, n);
  return pclose(pipe);
}
#endif  // _WIN32

#endif  // VSFX_TESTS_SUPPORT_RUN_TOOL_H_

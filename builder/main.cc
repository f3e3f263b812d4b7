// vsfx: builds, lists, verifies and extracts self-extracting packages, and
// lists, tests and extracts ZIP archives.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "builder/cli.h"
#include "builder/commands.h"

#ifndef VSFX_VERSION
#define VSFX_VERSION "0.0.0"
#endif

namespace {

int Run(int argc, char** argv) {
  using namespace builder;
  const char* command = argc > 1 ? argv[1] : "";
  if (std::strcmp(command, "build") == 0) return RunBuild(argc, argv);
  if (std::strcmp(command, "list") == 0) return RunList(argc, argv);
  if (std::strcmp(command, "verify") == 0) return RunVerify(argc, argv);
  if (std::strcmp(command, "extract") == 0) return RunExtract(argc, argv);
  if (std::strcmp(command, "unzip") == 0) return RunUnzip(argc, argv);
  if (std::strcmp(command, "--version") == 0) {
    std::printf("vsfx %s\n", VSFX_VERSION);
    return kExitOk;
  }
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
      std::strcmp(command, "help") == 0) {
    PrintOverview();
    return kExitOk;
  }
  if (argc < 2) {
    PrintOverview();
    return kExitUsage;
  }
  PrintError(std::string("unknown command \"") + std::string(command).substr(0, 64) +
             "\"; run vsfx --help");
  return kExitUsage;
}

}  // namespace

// The commands report their own failures. What the standard library throws
// (memory it cannot have) ends here, after the unwinding has removed any
// temporary file, as one line instead of an abort.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("vsfx: error: not enough memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vsfx: error: %s\n", e.what());
  }
  return builder::kExitFailure;
}

namespace builder {

void PrintOverview() {
  std::fputs(
      "usage: vsfx COMMAND [options]\n"
      "\n"
      "  vsfx build SOURCE_DIR -o PACKAGE.exe [options]   make a package\n"
      "  vsfx list PACKAGE                                 show its settings and files\n"
      "  vsfx verify PACKAGE                               check it as the installer reads it\n"
      "  vsfx extract PACKAGE DIR                          unpack it without running it\n"
      "  vsfx unzip ARCHIVE [-d DIR] [-l] [-t]             extract, list or test a ZIP archive\n"
      "  vsfx --version\n"
      "\n"
      "vsfx COMMAND --help describes each command.\n"
      "Exit status: 0 success, 1 failure, 2 bad command line or input.\n",
      stdout);
}

}  // namespace builder

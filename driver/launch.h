// Running the setup program and waiting for it (launch.cc).
#ifndef VSFX_DRIVER_LAUNCH_H_
#define VSFX_DRIVER_LAUNCH_H_

#include <windows.h>
#include <shellapi.h>

#include "package/package_format.h"

// Assembles the command line into `out` (COMMAND_LINE_SIZE bytes): the
// quoted program path, the extractor's arguments except "-p" ones (quoted
// where they hold blanks), the command's own arguments, and " -sms" when
// the command contains SETUP in any case. The package's options may put
// the command's arguments before the extractor's and leave out " -sms".
// False when it does not fit.
BOOL BuildSetupCommandLine(const char* workingFolder, const char* setupCommand, int argc,
                           char** argv, char* out, int outSize,
                           const package::PackageOptions& options = package::PackageOptions());
// The system calls that start the setup program. Tests replace them to
// drive what Wine never does (a start refused for want of elevation).
struct LaunchCalls {
  decltype(&CreateProcessA) createProcess;
  decltype(&ShellExecuteExA) shellExecuteEx;
};
extern LaunchCalls launchCalls;
// Starts `commandLine` (its program quoted) with its window shown, in the
// extractor's folder; with a `job`, inside it (*inJob tells whether it got
// in). When Windows refuses for want of elevation (740), starts the same
// program, arguments and folder through the shell, which asks for consent;
// that process is outside any job. Returns 0 with the process handle (null
// when the shell gives none), or the system error of the start.
DWORD StartSetupProcess(char* commandLine, HANDLE job, HANDLE* process, BOOL* inJob);
// Runs the setup program, waits for it and any "vrdelete" window, cleans
// up, and reports a failed start (message 4). Sets runState.setupExitCode to the
// program's exit code, or to the system error of a start or a wait that
// failed.
void LaunchSetup(const char* setupCommand);

#endif  // VSFX_DRIVER_LAUNCH_H_

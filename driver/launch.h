// Running the setup program and waiting for it (launch.cc).
#ifndef VSFX_DRIVER_LAUNCH_H_
#define VSFX_DRIVER_LAUNCH_H_

#include <windows.h>

// Assembles the command line into `out` (COMMAND_LINE_SIZE bytes): the
// quoted program path, the extractor's arguments except "-p" ones (quoted
// where they hold blanks), the command's own arguments, and " -sms" when
// the command contains SETUP in any case. False when it does not fit.
BOOL BuildSetupCommandLine(const char* workingFolder, const char* setupCommand, int argc,
                           char** argv, char* out, int outSize);
// Runs the setup program, waits for it and any "vrdelete" window, cleans
// up, and reports a failed start (message 4). Sets runState.setupExitCode to the
// program's exit code, or to the system error of a start or a wait that
// failed.
void LaunchSetup(const char* setupCommand);

#endif  // VSFX_DRIVER_LAUNCH_H_

// Start-up, options, outcome and the exit code (entry.cc).
#ifndef VSFX_DRIVER_ENTRY_H_
#define VSFX_DRIVER_ENTRY_H_

#include <windows.h>

// Runs the whole package: the result's exit code.
int RunStub(HINSTANCE instance);
// The process exit code for a run that ended with `result` (a Result):
// EXIT_SESSION_ENDED whenever the session is ending; after RESULT_OK the
// setup program's (runState.setupExitCode: 0 without a setup program, the
// system error when it did not start); otherwise an ExitCode, chosen for a
// failed write by runState.lastWriteError (a full disk or not) and for a
// failed image by runState.extractFailure. A code without a case of its
// own is a damaged package (EXIT_DAMAGED).
int ExitCodeFor(int result);

#endif  // VSFX_DRIVER_ENTRY_H_

// Start-up, options, outcome, messages and the exit code (entry.cc).
#ifndef VSFX_DRIVER_ENTRY_H_
#define VSFX_DRIVER_ENTRY_H_

#include <windows.h>

// Shows a message box with these arguments, or in silent mode appends the
// text and CR LF to the log and returns 1. Returns the box's answer (0 if
// it could not be shown).
int ReportMessage(HWND owner, const char* text, const char* caption, UINT type);
// Loads string `id` (and the caption) and reports it with the arguments
// that MessagePlaceholders(id) names put in by FillMessage (a null
// `textArg` counts as empty); the string is never a printf format.
int ReportString(HWND owner, UINT id, UINT type, const char* textArg = nullptr, int intArg = 0);
// The conversions string `id` holds, in order: "s" for ReportString's
// `textArg`, "d" for its `intArg`; "" for a string without arguments. The
// one table of what each message takes.
const char* MessagePlaceholders(UINT id);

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

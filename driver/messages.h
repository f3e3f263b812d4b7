// The stub's messages: the table of what each takes, a message box or, in
// silent mode, a line of the log (messages.cc).
#ifndef VSFX_DRIVER_MESSAGES_H_
#define VSFX_DRIVER_MESSAGES_H_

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

// Chooses the silent run's log and creates it empty: "-f2"'s path
// (runState.logFilePath), a bare name of it in the executable's folder, or
// SETUP.LOG there.
void PrepareLogFile();

#endif  // VSFX_DRIVER_MESSAGES_H_

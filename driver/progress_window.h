// The progress window and the password dialog (progress_window.cc).
#ifndef VSFX_DRIVER_PROGRESS_WINDOW_H_
#define VSFX_DRIVER_PROGRESS_WINDOW_H_

#include <windows.h>

// WM_USER + 100: the archive library's window monitor reports the job's
// percent (-1 for an empty job) as both parameters.
const UINT WM_EXTRACT_PROGRESS = WM_USER + 100;
// End code of the password dialog after a correct entry.
const INT_PTR PASSWORD_ACCEPTED = 1586;

// Registers the window class "Progress" that the progress window's template
// names, with ProgressWindowProc, the package icon, the wait cursor and
// runState.faceBrush as its background (so the brushes are made first).
// False when it cannot: the template then makes no window, and the run
// goes on without one.
BOOL RegisterProgressClass(HINSTANCE instance);
// Makes the four pens of the bar's sunken frame into runState.framePens.
// False when any is missing; GDI draws nothing with a null pen.
BOOL CreateFramePens();
// Deletes the pens that were made and clears every slot; safe to repeat.
void DeleteFramePens();
// The progress window's procedure. It runs nested in whichever pump
// dispatches to it: it centres the window, draws the bar (WM_DRAWITEM),
// moves it on WM_EXTRACT_PROGRESS, keeps the wait cursor, agrees to a
// session end and runs OnSessionEnd when the session does end.
LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// How often the extraction looks at the message queue, in milliseconds:
// the library's heartbeats and UpdateProgress pump at this pace (set with
// ZRSetPumpInterval for the whole run). Well inside the 50 ms in which a
// window must answer, and far rarer than the buffers of a run. Once the
// session is asked whether it may end, every heartbeat pumps until the end
// comes or is called off.
const DWORD kPumpIntervalMs = 10;
// Moves the bar, and drains the message queue when a pump is due
// (ZRPumpIsDue): `extractPercent` is 0 while copying, the monitor's
// percent during extraction, 100 after it.
void UpdateProgress(int extractPercent);
// The bar's value for the current counters (the arithmetic of UpdateProgress).
int ProgressPercent(int extractPercent);
// Takes and dispatches every pending message of the thread; window
// procedures, OnSessionEnd among them, run inside it.
void PumpMessages();
// Show and repaint, or hide, the progress window; nothing when there is
// none (no display, or destroyed at a session end). A hidden window stays
// for the outcome.
void ShowProgressWindow();
void HideProgressWindow();
// Whether the user knows runState.packagePassword. A -p, or silent mode
// (where a missing -p never matches), decides without a window; otherwise
// the password dialog asks once. An over-long -p never matches.
BOOL VerifyPassword();
// WM_ENDSESSION's work: sets runState.sessionEnding, cleans up at once
// unless the record loop is running (it then stops at its next pump and
// the entry cleans up), and destroys the progress window.
void OnSessionEnd();

#endif  // VSFX_DRIVER_PROGRESS_WINDOW_H_

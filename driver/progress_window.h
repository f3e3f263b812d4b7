// The progress window and the password dialog (progress_window.cc).
#ifndef VSFX_DRIVER_PROGRESS_WINDOW_H_
#define VSFX_DRIVER_PROGRESS_WINDOW_H_

#include <windows.h>

// WM_USER + 100: the archive library's window monitor reports the job's
// percent (-1 for an empty job) as both parameters.
const UINT WM_EXTRACT_PROGRESS = WM_USER + 100;
// End code of the password dialog after a correct entry.
const INT_PTR PASSWORD_ACCEPTED = 1586;

BOOL RegisterProgressClass(HINSTANCE instance);
BOOL CreateFramePens();
void DeleteFramePens();
LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Drains the message queue and moves the bar: `extractPercent` is 0 while
// copying, the monitor's percent during extraction, 100 after it.
void UpdateProgress(int extractPercent);
// The bar's value for the current counters (the arithmetic of UpdateProgress).
int ProgressPercent(int extractPercent);
// Takes and dispatches every pending message of the thread.
void PumpMessages();
void ShowProgressWindow();
void HideProgressWindow();
BOOL VerifyPassword();
// The session-end handler's work: see progress_window.cc.
void OnSessionEnd();

#endif  // VSFX_DRIVER_PROGRESS_WINDOW_H_

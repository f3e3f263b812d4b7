// The progress window (dialog template 101, class "Progress") with its
// owner-drawn percentage bar, and the password dialog (template 102). The
// layout of both lives in resources/stub.rc.
//
// The bar's value is the text of IDC_PROGRESS_BAR: UpdateProgress writes
// it, DrawProgressBar reads it back.
#include "driver/progress_window.h"
#include "driver/cleanup.h"
#include "driver/run_state.h"
#include "resources/resource.h"

#include "archive/storage/storage.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kNavy = RGB(0, 0, 128);
const int kFramePenColours[4] = {COLOR_BTNHIGHLIGHT, COLOR_BTNFACE, COLOR_BTNSHADOW,
                                 COLOR_BTNTEXT};

void CentreWindow(HWND window) {
  RECT r;
  if (!GetWindowRect(window, &r)) return;
  int width = r.right - r.left, height = r.bottom - r.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  MoveWindow(window, x, y, width, height, TRUE);
}

void Line(HDC dc, int pen, int x0, int y0, int x1, int y1, int x2, int y2) {
  SelectObject(dc, runState.framePens[pen]);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  LineTo(dc, x2, y2);
}

void DrawSunkenFrame(HDC dc, const RECT& r) {
  Line(dc, 2, r.left, r.bottom, r.left, r.top, r.right, r.top);
  Line(dc, 3, r.left + 1, r.bottom - 1, r.left + 1, r.top + 1, r.right - 1, r.top + 1);
  Line(dc, 0, r.left, r.bottom, r.right, r.bottom, r.right, r.top);
  Line(dc, 1, r.left + 1, r.bottom - 1, r.right - 1, r.bottom - 1, r.right - 1, r.top);
}

// Navy up to the percentage, white after it; the text "N %" centred,
// white on navy and navy on white, so it changes colour where the edge
// crosses it.
void DrawProgressBar(const DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT client;
  if (!GetClientRect(item->hwndItem, &client)) return;
  int width = client.right, height = client.bottom;
  RECT frame = {0, 0, width - 1, height - 1};
  DrawSunkenFrame(dc, frame);
  char text[32];
  int length = GetWindowTextA(item->hwndItem, text, 25);
  text[length] = '\0';
  int value = atoi(text);
  if (value < 0) value = 0;
  if (value > 100) value = 100;
  memcpy(text + length, " %", 3);  // at most 24 + 2 characters in 32 bytes
  length += 2;
  // Below about 1 % the edge falls left of the inner rectangle; the white
  // part must not start there, over the frame.
  int edge = value * (width - 2) / 100;
  if (edge < 2) edge = 2;
  RECT blue = {2, 2, edge, height - 2};
  RECT white = {edge, 2, width - 2, height - 2};
  FillRect(dc, &blue, runState.blueBrush);
  FillRect(dc, &white, runState.whiteBrush);
  SIZE extent;
  if (!GetTextExtentPoint32A(dc, text, length, &extent)) return;
  int x = (width - 2 - extent.cx) / 2, y = (height - 2 - extent.cy) / 2;
  SetTextColor(dc, kWhite);
  SetBkColor(dc, kNavy);
  ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &blue, text, length, nullptr);
  SetTextColor(dc, kNavy);
  SetBkColor(dc, kWhite);
  ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &white, text, length, nullptr);
}

LRESULT OnDrawItem(HWND window, WPARAM wparam, LPARAM lparam) {
  const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
  int saved = SaveDC(item->hDC);
  DrawProgressBar(item);
  if (saved != 0) RestoreDC(item->hDC, saved);
  return DefWindowProcA(window, WM_DRAWITEM, wparam, lparam);
}

INT_PTR OnPasswordCommand(HWND dialog, WPARAM wparam) {
  if (wparam != IDOK) return FALSE;
  char typed[PASSWORD_SIZE];
  GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, typed, PASSWORD_SIZE);
  EndDialog(dialog, strcmp(typed, runState.packagePassword) == 0 ? PASSWORD_ACCEPTED : 0);
  return FALSE;
}

// One attempt, OK only: no system menu, and Escape (IDCANCEL) does nothing.
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SendDlgItemMessageA(dialog, IDC_PASSWORD_EDIT, EM_LIMITTEXT, PASSWORD_SIZE - 1, 0);
      CentreWindow(dialog);
      return TRUE;
    case WM_COMMAND:
      return OnPasswordCommand(dialog, wparam);
    default:
      return FALSE;
  }
}

}  // namespace

BOOL CreateFramePens() {
  BOOL ok = TRUE;
  for (int i = 0; i < 4; ++i) {
    runState.framePens[i] = CreatePen(PS_SOLID, 1, GetSysColor(kFramePenColours[i]));
    if (runState.framePens[i] == nullptr) ok = FALSE;
  }
  return ok;
}

void DeleteFramePens() {
  for (HPEN& pen : runState.framePens) {
    if (pen != nullptr) DeleteObject(pen);
    pen = nullptr;
  }
}

BOOL RegisterProgressClass(HINSTANCE instance) {
  WNDCLASSA wc;
  memset(&wc, 0, sizeof wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ProgressWindowProc;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PACKAGE));
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
  wc.hbrBackground = runState.faceBrush;
  wc.lpszClassName = "Progress";
  return RegisterClassA(&wc) != 0;
}

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      CentreWindow(window);
      return DefWindowProcA(window, message, wparam, lparam);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_QUERYENDSESSION:
      // The session may end at any moment now: its end must be heard at
      // the next heartbeat, not at the next paced pump.
      ZRSetPumpInterval(0);
      return TRUE;
    case WM_ENDSESSION:
      if (wparam) {
        OnSessionEnd();
      } else {
        ZRSetPumpInterval(kPumpIntervalMs);
      }
      return 0;
    case WM_SETCURSOR:
      SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
      return TRUE;
    case WM_DRAWITEM:
      return OnDrawItem(window, wparam, lparam);
    case WM_EXTRACT_PROGRESS:
      UpdateProgress(static_cast<int>(static_cast<INT_PTR>(wparam)));
      return DefWindowProcA(window, message, wparam, lparam);
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

void OnSessionEnd() {
  runState.sessionEnding = TRUE;
  // Windows may end the process as soon as this handler returns, so the
  // clean-up runs here, unless the record loop is on the stack with files
  // open; the loop then stops at its next pump and the entry cleans up.
  if (runState.phase != PHASE_EXTRACTING) CleanUpOnce();
  if (runState.progressDialog != nullptr) {
    HWND window = runState.progressDialog;
    runState.progressDialog = nullptr;
    runState.progressBar = nullptr;
    DestroyWindow(window);
  }
}

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

int ProgressPercent(int a) {
  if (runState.totalBlocks <= 0) return 0;
  int d1 = 2 * (runState.fileTargetPercent - runState.fileBasePercent) / 3;
  int d2 = d1 * a / 100;
  int c =
      static_cast<int>(static_cast<LONGLONG>(runState.blocksCopied) * 100 / runState.totalBlocks);
  int d3 = (c - runState.fileBasePercent) / 3;
  return runState.fileBasePercent + d2 + d3;
}

void UpdateProgress(int extractPercent) {
  // The queue is drained at the library's pace (kPumpIntervalMs), not on
  // every call: each look at it is a round trip to the window system.
  bool due = ZRPumpIsDue();
  if (due) PumpMessages();
  int p = ProgressPercent(extractPercent);
  // The bar itself moves at once; it changes at most a hundred times.
  if (p != runState.lastShownPercent && runState.progressBar != nullptr) {
    runState.lastShownPercent = p;
    char text[16];
    _snprintf(text, sizeof text, "%d", p);
    text[sizeof text - 1] = '\0';
    SetWindowTextA(runState.progressBar, text);
    InvalidateRect(runState.progressBar, nullptr, FALSE);
    UpdateWindow(runState.progressBar);
  }
  if (due && runState.progressDialog != nullptr) UpdateWindow(runState.progressDialog);
}

void ShowProgressWindow() {
  if (runState.progressDialog == nullptr) return;
  ShowWindow(runState.progressDialog, SW_SHOWNORMAL);
  UpdateWindow(runState.progressDialog);
  if (runState.progressBar != nullptr) UpdateWindow(runState.progressBar);
}

void HideProgressWindow() {
  if (runState.progressDialog != nullptr) ShowWindow(runState.progressDialog, SW_HIDE);
}

BOOL VerifyPassword() {
  // A -p too long for its buffer was refused (left empty): it must never match.
  if (runState.commandLinePassword[0] != '\0' || runState.commandLinePasswordTooLong ||
      runState.silentMode) {
    return !runState.commandLinePasswordTooLong &&
           strcmp(runState.commandLinePassword, runState.packagePassword) == 0;
  }
  return DialogBoxParamA(runState.instance, MAKEINTRESOURCEA(IDD_PASSWORD), nullptr,
                         PasswordDialogProc, 0) == PASSWORD_ACCEPTED;
}

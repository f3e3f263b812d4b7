// ZRWindowMonitor: a monitor that shows what it learns in windows. Operation
// reports become the text of `textWindow`; progress goes to
// `progressWindow`, either as its text or as the window message
// `messageNumber`. A null window silences its kind of report; the counters
// are computed all the same.
#ifndef VSFX_ARCHIVE_ZIP_WINDOW_MONITOR_H_
#define VSFX_ARCHIVE_ZIP_WINDOW_MONITOR_H_

#include <cstdint>

#include "archive/zip/monitor.h"
#include "platform/platform.h"

enum {
  ZR_REPORT_BYTES = 0,    // report bytesSoFar
  ZR_REPORT_PERCENT = 1,  // report percent
};

class ZRWindowMonitor : public ZRMonitor {
 public:
  ZRWindowMonitor(int mode, platform::WindowHandle textWindow, int32_t reportStyle,
                  platform::WindowHandle progressWindow, int32_t messageNumber)
      : ZRMonitor(mode),
        textWindow(textWindow),
        progressWindow(progressWindow),
        reportStyle(reportStyle),
        messageNumber(messageNumber) {}

  // After the base computation, every call reports, changed or not. With a
  // message number the message goes synchronously: bytes as (0, bytesSoFar),
  // percent as (percent, percent), the first parameter sign-extended so -1
  // stays -1. Without one the window text becomes "123" or "42%".
  void Progress(int32_t position, ZRStorage* storage) override;
  // Codes 0..11 set the text window to "Opening %s", "Extracting %s",
  // "Done", ... with the storage's name; other codes show nothing. Texts
  // are cut to 83 characters.
  void ArchiveOperation(int code, ZRArchive* archive, ZREntry* entry) override;

  platform::WindowHandle textWindow;
  platform::WindowHandle progressWindow;
  int32_t reportStyle;
  int32_t messageNumber;
};

#endif  // VSFX_ARCHIVE_ZIP_WINDOW_MONITOR_H_

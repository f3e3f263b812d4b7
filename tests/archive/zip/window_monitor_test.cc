// The window monitor's reports, received by a recording window: natively a
// platform::TestWindow, to which the platform layer hands window calls; on
// Windows a real message-only window.
#include "archive/zip/window_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/storage/memory_storage.h"
#include "archive/zip/entry.h"
#include "archive/zip/zip_archive.h"

#ifndef _WIN32
#include "platform/test_window.h"

namespace {

// Records, in order, every text set on the window and every message sent to it, so each case can
// clear both vectors and count what one call produced.
class RecordingWindow : public platform::TestWindow {
 public:
  struct Message {
    unsigned number;
    intptr_t wparam;
    intptr_t lparam;
  };
  void SetText(const char* text) override { texts.push_back(text); }
  intptr_t Receive(unsigned message, uintptr_t wparam, intptr_t lparam) override {
    // wparam is stored signed so that a -1 report can be compared against lparam directly.
    messages.push_back({message, static_cast<intptr_t>(wparam), lparam});
    return 0;
  }
  // The handle is this object itself, cast to TestWindow, which the platform layer hands window
  // calls to.
  platform::WindowHandle handle() { return static_cast<platform::TestWindow*>(this); }

  std::vector<std::string> texts;
  std::vector<Message> messages;
};

// Position 420000 over an object of 999999 gives 42000000 / 999999 = 42 percent, or 420000 in the
// bytes style, which sends wparam 0. Message number 0 selects window text instead of a message.
TEST(WindowMonitor, ProgressReachesTheWindowInEachStyle) {
  MemoryStorage storage(std::string(100, 'x'));
  storage.Open();
  RecordingWindow window;
  struct Case {
    int32_t style;
    int32_t message;
    int32_t objectSize;
    const char* text;  // expected window text, or null for a message
    intptr_t wparam, lparam;
  };
  const Case cases[] = {
      {ZR_REPORT_PERCENT, 1124, 999999, nullptr, 42, 42},
      {ZR_REPORT_PERCENT, 0, 999999, "42%", 0, 0},
      {ZR_REPORT_BYTES, 1124, 999999, nullptr, 0, 420000},
      {ZR_REPORT_BYTES, 0, 999999, "420000", 0, 0},
      // Nothing to measure: -1 travels as -1 in both parameters.
      {ZR_REPORT_PERCENT, 1124, 0, nullptr, -1, -1},
      {2, 1124, 999999, "", 0, 0},
  };
  for (const Case& c : cases) {
    // The trace label is style * 10000 + message, so the text and message rows of one style stay
    // apart.
    SCOPED_TRACE(c.style * 10000 + c.message);
    window.texts.clear();
    window.messages.clear();
    ZRWindowMonitor monitor(ZR_MONITOR_OBJECT, nullptr, c.style, window.handle(), c.message);
    monitor.objectSize = c.objectSize;
    monitor.Progress(420000, &storage);
    // Style 2 produces neither a text nor a message.
    if (c.style == 2) {
      EXPECT_TRUE(window.texts.empty());
      EXPECT_TRUE(window.messages.empty());
    } else if (c.text != nullptr) {
      ASSERT_EQ(1u, window.texts.size());
      EXPECT_EQ(c.text, window.texts[0]);
    } else {
      ASSERT_EQ(1u, window.messages.size());
      EXPECT_EQ(1124u, window.messages[0].number);
      EXPECT_EQ(c.wparam, window.messages[0].wparam);
      EXPECT_EQ(c.lparam, window.messages[0].lparam);
    }
  }
}

TEST(WindowMonitor, OperationTextsAreBoundedAndNeedATextWindow) {
  MemoryStorage archiveStorage;
  ZRZipArchive archive(&archiveStorage);
  ZREntryList list;
  RecordingWindow window;
  // This monitor has a message window but no text window, so an operation report writes nothing.
  ZRWindowMonitor silent(ZR_MONITOR_JOB, nullptr, ZR_REPORT_PERCENT, window.handle(), 1124);
  silent.ArchiveOperation(ZR_OP_OPEN, &archive, nullptr);
  EXPECT_TRUE(window.texts.empty());

  ZRWindowMonitor monitor(ZR_MONITOR_JOB, window.handle(), ZR_REPORT_PERCENT, nullptr, 1124);
  ZREntry* entry = new ZREntry(list, new MemoryStorage, nullptr, nullptr);
  // Of the 200-character name, only 72 characters follow "Extracting " in the window text.
  entry->storage->name.Assign(std::string(200, 'n').c_str());
  monitor.ArchiveOperation(ZR_OP_OPEN, &archive, nullptr);
  monitor.ArchiveOperation(ZR_OP_EXTRACT, &archive, entry);
  monitor.ArchiveOperation(ZR_OP_READ_DIRECTORY_DONE, &archive, nullptr);
  // The call with code 12 adds no text, so four calls leave three texts.
  monitor.ArchiveOperation(12, &archive, nullptr);
  ASSERT_EQ(3u, window.texts.size());
  EXPECT_EQ("Opening memory", window.texts[0]);
  EXPECT_EQ("Extracting " + std::string(72, 'n'), window.texts[1]);
  EXPECT_EQ("Done", window.texts[2]);
}

}  // namespace
#endif  // _WIN32

#ifdef _WIN32
#include <windows.h>

namespace {

// Set only while the real-window test runs; when it is null, the procedure passes message 1124 on
// like any other.
std::vector<std::pair<WPARAM, LPARAM>>* g_received = nullptr;

// Records message 1124 and hands every other message to DefWindowProcA, which is what stores a
// text that GetWindowTextA later reads back.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == 1124 && g_received != nullptr) {
    g_received->push_back({wparam, lparam});
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// The same reports through a real hidden window of this thread.
TEST(WindowMonitor, ReportsReachARealWindow) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = RecordingProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "ZRWindowMonitorTest";
  RegisterClassA(&windowClass);  // fails harmlessly when already registered
  // A message-only window: it needs no desktop.
  HWND window = CreateWindowA("ZRWindowMonitorTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
  ASSERT_NE(nullptr, window);
  std::vector<std::pair<WPARAM, LPARAM>> received;
  // received is read right after each Progress call without pumping messages, so the reports must
  // arrive synchronously.
  g_received = &received;
  MemoryStorage storage(std::string(10, 'x'));
  storage.Open();

  ZRWindowMonitor messages(ZR_MONITOR_OBJECT, nullptr, ZR_REPORT_PERCENT, window, 1124);
  // An object size of 0 reports -1, which arrives in the unsigned WPARAM as
  // static_cast<WPARAM>(-1).
  messages.objectSize = 0;
  messages.Progress(10, &storage);
  // 100 of 200 bytes is 100 * 100 / 200 = 50 percent in both parameters.
  messages.objectSize = 200;
  messages.Progress(100, &storage);
  ASSERT_EQ(2u, received.size());
  EXPECT_EQ(static_cast<WPARAM>(-1), received[0].first);
  EXPECT_EQ(-1, received[0].second);
  EXPECT_EQ(50u, received[1].first);
  EXPECT_EQ(50, received[1].second);

  // Message number 0 turns the same window into a text target: 84 of 200 bytes shows as "42%".
  ZRWindowMonitor texts(ZR_MONITOR_OBJECT, window, ZR_REPORT_PERCENT, window, 0);
  texts.objectSize = 200;
  texts.Progress(84, &storage);
  char text[100] = {};
  GetWindowTextA(window, text, sizeof text);
  EXPECT_STREQ("42%", text);
  ZRZipArchive archive(&storage);
  // An operation report replaces the progress text with "Opening memory".
  texts.ArchiveOperation(ZR_OP_OPEN, &archive, nullptr);
  GetWindowTextA(window, text, sizeof text);
  EXPECT_STREQ("Opening memory", text);

  // Cleared before the window is destroyed, so messages that arrive during destruction go to the
  // default procedure and not into the local vector.
  g_received = nullptr;
  DestroyWindow(window);
}

}  // namespace
#endif  // _WIN32

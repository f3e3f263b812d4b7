// The stub's messages: what each message text takes (the one table), its
// details put in (message_text.h), and where it goes: a message box, or the
// log of a silent run.
#include "driver/messages.h"
#include "driver/message_text.h"
#include "driver/path_helpers.h"
#include "driver/run_state.h"
#include "resources/resource.h"

namespace {

const char kDefaultLogName[] = "SETUP.LOG";

// What a message's text takes, in order: its conversions, %s for
// ReportString's `textArg` and %d for its `intArg` (message_text.h).
enum MessageShape : unsigned char { TAKES_NOTHING, TAKES_TEXT, TAKES_NUMBER, TAKES_TEXT_NUMBER };
const char* const kShapePlaceholders[] = {"", "s", "d", "sd"};
static_assert(sizeof kShapePlaceholders / sizeof kShapePlaceholders[0] == TAKES_TEXT_NUMBER + 1,
              "one placeholder string per shape");

// The one table of what each message takes; a message not listed takes
// nothing. The texts in resources/stub.rc hold exactly these conversions
// (stub_driver reads each back from the built stub and checks).
struct MessageArguments {
  unsigned char id;
  MessageShape shape;
};
const MessageArguments kMessageArguments[] = {
    {IDS_EXTRACT_FAILED, TAKES_NUMBER},
    {IDS_LAUNCH_FAILED, TAKES_NUMBER},
    {IDS_CANNOT_CREATE, TAKES_TEXT_NUMBER},
    {IDS_CANNOT_OPEN, TAKES_TEXT},
    {IDS_CONFIRM, TAKES_TEXT},
    {IDS_NO_DIRECTORY, TAKES_TEXT},
    {IDS_DECOMPRESSION_FAILED, TAKES_TEXT},
    {IDS_PATH_TOO_LONG, TAKES_TEXT},
    {IDS_LEFT_BEHIND, TAKES_TEXT},
};

MessageShape ShapeOf(UINT id) {
  for (const MessageArguments& message : kMessageArguments) {
    if (message.id == id) return message.shape;
  }
  return TAKES_NOTHING;
}

void AppendToLog(const char* text) {
  HANDLE log = CreateFileA(runState.logFilePath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(log, text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
  WriteFile(log, "\r\n", 2, &written, nullptr);
  CloseHandle(log);
}

}  // namespace

void PrepareLogFile() {
  char exeFolder[PATH_SIZE], exeName[PATH_SIZE];
  SplitAtLastSeparator(runState.modulePath, exeFolder, exeName, PATH_SIZE, '\\');
  if (runState.logFilePath[0] != '\0') {
    char folder[PATH_SIZE], name[PATH_SIZE];
    SplitAtLastSeparator(runState.logFilePath, folder, name, PATH_SIZE, '\\');
    if (folder[0] == '\0') JoinStrings(runState.logFilePath, PATH_SIZE, exeFolder, name);
  }
  if (runState.logFilePath[0] == '\0') {
    JoinStrings(runState.logFilePath, PATH_SIZE, exeFolder, kDefaultLogName);
  }
  HANDLE log = CreateFileA(runState.logFilePath, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
}

int ReportMessage(HWND owner, const char* text, const char* caption, UINT type) {
  if (!runState.silentMode) return MessageBoxA(owner, text, caption, type);
  AppendToLog(text);
  return 1;
}

const char* MessagePlaceholders(UINT id) { return kShapePlaceholders[ShapeOf(id)]; }

int ReportString(HWND owner, UINT id, UINT type, const char* textArg, int intArg) {
  char caption[128], format[MESSAGE_SIZE], text[MESSAGE_SIZE];
  if (LoadStringA(runState.instance, IDS_CAPTION, caption, sizeof caption) == 0) caption[0] = '\0';
  if (LoadStringA(runState.instance, id, format, sizeof format) == 0) format[0] = '\0';
  // The table, not the text, says what to put in; a text that disagrees
  // with it fails stub_driver's check of the built stub.
  FillMessage(text, sizeof text, format, MessagePlaceholders(id),
              textArg != nullptr ? textArg : "", intArg);
  return ReportMessage(owner, text, caption, type);
}

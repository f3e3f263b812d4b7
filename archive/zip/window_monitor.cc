/*
 * Turns the base monitor's counters and operation codes into window updates through the platform
 * layer. Progress first lets ZRMonitor compute bytesSoFar and percent, then sends one of them
 * either as a message or as a caption. ArchiveOperation builds a caption from a table indexed by
 * the operation code.
 */
#include "archive/zip/window_monitor.h"

#include <cstdio>

#include "archive/storage/storage.h"
#include "archive/zip/archive.h"
#include "archive/zip/entry.h"

void ZRWindowMonitor::Progress(int32_t position, ZRStorage* storage) {
  ZRMonitor::Progress(position, storage);
  if (progressWindow == nullptr) return;
  int32_t value;
  const char* format;
  uintptr_t wparam;
  if (reportStyle == ZR_REPORT_BYTES) {
    value = bytesSoFar;
    format = "%d";
    wparam = 0;
  } else if (reportStyle == ZR_REPORT_PERCENT) {
    value = percent;
    format = "%d%%";
    // Converting through int16_t and then intptr_t sign-extends the value, so a percent of -1
    // arrives as -1 in the full width.
    wparam = static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int16_t>(percent)));
  } else {
    // Any other report style shows nothing, although the counters above are still updated.
    return;
  }
  if (messageNumber != 0) {
    platform::SendWindowMessage(progressWindow, static_cast<unsigned>(messageNumber), wparam,
                                static_cast<intptr_t>(value));
    return;
  }
  // Twenty bytes hold any int with its sign and a trailing '%'.
  char text[20];
  std::snprintf(text, sizeof text, format, static_cast<int>(value));
  platform::SetWindowCaption(progressWindow, text);
}

void ZRWindowMonitor::ArchiveOperation(int code, ZRArchive* archive, ZREntry* entry) {
  if (textWindow == nullptr) return;
  static const char* const kTexts[] = {
      "Opening %s", "Closing %s", "Extracting %s",     "Done", "Inserting %s",      "Done",
      "Copying %s", "Done",       "Writing directory", "Done", "Reading directory", "Done",
  };
  // The range test keeps the index inside the table's twelve texts.
  if (code < ZR_OP_OPEN || code > ZR_OP_READ_DIRECTORY_DONE) return;
  const char* name = "";
  // Open and close show the archive storage's name and the other codes show the entry's; a missing
  // object leaves "", so "%s" always has a string.
  if (code == ZR_OP_OPEN || code == ZR_OP_CLOSE) {
    if (archive != nullptr && archive->storage != nullptr) name = archive->storage->name.Get();
  } else if (entry != nullptr && entry->storage != nullptr) {
    name = entry->storage->name.Get();
  }
  char text[84];
  std::snprintf(text, sizeof text, kTexts[code], name);
  platform::SetWindowCaption(textWindow, text);
}

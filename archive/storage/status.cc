#include "archive/storage/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Copies at most `capacity` - 1 characters and always terminates. The
// capacity is the status's own `detailSize`, so a longer source is cut.
void CopyBounded(char* destination, int capacity, const char* source) {
  if (capacity <= 0) return;
  size_t length = strlen(source);
  size_t limit = static_cast<size_t>(capacity) - 1;
  if (length > limit) length = limit;
  memmove(destination, source, length);
  destination[length] = '\0';
}

// Returns the detail buffer, allocating it on first use; null when memory
// ran out (the caller then keeps its code without a text).
char* DetailBuffer(ZRStatus* status) {
  if (status->detail == nullptr && status->detailSize > 0) {
    status->detail = new (std::nothrow) char[status->detailSize];
  }
  return status->detail;
}

}  // namespace

ZRStatus::~ZRStatus() { delete[] detail; }

const char* ZRStatus::ErrorText() const {
  if (detail != nullptr) return detail;
  if (code == 0) return "No errors";
  return "Unable to allocate memory for error detail message";
}

ZRStatus& ZRStatus::CopyFrom(const ZRStatus& other) {
  if (&other == this) return *this;
  if (other.detail == nullptr) {
    delete[] detail;
    detail = nullptr;
  } else {
    char* buffer = DetailBuffer(this);
    if (buffer != nullptr) CopyBounded(buffer, detailSize, other.detail);
  }
  code = other.code;
  return *this;
}

int SetError(ZRStatus* status, int code, const char* format, ...) {
  status->code = code;
  if (format == nullptr) {
    delete[] status->detail;
    status->detail = nullptr;
    return code;
  }

  char work[256];
  va_list arguments;
  va_start(arguments, format);
  int written = vsnprintf(work, sizeof work, format, arguments);
  va_end(arguments);
  // A formatting error leaves the work buffer undefined: store no text then.
  if (written < 0) work[0] = '\0';

  char* buffer = DetailBuffer(status);
  if (buffer != nullptr) CopyBounded(buffer, status->detailSize, work);
  return code;
}

// ZRStatus: the error state every library object carries, and the library's
// error codes. Operations return codes, never throw: a failing operation puts
// a negative code and a detail text into the status of the object it worked
// on and returns the same code; the first failure sticks because callers test
// `code` before they work.
#ifndef VSFX_ARCHIVE_STORAGE_STATUS_H_
#define VSFX_ARCHIVE_STORAGE_STATUS_H_

enum {
  ZR_END_OF_DATA = -1,  // a refill result only; never stored in a status
  ZR_ERR_BAD_ARCHIVE = -1180,
  ZR_ERR_CRC = -1184,
  ZR_ERR_STOPPED = -1190,  // the application asked the work to stop (ZRSetStopQuery)
  ZR_ERR_DELETE = -1191,
  ZR_ERR_WRITE = -1192,
  ZR_ERR_READ = -1193,
  ZR_ERR_SEEK = -1194,
  ZR_ERR_OPEN = -1195,
  ZR_ERR_RENAME = -1196,
  ZR_ERR_CREATE_STORAGE = -1197,
  ZR_ERR_NO_ENGINE = -1198,
  ZR_ERR_NO_MEMORY = -1199,
  ZR_ERR_BUFFER_ALLOC = -1200,
};

class ZRStatus {
 public:
  ZRStatus() = default;
  ~ZRStatus();
  ZRStatus(const ZRStatus&) = delete;
  ZRStatus& operator=(const ZRStatus&) = delete;

  // The text to show for this status; never null.
  const char* ErrorText() const;
  // Copies code and detail of `other`; returns this status.
  ZRStatus& CopyFrom(const ZRStatus& other);

  int code = 0;
  int detailSize = 129;   // capacity of `detail`, terminator included
  char* detail = nullptr; // owned; allocated on first use
};

// Stores `code` and, unless `format` is null, the printf-formatted detail
// (cut to 128 characters); a null format frees the detail. Returns `code`.
int SetError(ZRStatus* status, int code, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#endif  // VSFX_ARCHIVE_STORAGE_STATUS_H_

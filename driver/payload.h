// The extraction pass over the appended records (payload.cc).
#ifndef VSFX_DRIVER_PAYLOAD_H_
#define VSFX_DRIVER_PAYLOAD_H_

#include <windows.h>

int ExtractPayload(HINSTANCE instance);

#endif  // VSFX_DRIVER_PAYLOAD_H_

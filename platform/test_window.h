// On POSIX there are no windows; the library's window calls reach objects of
// this kind instead, so that monitors and progress can be tested natively.
// A test derives from it and passes a pointer as the WindowHandle.
#ifndef VSFX_PLATFORM_TEST_WINDOW_H_
#define VSFX_PLATFORM_TEST_WINDOW_H_

#include <cstdint>

namespace platform {

class TestWindow {
 public:
  virtual ~TestWindow() = default;
  virtual void SetText(const char* text) = 0;
  virtual intptr_t Receive(unsigned message, uintptr_t wparam, intptr_t lparam) = 0;
};

}  // namespace platform

#endif  // VSFX_PLATFORM_TEST_WINDOW_H_

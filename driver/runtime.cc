// The few C++ runtime pieces the stub needs, on top of the system's C
// runtime. The library allocates with new (std::nothrow) and reports a
// null result; taking these from libstdc++ would link its exception
// machinery into a program that throws nothing.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <new>

void* operator new(size_t size) { return malloc(size != 0 ? size : 1); }
void* operator new[](size_t size) { return malloc(size != 0 ? size : 1); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size != 0 ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return malloc(size != 0 ? size : 1);
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

// Called only for a pure virtual call, which is a bug: end at once.
extern "C" void __cxa_pure_virtual() { abort(); }

// The C99 formatting that the headers route snprintf and vsnprintf to.
// The stub formats only integers and strings, which the system runtime's
// _vsnprintf does alike; this keeps MinGW's floating-point printf out of
// the program. C99's contract holds: the output is always terminated, and
// a result >= `size` tells that it was cut.
extern "C" int __mingw_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  if (size == 0) return 0;
  int n = _vsnprintf(buffer, size, format, args);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    buffer[size - 1] = '\0';
    return static_cast<int>(size);
  }
  return n;
}

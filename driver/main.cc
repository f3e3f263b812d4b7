// The stub's GUI entry point. Its return value is the process exit code.
#include "driver/entry.h"

namespace {

// Before anything can load a DLL: only the system folder is searched, so
// a package run from a downloads folder cannot load a DLL planted beside
// it. Windows versions without the call (before Windows 7 with KB2533623)
// keep their default order, minus the current folder.
void RestrictDllSearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  SetDefaultDllDirectoriesFn restrict = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (restrict != nullptr) restrict(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryA("");
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
  RestrictDllSearch();
  if (previous != nullptr) return 0;
  return RunStub(instance);
}

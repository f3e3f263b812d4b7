// identity_reader: reads a program's identity back as Windows programs
// (Explorer's Details tab, an icon view) read it, for the stub's tests.
//
//   identity_reader PROGRAM
//
// Output lines:
//   version: A.B.C.D                 (the fixed file info's file version;
//                                     "version: none" without a resource)
//   product version: A.B.C.D
//   NAME: TEXT                       for each field of \StringFileInfo\040904B0
//   translation: 0409 04b0
//   icons: N                         icon groups, as ExtractIconExA counts them
//   large icon: WxH sum=S            the first group's large icon: its size
//                                     and a sum over its colour bits
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>

#include <vector>

namespace {

const char* const kFields[] = {"CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
                               "OriginalFilename", "ProductName", "ProductVersion"};

void PrintVersion(const char* path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  std::vector<char> data(size + 1);
  if (size == 0 || !GetFileVersionInfoA(path, 0, size, data.data())) {
    printf("version: none\n");
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) &&
      length >= sizeof *fixed) {
    printf("version: %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
           LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
           LOWORD(fixed->dwFileVersionLS));
    printf("product version: %u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
           LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
           LOWORD(fixed->dwProductVersionLS));
  }
  for (const char* field : kFields) {
    char query[128];
    snprintf(query, sizeof query, "\\StringFileInfo\\040904B0\\%s", field);
    char* value = nullptr;
    if (VerQueryValueA(data.data(), query, reinterpret_cast<void**>(&value), &length) &&
        value != nullptr) {
      printf("%s: %s\n", field, value);
    }
  }
  WORD* translation = nullptr;
  if (VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                     reinterpret_cast<void**>(&translation), &length) &&
      length >= 4) {
    printf("translation: %04x %04x\n", translation[0], translation[1]);
  }
}

void PrintIcon(const char* path) {
  printf("icons: %u\n", ExtractIconExA(path, -1, nullptr, nullptr, 0));
  HICON large = nullptr;
  if (ExtractIconExA(path, 0, &large, nullptr, 1) == 0 || large == nullptr) {
    printf("large icon: none\n");
    return;
  }
  ICONINFO info;
  BITMAP bitmap;
  if (!GetIconInfo(large, &info) || info.hbmColor == nullptr ||
      GetObjectA(info.hbmColor, sizeof bitmap, &bitmap) == 0) {
    printf("large icon: unreadable\n");
    DestroyIcon(large);
    return;
  }
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = bitmap.bmWidth;
  bmi.bmiHeader.biHeight = bitmap.bmHeight;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  std::vector<unsigned char> pixels(4u * bitmap.bmWidth * bitmap.bmHeight);
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &bmi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  unsigned long sum = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % 4 != 3) sum = sum * 31 + pixels[i];
  }
  printf("large icon: %ldx%ld sum=%lu\n", bitmap.bmWidth, bitmap.bmHeight, sum);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(large);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: identity_reader PROGRAM\n");
    return 2;
  }
  PrintVersion(argv[1]);
  PrintIcon(argv[1]);
  fflush(stdout);
  return 0;
}

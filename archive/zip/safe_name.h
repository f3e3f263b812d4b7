// Member names come from the archive and may be hostile. A name is safe to
// create below the current extraction folder when it cannot leave it.
#ifndef VSFX_ARCHIVE_ZIP_SAFE_NAME_H_
#define VSFX_ARCHIVE_ZIP_SAFE_NAME_H_

// False for a null or empty name, a name holding ':' anywhere (a drive such
// as "C:", or a Windows alternate data stream), a name starting with '/' or
// '\' (a root or a network share), and a name with a ".." component, '/'
// and '\' both counting as separators (a component of dots and spaces
// alone with two dots or more counts as "..", as Windows reads it), and a
// name with a component that Windows takes for a device (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, and COM and LPT with a superscript 1, 2 or 3 in
// code page 1252, with any extension or case). True otherwise.
bool ZRIsSafeMemberName(const char* name);

// How a name's bytes spell the superscript digits one, two and three.
enum ZRSuperscriptSpelling {
  ZR_SUPERSCRIPTS_CP1252,  // 0xB9, 0xB2, 0xB3 (ANSI names)
  ZR_SUPERSCRIPTS_UTF8,    // U+00B9, U+00B2, U+00B3 (the builder's names)
};

// True when Windows opens a device, not a file, for the name component
// [begin, end) in any folder: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9
// and LPT1-9, in any case, with any extension ("nul.txt") and with blanks
// before it ("con .txt"), and COM and LPT with a superscript one, two or
// three, which Windows counts as digits there. The one list of device
// names, for ANSI member names and for the builder's UTF-8 ones.
bool ZRIsDeviceName(const char* begin, const char* end, ZRSuperscriptSpelling spelling);

// True when the member name names a folder: it ends with '/' or '\'. The
// one rule for reading, extracting and writing members.
bool ZRIsFolderName(const char* name);

#endif  // VSFX_ARCHIVE_ZIP_SAFE_NAME_H_

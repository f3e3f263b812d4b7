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

// True when the member name names a folder: it ends with '/' or '\'. The
// one rule for reading, extracting and writing members.
bool ZRIsFolderName(const char* name);

#endif  // VSFX_ARCHIVE_ZIP_SAFE_NAME_H_

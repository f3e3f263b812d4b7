// Path string helpers. They work on zero-terminated ANSI strings in the
// system code page and step from character to character with CharNextA and
// CharPrevA, so a double-byte character never counts as a separator, even
// when its trail byte is 0x5C ('\'). The caller owns every buffer.
#ifndef VSFX_DRIVER_PATH_HELPERS_H_
#define VSFX_DRIVER_PATH_HELPERS_H_

// Splits `source` at its last `separator` into `folderPart` (up to and
// including the separator, or empty) and `namePart` (the rest), each of
// `size` bytes, which must be at least the source's length plus one. The
// first character is examined only when it is also the last one, so "\a"
// has no folder part while "\" is one.
void SplitAtLastSeparator(const char* source, char* folderPart, char* namePart, int size,
                          char separator);
// Appends '\' unless the path is empty or its last character is '\'.
// False when the buffer of `size` bytes has no room.
bool AppendBackslash(char* path, int size);
// Removes one final '\' (a single-byte character, not a trail byte).
void RemoveTrailingBackslash(char* path);
// Byte offset of the n-th `separator` character, or 0 when there is none
// (a separator at offset 0 also gives 0).
int FindNthSeparator(const char* source, char separator, int n);
// Whether the last character is the single-byte character `c`.
bool EndsWithChar(const char* source, char c);
// Writes a, b and c one after another into `out` of `size` bytes. False,
// with `out` empty, when they do not fit: a path is refused, never cut.
bool JoinStrings(char* out, int size, const char* a, const char* b, const char* c = "");
// Whether `offset` falls on a character boundary of `source` (0 and the
// terminator's offset do).
bool IsCharBoundary(const char* source, int offset);

#endif  // VSFX_DRIVER_PATH_HELPERS_H_

// Wildcard matching of names: '*' (any run of characters, none included),
// '?' (any one character) and bracket sets such as "[a-z]", "[!0-9]" or
// "[^\]x]". Inside a set '\' escapes the next character, '-' makes a range
// (bounds in either order, compared as signed 8-bit values) and a leading '!'
// or '^' negates; outside sets every other character, '\' included, stands
// for itself. Case is compared exactly; ZRName::Matches applies case modes.
//
// All functions take NUL-terminated, non-null strings and never read past a
// terminator, however malformed the pattern. Matching takes time
// proportional to text length times pattern length at worst, and no
// recursion.
#ifndef VSFX_ARCHIVE_STORAGE_WILDCARD_H_
#define VSFX_ARCHIVE_STORAGE_WILDCARD_H_

// Results of MatchPattern and MatchAfterStar.
enum {
  ZR_MATCH_OK = 1,           // pattern and text both used up
  ZR_MATCH_TEXT_LEFT = 2,    // pattern used up, text left over
  ZR_MATCH_TEXT_SHORT = 3,   // text used up while pattern remains
  ZR_MATCH_SET_FAILED = 4,   // a character is not accepted by a bracket set
  ZR_MATCH_CHAR_FAILED = 5,  // a literal character differs
  ZR_MATCH_BAD_PATTERN = 6,  // a malformed bracket set was met while matching
};

// Results of CheckPattern.
enum {
  ZR_PATTERN_OK = 0,
  ZR_PATTERN_BAD_ESCAPE = -1,  // inside a set, '\' ends the pattern
  ZR_PATTERN_BAD_RANGE = -2,  // inside a set, '-' is followed by ']' or the end
  ZR_PATTERN_UNCLOSED = -3,   // the pattern ends inside a set
  ZR_PATTERN_EMPTY_SET = -4,  // "[]"
};

// 1 when `pattern` contains '*', '?' or '[', else 0.
int HasWildcards(const char* pattern);

// Validates the bracket sets of `pattern`. Returns 1 and stores
// ZR_PATTERN_OK in *error, or returns 0 and stores the first fault found.
// `error` may be null. A leading '!' or '^' counts as an ordinary member
// here, so "[!]" passes although MatchPattern calls it malformed.
int CheckPattern(const char* pattern, int* error);

// Matches all of `text` against all of `pattern`; returns a ZR_MATCH_ code.
// When the text runs out, only a remaining pattern of exactly "*" matches.
int MatchPattern(const char* pattern, const char* text);

// The match that continues after a star: `pattern` points at the '*'.
// Returns ZR_MATCH_OK, ZR_MATCH_TEXT_SHORT or ZR_MATCH_BAD_PATTERN.
int MatchAfterStar(const char* pattern, const char* text);

// 1 when MatchPattern gives ZR_MATCH_OK, else 0.
int PatternMatches(const char* pattern, const char* text);

#endif  // VSFX_ARCHIVE_STORAGE_WILDCARD_H_

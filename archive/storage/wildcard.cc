#include "archive/storage/wildcard.h"

#include <cstring>

namespace {

// MatchSegment's result when it stops at a '*' with text left; never
// returned to callers.
constexpr int kReachedStar = 0;

// Reads one set member at *pattern (an escape honoured) into *out and moves
// past it. False, with *pattern unchanged, when the pattern ends first.
bool TakeSetChar(const char** pattern, signed char* out) {
  const char* p = *pattern;
  if (*p == '\\') ++p;
  if (*p == '\0') return false;
  *out = static_cast<signed char>(*p);
  *pattern = p + 1;
  return true;
}

// Matches `c` against the set whose '[' is at *pattern and, on success,
// moves *pattern past the closing ']'. Returns ZR_MATCH_OK, ZR_MATCH_SET_FAILED
// or ZR_MATCH_BAD_PATTERN.
int MatchSet(const char** pattern, char c) {
  const char* p = *pattern + 1;
  bool negated = false;
  if (*p == '!' || *p == '^') {
    negated = true;
    ++p;
  }
  if (*p == ']') return ZR_MATCH_BAD_PATTERN;

  const signed char text = static_cast<signed char>(c);
  bool accepted = false;
  while (*p != ']') {
    signed char low, high;
    if (!TakeSetChar(&p, &low)) return ZR_MATCH_BAD_PATTERN;
    high = low;
    if (*p == '-') {
      ++p;
      if (*p == ']' || !TakeSetChar(&p, &high)) return ZR_MATCH_BAD_PATTERN;
    }
    if ((low <= text && text <= high) || (high <= text && text <= low)) {
      accepted = true;
      break;
    }
  }

  if (accepted == negated) return ZR_MATCH_SET_FAILED;
  // An accepted member stops the scan early: pass over the rest of the set.
  while (*p != ']') {
    if (*p == '\\') ++p;
    if (*p == '\0') return ZR_MATCH_BAD_PATTERN;
    ++p;
  }
  *pattern = p + 1;
  return ZR_MATCH_OK;
}

// Matches from *pattern and *text until the pattern ends or a '*' is met
// with text left. Returns a ZR_MATCH_ code, or kReachedStar with both
// pointers at the star and the text position it applies to.
int MatchSegment(const char** pattern, const char** text) {
  const char* p = *pattern;
  const char* t = *text;
  while (*p != '\0') {
    if (*t == '\0') {
      return (p[0] == '*' && p[1] == '\0') ? ZR_MATCH_OK : ZR_MATCH_TEXT_SHORT;
    }
    if (*p == '*') {
      *pattern = p;
      *text = t;
      return kReachedStar;
    }
    if (*p == '[') {
      int result = MatchSet(&p, *t);
      if (result != ZR_MATCH_OK) return result;
    } else {
      if (*p != '?' && *p != *t) return ZR_MATCH_CHAR_FAILED;
      ++p;
    }
    ++t;
  }
  return *t == '\0' ? ZR_MATCH_OK : ZR_MATCH_TEXT_LEFT;
}

// The search after a star. A star's search can only end in ZR_MATCH_OK,
// ZR_MATCH_TEXT_SHORT or ZR_MATCH_BAD_PATTERN, and each of these ends the
// search of the star before it too. So when a candidate position carries
// the match on to the next star, that star's outcome is this one's: the
// search continues there instead of recursing. Every star is left for good
// once passed, which keeps the work within text length times pattern length
// and the stack flat.
int SearchAfterStar(const char* p, const char* t) {
  for (;;) {
    while (*p == '*' || *p == '?') {
      if (*p == '?') {
        if (*t == '\0') return ZR_MATCH_TEXT_SHORT;
        ++t;
      }
      ++p;
    }
    if (*p == '\0') return ZR_MATCH_OK;

    const char c = *p;
    const char* nextStar = nullptr;
    const char* nextText = nullptr;
    for (;; ++t) {
      if (*t == '\0') return ZR_MATCH_TEXT_SHORT;
      if (*t != c && c != '[') continue;
      const char* sp = p;
      const char* st = t;
      int result = MatchSegment(&sp, &st);
      if (result == kReachedStar) {
        nextStar = sp;
        nextText = st;
        break;
      }
      if (result == ZR_MATCH_OK || result == ZR_MATCH_TEXT_SHORT ||
          result == ZR_MATCH_BAD_PATTERN) {
        return result;
      }
    }
    p = nextStar;
    t = nextText;
  }
}

}  // namespace

int HasWildcards(const char* pattern) {
  return strpbrk(pattern, "*?[") != nullptr ? 1 : 0;
}

int CheckPattern(const char* pattern, int* error) {
  int code = ZR_PATTERN_OK;
  const char* p = pattern;
  while (*p != '\0' && code == ZR_PATTERN_OK) {
    if (*p++ != '[') continue;
    if (*p == ']') {
      code = ZR_PATTERN_EMPTY_SET;
      break;
    }
    while (*p != ']') {
      if (*p == '\0') {
        code = ZR_PATTERN_UNCLOSED;
        break;
      }
      if (*p == '\\' && *++p == '\0') {
        code = ZR_PATTERN_BAD_ESCAPE;
        break;
      }
      ++p;
      if (*p != '-') continue;
      ++p;
      if (*p == ']' || *p == '\0') {
        code = ZR_PATTERN_BAD_RANGE;
        break;
      }
      if (*p == '\\' && *++p == '\0') {
        code = ZR_PATTERN_BAD_ESCAPE;
        break;
      }
      ++p;
    }
    if (code == ZR_PATTERN_OK) ++p;
  }
  if (error != nullptr) *error = code;
  return code == ZR_PATTERN_OK ? 1 : 0;
}

int MatchPattern(const char* pattern, const char* text) {
  int result = MatchSegment(&pattern, &text);
  return result == kReachedStar ? SearchAfterStar(pattern, text) : result;
}

int MatchAfterStar(const char* pattern, const char* text) {
  return SearchAfterStar(pattern, text);
}

int PatternMatches(const char* pattern, const char* text) {
  return MatchPattern(pattern, text) == ZR_MATCH_OK ? 1 : 0;
}

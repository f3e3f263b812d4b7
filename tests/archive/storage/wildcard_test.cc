#include "archive/storage/wildcard.h"

#include <cstring>
#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace {

TEST(WildcardTest, HasWildcards) {
  EXPECT_EQ(1, HasWildcards("*.txt"));
  EXPECT_EQ(1, HasWildcards("file?"));
  EXPECT_EQ(1, HasWildcards("[ab]"));
  EXPECT_EQ(0, HasWildcards("dir\\file.txt"));
  EXPECT_EQ(0, HasWildcards("]"));
  EXPECT_EQ(0, HasWildcards(""));
}

TEST(WildcardTest, CheckPattern) {
  struct {
    const char* pattern;
    int error;
  } const kCases[] = {
      {"", ZR_PATTERN_OK},
      {"*.txt", ZR_PATTERN_OK},
      {"a\\", ZR_PATTERN_OK},  // outside a set '\' is ordinary
      {"[a-z]?[\\]\\-][!x]", ZR_PATTERN_OK},
      {"[a-\\]]", ZR_PATTERN_OK},
      {"[!]", ZR_PATTERN_OK},  // '!' is a plain member to the check
      {"[]", ZR_PATTERN_EMPTY_SET},
      {"x[]y", ZR_PATTERN_EMPTY_SET},
      {"[", ZR_PATTERN_UNCLOSED},
      {"[ab", ZR_PATTERN_UNCLOSED},
      {"[a-b", ZR_PATTERN_UNCLOSED},
      {"[a]b[c", ZR_PATTERN_UNCLOSED},
      {"[a-]", ZR_PATTERN_BAD_RANGE},
      {"[a-", ZR_PATTERN_BAD_RANGE},
      {"[a\\", ZR_PATTERN_BAD_ESCAPE},
      {"[a-\\", ZR_PATTERN_BAD_ESCAPE},
  };
  for (const auto& c : kCases) {
    int error = 99;
    EXPECT_EQ(c.error == ZR_PATTERN_OK ? 1 : 0, CheckPattern(c.pattern, &error))
        << c.pattern;
    EXPECT_EQ(c.error, error) << c.pattern;
  }
  EXPECT_EQ(0, CheckPattern("[]", nullptr));
}

TEST(WildcardTest, MatchPattern) {
  struct {
    const char* pattern;
    const char* text;
    int expected;
  } const kCases[] = {
      // Literals and '?'.
      {"", "", ZR_MATCH_OK},
      {"", "a", ZR_MATCH_TEXT_LEFT},
      {"ab", "abc", ZR_MATCH_TEXT_LEFT},
      {"abc", "ab", ZR_MATCH_TEXT_SHORT},
      {"abc", "abd", ZR_MATCH_CHAR_FAILED},
      {"abc", "ABC", ZR_MATCH_CHAR_FAILED},
      {"a?c", "abc", ZR_MATCH_OK},
      {"?", "", ZR_MATCH_TEXT_SHORT},
      {"a\\b", "a\\b", ZR_MATCH_OK},
      // Stars.
      {"*", "", ZR_MATCH_OK},
      {"ab*", "ab", ZR_MATCH_OK},
      {"*.TXT", "README.TXT", ZR_MATCH_OK},
      {"*.TXT", "README.TX", ZR_MATCH_TEXT_SHORT},
      {"a*?", "a", ZR_MATCH_TEXT_SHORT},
      {"*b", "abc", ZR_MATCH_TEXT_SHORT},
      {"*x", "axbxcx", ZR_MATCH_OK},  // the first 'x' leaves text over
      {"*a*b*c", "xaybzc", ZR_MATCH_OK},
      {"*?c", "abc", ZR_MATCH_OK},
      {"**", "x", ZR_MATCH_OK},
      {"*[0-9]", "abc7", ZR_MATCH_OK},
      {"*[0-9]", "abc", ZR_MATCH_TEXT_SHORT},
      // Sets: ranges either way round, negation, escapes.
      {"[z-a]x", "bx", ZR_MATCH_OK},
      {"[a-c]x", "dx", ZR_MATCH_SET_FAILED},
      {"[abc]", "c", ZR_MATCH_OK},
      {"[!a-c]*", "book", ZR_MATCH_SET_FAILED},
      {"[!a-c]*", "dook", ZR_MATCH_OK},
      {"[^x]", "y", ZR_MATCH_OK},
      {"[^x]", "x", ZR_MATCH_SET_FAILED},
      {"[\\]]", "]", ZR_MATCH_OK},
      {"[\\!a]", "!", ZR_MATCH_OK},
      {"[a-\\]]", "Z", ZR_MATCH_SET_FAILED},  // 'Z' < ']' < 'a' in ASCII
      {"[a-\\]]", "^", ZR_MATCH_OK},
      {"[-]", "-", ZR_MATCH_OK},
      // Set bounds compare as signed 8-bit: 0xE9 is -23, below ' '.
      {"[ -~]", "\xE9", ZR_MATCH_SET_FAILED},
      {"[\x80-\xFF]", "\xE9", ZR_MATCH_OK},
      {"[\x80- ]", "\xE9", ZR_MATCH_OK},
      // Malformed sets, met while matching.
      {"[]", "a", ZR_MATCH_BAD_PATTERN},
      {"[!]", "a", ZR_MATCH_BAD_PATTERN},
      {"[a", "b", ZR_MATCH_BAD_PATTERN},
      {"[a-]", "b", ZR_MATCH_BAD_PATTERN},
      {"[a\\", "b", ZR_MATCH_BAD_PATTERN},
      {"[ab", "a", ZR_MATCH_BAD_PATTERN},  // accepted, then no ']'
      {"*[", "ab", ZR_MATCH_BAD_PATTERN},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, MatchPattern(c.pattern, c.text))
        << "'" << c.pattern << "' '" << c.text << "'";
    EXPECT_EQ(c.expected == ZR_MATCH_OK ? 1 : 0,
              PatternMatches(c.pattern, c.text))
        << "'" << c.pattern << "' '" << c.text << "'";
  }
}

TEST(WildcardTest, MatchAfterStarStartsAtTheStar) {
  EXPECT_EQ(ZR_MATCH_OK, MatchAfterStar("*c", "abc"));
  EXPECT_EQ(ZR_MATCH_OK, MatchAfterStar("*", "abc"));
  EXPECT_EQ(ZR_MATCH_TEXT_SHORT, MatchAfterStar("*??", "a"));
  EXPECT_EQ(ZR_MATCH_TEXT_SHORT, MatchAfterStar("*d", "abc"));
  EXPECT_EQ(ZR_MATCH_BAD_PATTERN, MatchAfterStar("*[a", "abc"));
}

// Every prefix of these patterns sits in a heap block of exactly its own
// size, so that AddressSanitizer (VSFX_SANITIZE) reports any read past a
// terminator, whichever way a set is cut off.
TEST(WildcardTest, CutOffPatternsNeverReadPastTheirEnd) {
  const char* const kPatterns[] = {
      "[!a-\\]]*x", "[^\\", "*[a-", "?[\\x-\\y]", "[a\\-]*[!]", "*\\[x]",
  };
  const char* const kTexts[] = {"", "a", "x]", "-\\y"};
  for (const char* full : kPatterns) {
    for (size_t length = 0; length <= strlen(full); ++length) {
      std::unique_ptr<char[]> pattern(new char[length + 1]);
      memcpy(pattern.get(), full, length);
      pattern[length] = '\0';
      int error;
      CheckPattern(pattern.get(), &error);
      HasWildcards(pattern.get());
      for (const char* t : kTexts) {
        std::unique_ptr<char[]> text(new char[strlen(t) + 1]);
        memcpy(text.get(), t, strlen(t) + 1);
        int result = MatchPattern(pattern.get(), text.get());
        EXPECT_TRUE(result >= ZR_MATCH_OK && result <= ZR_MATCH_BAD_PATTERN);
      }
    }
  }
}

// Patterns whose naive backtracking explodes or recurses once per star. They
// must finish at once; a regression shows as a hang or a stack overflow.
TEST(WildcardTest, ManyStarsOverLongTextsFinish) {
  const std::string as(100000, 'a');
  EXPECT_EQ(ZR_MATCH_TEXT_SHORT, MatchPattern("*a*a*a*a*a*b", as.c_str()));
  EXPECT_EQ(ZR_MATCH_OK, MatchPattern("*a*a*a*a*a*a", as.c_str()));

  std::string stars;
  for (int i = 0; i < 100000; ++i) stars += "*a";
  EXPECT_EQ(ZR_MATCH_OK,
            MatchPattern((stars + "*b").c_str(), (as + "b").c_str()));
  EXPECT_EQ(ZR_MATCH_TEXT_SHORT,
            MatchPattern((stars + "b").c_str(), as.c_str()));
}

}  // namespace

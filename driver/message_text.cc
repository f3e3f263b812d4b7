#include "driver/message_text.h"

namespace {

// Appends `piece` to `out` at `*at`, as far as it fits before the
// terminator's place `last`.
void Append(char* out, int* at, int last, const char* piece) {
  while (*piece != '\0' && *at < last) out[(*at)++] = *piece++;
}

// `value` in decimal, sign included; `digits` holds at least 12 bytes.
void Decimal(int value, char* digits) {
  char reversed[12];
  int n = 0;
  // Unsigned, so that the most negative value has a magnitude too.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int at = 0;
  if (value < 0) digits[at++] = '-';
  while (n > 0) digits[at++] = reversed[--n];
  digits[at] = '\0';
}

}  // namespace

void FillMessage(char* out, int size, const char* text, const char* placeholders,
                 const char* textArg, int intArg) {
  char number[12];
  Decimal(intArg, number);
  int at = 0;
  const int last = size - 1;
  for (const char* p = text; *p != '\0' && at < last; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      Append(out, &at, last, "%");
      ++p;
    } else if (p[0] == '%' && p[1] != '\0' && p[1] == *placeholders) {
      Append(out, &at, last, *placeholders == 's' ? textArg : number);
      ++placeholders;
      ++p;
    } else {
      out[at++] = *p;
    }
  }
  out[at] = '\0';
}

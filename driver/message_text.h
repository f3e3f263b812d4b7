// Putting a run's details into a message text (message_text.cc).
#ifndef VSFX_DRIVER_MESSAGE_TEXT_H_
#define VSFX_DRIVER_MESSAGE_TEXT_H_

// Writes `text` into `out` of `size` bytes (at least 1; always terminated,
// cut when full) with the details put in: the conversions that
// `placeholders` lists, in its order ("s": `textArg`, "d": `intArg` in
// decimal), each for the next "%s" or "%d" of the text that is the one the
// list expects next; "%%" is one percent sign. Anything else is copied as
// it stands: a '%' before any other character, a conversion the list does
// not expect there or has no more of. A text is never a printf format: a
// publisher's text may hold a '%' that only the code page conversion made
// (a fullwidth percent sign, best fit).
void FillMessage(char* out, int size, const char* text, const char* placeholders,
                 const char* textArg, int intArg);

#endif  // VSFX_DRIVER_MESSAGE_TEXT_H_

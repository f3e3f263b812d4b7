// The JSON writer behind `list --json` and `verify --json`.
#include "builder/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using builder::JsonWriter;

// Quote, backslash and control bytes become escapes, valid UTF-8 passes through unchanged, and
// each byte of an invalid sequence becomes the same three-byte replacement. For example, the
// three-byte surrogate gives three replacements.
TEST(JsonWriter, EscapesWhatAStringCannotHoldAsIs) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {std::string("nul\0x\x1f\x7f", 7), "\"nul\\u0000x\\u001f\\u007f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      // Not UTF-8: a lone byte, a cut sequence, an overlong form, a surrogate.
      {"a\xE9z", "\"a\xEF\xBF\xBDz\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(c.out, JsonWriter::Quoted(c.in));
  }
}

// A comma follows every value except the last in its container, each nesting level indents by two
// spaces, an empty container closes on the same line, and the text ends with a newline.
TEST(JsonWriter, PlacesCommasAndIndents) {
  JsonWriter json;
  json.BeginObject();
  json.Key("a");
  json.Number(-1);
  json.Key("list");
  json.BeginArray();
  json.Bool(true);
  json.Null();
  json.BeginObject();
  json.EndObject();
  json.EndArray();
  json.Key("empty");
  json.BeginArray();
  json.EndArray();
  json.EndObject();
  EXPECT_EQ("{\n  \"a\": -1,\n  \"list\": [\n    true,\n    null,\n    {}\n  ],\n"
            "  \"empty\": []\n}\n",
            json.text());
}

}  // namespace

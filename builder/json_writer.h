// A small writer of one JSON document, for the --json output of `list` and
// `verify`: objects, arrays, strings, whole numbers and booleans, indented
// two spaces, commas placed by the writer. Strings must be UTF-8; quotes,
// backslashes and control characters are escaped, and bytes that are not
// UTF-8 are written as U+FFFD, so the output is always valid JSON.
#ifndef VSFX_BUILDER_JSON_WRITER_H_
#define VSFX_BUILDER_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

class JsonWriter {
 public:
  // Containers; Key names the next value inside an object.
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(const std::string& key);

  void String(const std::string& utf8);
  void Number(int64_t value);
  void Bool(bool value);
  void Null();

  // The document so far; complete once every container is closed.
  const std::string& text() const { return out_; }

  // `utf8` as a JSON string literal, quotes included.
  static std::string Quoted(const std::string& utf8);

 private:
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void NewLine();

  std::string out_;
  std::vector<bool> hasItems_;  // per open container
  bool afterKey_ = false;
};

}  // namespace builder

#endif  // VSFX_BUILDER_JSON_WRITER_H_

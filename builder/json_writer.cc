/*
 * Writes JSON text into one growing string. Every value call and Key first go through BeforeValue:
 * it writes nothing right after a key, so the value follows the colon; otherwise, inside a
 * container, it adds a comma when that container already holds an item, marks it as holding one
 * and starts a line indented two spaces per open container. Open pushes one flag per container
 * onto hasItems_, and Close pops it.
 */
#include "builder/json_writer.h"

#include <cstdio>

namespace builder {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
size_t Utf8Length(const std::string& text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  // Lead bytes 0xC0, 0xC1 and 0xF5 or above, and stray continuation bytes, give 0.
  size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  // `d` is the second byte; the guard matters only for a one-byte sequence at the end of the text.
  // E0 80 80, an overlong form, fails because d < 0xA0.
  const unsigned char d = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
  // Overlong forms, surrogates and code points past U+10FFFF.
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) ||
      (c == 0xF4 && d >= 0x90)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string JsonWriter::Quoted(const std::string& utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t length = Utf8Length(utf8, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
      // Only the bad byte is skipped, so decoding resumes at the next byte.
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.append(utf8, i, length);
    }
    i += length;
  }
  return out + "\"";
}

void JsonWriter::NewLine() {
  out_ += '\n';
  out_.append(2 * hasItems_.size(), ' ');
}

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasItems_.empty()) return;
  if (hasItems_.back()) out_ += ',';
  hasItems_.back() = true;
  NewLine();
}

void JsonWriter::Key(const std::string& key) {
  BeforeValue();
  out_ += Quoted(key) + ": ";
  afterKey_ = true;
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  out_ += bracket;
  hasItems_.push_back(false);
}

void JsonWriter::Close(char bracket) {
  // Needs a matching Open; an empty container closes on its own line as "{}", and closing the
  // outermost container ends the document with a newline.
  bool hadItems = hasItems_.back();
  hasItems_.pop_back();
  if (hadItems) NewLine();
  out_ += bracket;
  if (hasItems_.empty()) out_ += '\n';
}

void JsonWriter::String(const std::string& utf8) {
  BeforeValue();
  out_ += Quoted(utf8);
}

void JsonWriter::Number(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

}  // namespace builder

// The JSON writer of the command's documents. The code is in
// entries.cpp.
#pragma once

#include "append.h"

namespace varnhold {

// A JSON text, written as it goes: compact, or `pretty` as serde_json's
// pretty printer lays it out (two spaces a level, `"name": value`, an
// empty array as `[]`), which the command's documents follow.
class JsonWriter {
 public:
  explicit JsonWriter(bool pretty = false) : pretty_(pretty) {}
  JsonWriter& open(char bracket);   // '{' or '['
  JsonWriter& close(char bracket);  // '}' or ']'
  JsonWriter& key(Text name);       // a member's name; its value comes next
  JsonWriter& string(Text value);
  JsonWriter& string(const char* value) {
    return string(Text(value, strlen(value)));
  }
  // null for the empty text
  JsonWriter& string_or_null(Text value) {
    return value.empty() ? null() : string(value);
  }
  JsonWriter& number(size_t value) { return raw(value); }
  // a line number, null for 0
  JsonWriter& line(size_t line) { return line == 0 ? null() : number(line); }
  JsonWriter& boolean(bool value) { return raw(value ? "true" : "false"); }
  JsonWriter& null() { return raw("null"); }
  String& text() { return out_; }

 private:
  // The text, after the comma (and in pretty form the line break and
  // indent) that all but the first item of an array or object have; a
  // member's value follows its name directly.
  String& item();
  void indent();
  // A value written as it is: a number or a literal.
  template <typename Value>
  JsonWriter& raw(const Value& value) {
    put(item(), value);
    return *this;
  }
  String out_;
  bool pretty_;
  bool comma_ = false, after_key_ = false;
  size_t depth_ = 0;
};

// `text` as a JSON string, quotes included: `"`, `\`, and the control
// characters escaped (`\n` and the like, else `\u00XX`), other bytes as
// they are, and each invalid UTF-8 sequence as U+FFFD.
void append_json_string(String& out, Text text);

}  // namespace varnhold

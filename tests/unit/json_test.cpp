// Unit tests of the JSON writer of the command's record: string escapes,
// U+FFFD for bytes that are not UTF-8, and the commas of nested values.
#include <gtest/gtest.h>

#include <string>

#include "json.h"
#include "texts.h"

namespace varnhold {
namespace {

using testing_texts::S;
using testing_texts::T;

std::string quoted(const std::string& text) {
  String out;
  append_json_string(out, T(text));
  return S(out);
}

const char* const kFffd = "\xEF\xBF\xBD";

TEST(JsonString, Escapes) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"a \"b\" c\\d", "\"a \\\"b\\\" c\\\\d\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x0b\x1b", "\"\\u000b\\u001b\""},
      // DEL and `/` stay as they are.
      {"\x7f/", "\"\x7f/\""},
      // Valid UTF-8 of every length, the highest code points too.
      {"\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80",
       "\"\xC3\xA9 \xE2\x80\x94 "
       "\xF0\x9F\x98\x80\""},
      {"\xC2\x80\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
       "\"\xC2\x80\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoted(c.text), c.json) << testing::PrintToString(c.text);
  }
}

// Each invalid sequence, as far as its bytes fit a character, is one
// U+FFFD; the byte that breaks it is read again.
TEST(JsonString, InvalidUtf8IsReplaced) {
  const std::string r = kFffd;
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"\x80", r},                          // a lone continuation byte
      {"\xFF", r},                          // never a lead byte
      {"\xF5\x80", r + r},                  // past U+10FFFF
      {"\xC0\x80", r + r},                  // overlong, two bytes
      {"\xE0\x80\x80", r + r + r},          // overlong, three bytes
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xE2\x82", r},                      // cut short at the end
      {"\xF0\x9F\x98", r},
      {"\xE2\x82"
       "A",
       r + "A"},                         // cut short by an ASCII byte
      {"\xC3\xC3\xA9", r + "\xC3\xA9"},  // by another lead byte
      {"a\xC3\xA9\xC3", "a\xC3\xA9" + r},
      {"\xC3\"", r + "\\\""},  // the byte read again is escaped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoted(c.text), "\"" + c.json + "\"")
        << testing::PrintToString(c.text);
  }
}

TEST(JsonWriter, NestedValuesAndCommas) {
  JsonWriter j;
  j.open('{');
  j.key("a");
  j.open('[');
  j.close(']');
  j.key("b\"");
  j.open('[');
  j.number(0);
  j.number(18446744073709551615u);
  j.boolean(true);
  j.boolean(false);
  j.null();
  j.string_or_null(Text());
  j.string_or_null("x");
  j.open('{');
  j.close('}');
  j.open('{');
  j.key("c");
  j.string("d");
  j.close('}');
  j.close(']');
  j.key("e");
  j.number(42);
  j.key("lines").open('[').line(0).line(7).close(']');
  j.key("f").string("chained").key("g").string(static_cast<const char*>("\n"));
  j.close('}');
  EXPECT_EQ(S(j.text()),
            "{\"a\":[],\"b\\\"\":[0,18446744073709551615,true,false,null,null,"
            "\"x\",{},{\"c\":\"d\"}],\"e\":42,\"lines\":[null,7],"
            "\"f\":\"chained\",\"g\":\"\\n\"}");
}

// The pretty form, as serde_json's pretty printer writes the same values.
TEST(JsonWriter, PrettyAsSerdeJsonLaysItOut) {
  JsonWriter j(true);
  j.open('{').key("packages").open('[').open('{');
  j.key("name").null().key("list").open('[').close(']');
  j.key("nested").open('[').string("a").number(2).close(']');
  j.key("empty").open('{').close('}');
  j.close('}').open('{').key("x").boolean(true).close('}');
  j.close(']').close('}');
  EXPECT_EQ(S(j.text()),
            "{\n"
            "  \"packages\": [\n"
            "    {\n"
            "      \"name\": null,\n"
            "      \"list\": [],\n"
            "      \"nested\": [\n"
            "        \"a\",\n"
            "        2\n"
            "      ],\n"
            "      \"empty\": {}\n"
            "    },\n"
            "    {\n"
            "      \"x\": true\n"
            "    }\n"
            "  ]\n"
            "}");
  JsonWriter empty(true);
  empty.open('{').key("findings").open('[').close(']').close('}');
  EXPECT_EQ(S(empty.text()), "{\n  \"findings\": []\n}");
}

}  // namespace
}  // namespace varnhold

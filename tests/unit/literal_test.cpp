// The literal parser: the value of every accepted string literal form, and
// nothing for every other token text.
#include "literal.h"

#include <gtest/gtest.h>

#include <string>

#include "texts.h"

using namespace std::string_literals;
using testing_texts::S;
using testing_texts::T;

namespace {

// True and the value for a string literal, false for any other text.
bool string_literal_value(const std::string& source, std::string* out) {
  varnhold::String value;
  const bool ok = varnhold::string_literal_value(T(source), value);
  *out = S(value);
  return ok;
}

struct Accepted {
  std::string source;
  std::string value;
};

TEST(StringLiteralValue, AcceptedFormsYieldTheirValues) {
  const std::string hashes255(255, '#');
  const Accepted cases[] = {
      {R"("")", ""},
      {R"("{feature}")", "{feature}"},
      {R"("a'b")", "a'b"},
      {"\"\xC3\xA9\xE2\x80\x94\"", "\xC3\xA9\xE2\x80\x94"},
      // simple escapes
      {R"("\n\r\t\\\0\'\"")", "\n\r\t\\\0'\""s},
      {R"("\01")",
       "\0"
       "1"s},
      // \x up to 7F, either case
      {R"("\x41\x7f\x7F\x00")", "A\x7F\x7F\0"s},
      // \u{…}: 1 to 6 digits, underscores after the first, scalars only
      {R"("\u{7B}feature}")", "{feature}"},
      {R"("\u{7b}")", "{"},
      {R"("\u{0}")", "\0"s},
      {R"("\u{00007B}")", "{"},
      {R"("\u{0_0_0_0_7_B}")", "{"},
      {R"("\u{7_B_}")", "{"},
      {R"("\u{7B__}")", "{"},
      {R"("\u{E9}")", "\xC3\xA9"},
      {R"("\u{7FF}")", "\xDF\xBF"},
      {R"("\u{800}")", "\xE0\xA0\x80"},
      {R"("\u{D7FF}")", "\xED\x9F\xBF"},
      {R"("\u{E000}")", "\xEE\x80\x80"},
      {R"("\u{FFFF}")", "\xEF\xBF\xBF"},
      {R"("\u{10000}")", "\xF0\x90\x80\x80"},
      {R"("\u{1F600}")", "\xF0\x9F\x98\x80"},
      {R"("\u{10FFFF}")", "\xF4\x8F\xBF\xBF"},
      // line breaks and line continuation
      {"\"a\nb\"", "a\nb"},
      {"\"a\r\nb\"", "a\nb"},
      {"\"a\\\n   \t b\"", "ab"},
      {"\"a\\\n\n  \r\n b\"", "ab"},
      {"\"a\\\r\n  b\"", "ab"},
      {"\"a\\\n\"", "a"},
      {"\"a\\\n\\n\"", "a\n"},
      {"\"a\\\n\xC2\xA0 b\"", "a\xC2\xA0 b"},  // only ASCII white space goes
      // suffixes are never part of the value
      {R"("{feature}"suffix)", "{feature}"},
      {R"("x"_1)", "x"},
      {R"("x"s1_b)", "x"},
      {"\"x\"\xC3\xA9t\xC3\xA9", "x"},
      // raw strings: content as written
      {R"(r"")", ""},
      {R"(r"a\nb\u{7B}")", R"(a\nb\u{7B})"},
      {R"(r"a\")", R"(a\)"},
      {R"x(r#"say "hi""#)x", R"(say "hi")"},
      {R"x(r##"a "# b"##)x", R"(a "# b)"},
      {R"x(r##"<a href="{feature}">x</a>"##)x", R"(<a href="{feature}">x</a>)"},
      {"r\"a\r\nb\rc\"", "a\r\nb\rc"},
      {R"(r"x"suffix)", "x"},
      {R"x(r#"x"#suffix)x", "x"},
      {"r" + hashes255 + "\"x\"" + hashes255, "x"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.source);
    std::string value;
    ASSERT_TRUE(string_literal_value(c.source, &value));
    EXPECT_EQ(value, c.value);
  }
}

TEST(StringLiteralValue, OtherTextYieldsNothing) {
  const std::string hashes256(256, '#');
  const std::string cases[] = {
      // other literal kinds and non-literals
      R"(b"{feature}")",
      R"(br"{feature}")",
      R"x(br#"{feature}"#)x",
      R"(c"{feature}")",
      R"(cr"{feature}")",
      R"x(cr#"{feature}"#)x",
      R"('a')",
      R"('"')",
      R"(b'a')",
      "1",
      "1u8",
      "-1",
      "0x7B",
      "1.5",
      "1e3",
      "true",
      "false",
      "raw",
      "r#true",
      "",
      R"( "a")",
      // unterminated
      R"(")",
      R"("abc)",
      R"("abc\")",
      R"("\)",
      // unknown escapes
      R"("\q")",
      R"("\a")",
      R"("\e")",
      R"("\U{41}")",
      R"("\ ")",
      // bad \x
      R"("\x")",
      R"("\x4")",
      R"("\x4G")",
      R"("\xG4")",
      R"("\x80")",
      R"("\xFF")",
      // bad \u
      R"("\u41")",
      R"("\u{}")",
      R"("\u{_41}")",
      R"("\u{0000041}")",
      R"("\u{0_0_0_0_0_4_1}")",
      R"("\u{110000}")",
      R"("\u{D800}")",
      R"("\u{DFFF}")",
      R"("\u{41")",
      R"("\u{4G}")",
      R"("\u{-1}")",
      // a bare CR
      "\"a\rb\"",
      "\"a\r\"",
      "\"a\\\rb\"",
      // text after the closing delimiter that is not a suffix
      R"("a"1)",
      R"("a"_)",
      R"("a"-)",
      R"("a""b")",
      R"("a" )",
      R"("a"#)",
      R"("a"b c)",
      // malformed raw strings
      "r",
      "r#",
      R"(r#")",
      R"(r"a)",
      R"(r#"a")",
      R"x(r##"a"#)x",
      R"x(r#"a"##)x",
      R"x(r#"a"#"#)x",
      R"x(r #"a"#)x",
      R"(r"a"1)",
      "r" + hashes256 + "\"x\"" + hashes256,
  };
  for (const std::string& source : cases) {
    SCOPED_TRACE(source);
    std::string value;
    EXPECT_FALSE(string_literal_value(source, &value));
  }
}

}  // namespace

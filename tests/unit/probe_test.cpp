// Unit tests of the documentation comment probe, which decides whether
// Cargo.toml.orig is read in place of Cargo.toml; directly and through the
// C ABI that the binding calls.
#include <gtest/gtest.h>

#include <string>

#include "abi.h"
#include "texts.h"
#include "varnhold.h"

namespace varnhold {
namespace {

using testing_texts::T;

// The probe as the C ABI answers it: Cargo.toml's text is scanned when it
// holds a documentation comment line, even beside a documented
// Cargo.toml.orig, whose list is "* **`o`** ...".
bool probe(const char* text, size_t len) {
  // When this text is the one scanned, the result is the single line for o. Its length is passed
  // as sizeof orig - 1, so the NUL that ends the literal is not part of the manifest.
  const char orig[] = "[features]\n## O\no = []\n";
  vh_result r = vh_expand(text, len, orig, sizeof orig - 1, nullptr, 0, 0);
  // Any text but the list of orig counts as Cargo.toml having been scanned: a list of its own, the
  // text for an empty list or an error message. For "#! Feature groups" no feature is found, yet
  // the text differs from the o line, so the answer is true. A row must therefore not itself
  // produce exactly that o line.
  const bool cargo_toml =
      std::string(r.text, r.len) != "* **`o`** \xE2\x80\x94  O\n";
  // The comparison has already copied the text into a std::string, so it can be given back before
  // the answer is returned.
  vh_free(r.text);
  return cargo_toml;
}

// What a line means depends on the lines before it: a ## line counts only if no string or array is
// still open there. In the row with abc, the three quotes after it close the string, the fourth is
// dropped, and the next line counts. An array open over several lines hides its ## line until the
// closing bracket.
TEST(HasDocComments, Table) {
  const struct {
    // Made from a literal, so a row would end at a NUL byte; a text that holds one needs an
    // explicit length, as in ReadsTheGivenLengthOnly.
    std::string text;
    bool answer;
    const char* reason;
  } cases[] = {
      {"[features]\n## Enables foo\nfoo = []", true, "marker with blank"},
      {"#! Feature groups", true, "the other marker, outside any table"},
      {"    ## indented", true, "lines are trimmed first"},
      {"##Enables foo", false, "no blank after the marker"},
      {"## ", false, "trimming removes the blank"},
      {"#! \t", false, "trimming removes the blank of #!"},
      {"### Heading", false, "third character is not a blank"},
      {"#!/bin/sh", false, "no blank after the marker"},
      {"foo = [] ## trailing", false, "the marker must begin the line"},
      {"description = \"\"\"\n## inside the string\n\"\"\"", false,
       "the middle line lies inside a string"},
      {"description = \"\"\"\n## inside the string\n\"\"\"\n## after", true,
       "the string closed on the third line"},
      {"x = \"\"\"a \\\"\"\" still open\n## inside\n\"\"\"", false,
       "the escaped quote does not close the string"},
      {"x = \"\"\"a\\\\\"\"\"\n## after", true,
       "the escaped backslash leaves the quotes to close the string"},
      {"x = \"\"\"abc\"\"\"\"\n## after", true,
       "the fourth quote after the closing delimiter is ignored"},
      {"x = \"\"\"a\"\"\"\"\"\"\n## after", true,
       "all quotes after the closing delimiter are removed"},
      {"a = [\"\"\"x\"\"\", \"\"\"y\n## inside\n\"\"\"]\n## after", true,
       "from the last line only; the second string opened on line 1"},
      {"a = [\"\"\"x\"\"\", \"\"\"y\n## inside\n\"\"\"]", false,
       "the second string on line 1 hides the middle line"},
      {"x = \"\"\"C# text\"\"\"\n## after", true,
       "a # inside the string is text: the string closes"},
      {"x = \"\"\"text\nend\"\"\" # see C:\\dir\n## after", true,
       "a backslash in the trailing comment escapes nothing"},
      {"x = \"\"\"never closed\n## inside", false, "the string never closes"},
      {"x = '''text\n## inside\n'''", false,
       "strings in three single quotes are followed too"},
      {"x = 'a\"\"\"b'\n## after", true,
       "three double quotes inside single quotes open nothing"},
      {"quote = '\"\"\"'\n## after", true, "a literal string of three quotes"},
      {"k = [\"\"\"a\"\"\", \"b\\\\c\"]\n## after", true,
       "an escaped backslash in a one-line string"},
      {"description = '''\nA crate for C:\\Windows.\n## Usage\n'''", false,
       "a documentation line of a description that cargo wrote"},
      {"a = [\n  \"x\",\n## note\n]\n", false,
       "a comment line inside a value is the value's"},
      {"a = [\n  \"x\",\n## note\n]\n## after", true,
       "and the loop takes the line after it"},
      {"a = 'it''s'\n## after", true, "two literal strings"},
      {"a = \"it's\"\n## after", true, "an apostrophe in a basic string"},
      {"a = \"open\n## after", true, "a one-line string ends with its line"},
      {"a = [\n\"x\",\n## after", false, "a value open at the end"},
      {"[x.'\"\"\"']\n## after", true, "quotes in a table name open nothing"},
      {"", false, "no lines"},
      // Line source and cut details.
      {"[features]\r\n## Enables foo\r\nfoo = []\r\n", true, "CRLF line ends"},
      {"a = 1\r## lone CR", false, "a lone CR does not end a line"},
      {"\u3000\u00A0## wide blank first", true, "Unicode white space trimmed"},
      {"##\u00A0no-break space", false, "only U+0020 counts after the marker"},
      {"##\tx", false, "a tab after the marker"},
      {"#\n##\n#!\n\n# ## x", false, "bare markers and plain comments"},
      {"x = 1 # \"\"\"\n## after", true,
       "a line that opens a string is cut at # first"},
      {"x = \"\"\"\n# plain \"\"\"\n## after", true,
       "plain comment lines inside a string are seen and not cut"},
      {"x = \"\"\"\n\n## inside\n\n\"\"\"\n\n## after", true,
       "empty lines inside and after a string"},
      {"x = \"\"\"\na\"\"\" # c \"\"\"\n## after", true,
       "the text after a closing delimiter is cut at #"},
      {"x = \"\"\"a\"\"\" y = \"\"\"b\n## inside\n\"\"\"", false,
       "a further string opens after the closing delimiter"},
      {"x = \"\"\"a\\\n\"\"\"\n## after", true,
       "a backslash at the end of a string line"},
      // A byte-order mark at the start of the text is no part of a line.
      {"\xEF\xBB\xBF## after a byte-order mark", true,
       "the byte-order mark is skipped"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF## x", false,
       "a second byte-order mark is text"},
      {"a = 1\n\xEF\xBB\xBF## x", false,
       "a byte-order mark on a later line is text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    SCOPED_TRACE(c.text);
    // If this check passes and the one below fails, the line scan is right and the difference lies
    // in the C ABI or in the choice between the two manifests.
    EXPECT_EQ(has_doc_comments(T(c.text)), c.answer);
    // Through the C ABI: Cargo.toml.orig is scanned when the probe fails.
    EXPECT_EQ(probe(c.text.data(), c.text.size()), c.answer);
  }
}

// The probe reads `len` bytes, NUL bytes included, and no further.
TEST(HasDocComments, ReadsTheGivenLengthOnly) {
  // The length is given because the literal holds a NUL at offset 1, where a plain conversion
  // would stop. "## b" lies at offsets 3 to 6 and "## c" at 8 to 11; the calls below cut at these
  // places.
  const std::string text("a\0\n## b\n## c", 12);
  EXPECT_TRUE(probe(text.data(), text.size()));
  // Three bytes end just after the first newline. Both documentation lines still follow in memory,
  // so a read past the length would turn the answer to true.
  EXPECT_FALSE(probe(text.data(), 3));
  // A null pointer with length 0 is a text without lines, so the list of orig comes back.
  EXPECT_FALSE(probe(nullptr, 0));
  EXPECT_FALSE(has_doc_comments(T(text).sub(0, 6)));  // "## b" cut to "## "
  EXPECT_TRUE(has_doc_comments(T(text).sub(3, 4)));   // "## b"
}

}  // namespace
}  // namespace varnhold

// Unit tests of the manifest scanner: the line source, the balanced value
// reader, the rules for dependency tables, value lists and optional
// dependencies, and the line loop with its messages and what it records.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "texts.h"
#include "varnhold.h"
#include "worked_example.h"

namespace varnhold {
namespace {

using testing_texts::S;
using testing_texts::T;

// One line as a test expects it: its trimmed text and its number, counted from 1 in the raw text.
// The strings are copies, so a list of these stays valid after the scanned text is gone.
struct Line {
  std::string text;
  std::size_t number;
  // EXPECT_EQ compares whole vectors of lines through this operator, so a right text with a wrong
  // number fails as well.
  bool operator==(const Line& o) const {
    return text == o.text && number == o.number;
  }
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of `Line`. PrintToString puts the text in quotes and escapes control characters, which makes a
// stray carriage return visible in a failure message.
void PrintTo(const Line& l, std::ostream* os) {
  *os << l.number << ":" << ::testing::PrintToString(l.text);
}

// Runs a line source to its end and copies what it gives. `drop` picks the mode: true leaves out
// blank lines and plain `#` comments, false delivers them too, as the two expected lists in the
// table below show.
std::vector<Line> all_lines(std::string_view text, bool drop) {
  Lines lines(T(text), drop);
  std::vector<Line> out;
  // `line` is filled anew on each turn. The number is read after next() has succeeded, so it
  // belongs to the line just delivered and not to the one that follows.
  Text line;
  while (lines.next(line)) out.push_back({S(line), lines.line_number()});
  return out;
}

// The next line of `lines` as a string, or nothing at the end.
std::optional<std::string> next_line(Lines& lines) {
  // Takes one line from the source and so moves it on. Tests call it last, to see how far the code
  // under test had read; a null result means that the text was used up.
  Text line;
  if (!lines.next(line)) return std::nullopt;
  return S(line);
}

// The UTF-8 byte-order mark. It is a plain pointer, so rows wrap it in std::string before they add
// text with `+`: two character pointers cannot be added.
const char* const kBom = "\xEF\xBB\xBF";

// -------------------------------------------------------------------- Lines

struct LinesCase {
  // Label of the row, shown through SCOPED_TRACE when an expectation fails.
  const char* what;
  std::string text;
  // Numbers count lines of the raw text, so a line bears the same number in both lists even when
  // lines above it were dropped.
  std::vector<Line> dropped;  // drop = true
  std::vector<Line> all;      // drop = false
};

TEST(Lines, SplitsTrimsAndDrops) {
  // Rows read: label, text, lines with dropping, lines without. Only a line feed ends a line; a
  // carriage return is trimmed when it stands at an end and stays when it stands inside. A `#`
  // line survives dropping when its second character is `#` or `!`, so `#x!` goes and `#!x` stays.
  const LinesCase cases[] = {
      {"empty text", "", {}, {}},
      {"one line without line feed", "a = 1", {{"a = 1", 1}}, {{"a = 1", 1}}},
      {"line feed at the very end gives no extra line",
       "a\nb\n",
       {{"a", 1}, {"b", 2}},
       {{"a", 1}, {"b", 2}}},
      {"a lone line feed", "\n", {}, {{"", 1}}},
      {"CRLF line ends",
       "a\r\nb\r\n",
       {{"a", 1}, {"b", 2}},
       {{"a", 1}, {"b", 2}}},
      {"lone CR does not end a line",
       "a = 1\rb = 2",
       {{"a = 1\rb = 2", 1}},
       {{"a = 1\rb = 2", 1}}},
      {"CR kept inside, trimmed at the end",
       "a\rb\r\r\nc\r",
       {{"a\rb", 1}, {"c", 2}},
       {{"a\rb", 1}, {"c", 2}}},
      {"empty and blank lines",
       "\n  \t \n\nx\n\n",
       {{"x", 4}},
       {{"", 1}, {"", 2}, {"", 3}, {"x", 4}, {"", 5}}},
      {"Unicode white space is trimmed at both ends",
       "\u00A0\u3000key = 1\u2003\u00A0\n\u0085x\u2028\n\u3000\n",
       {{"key = 1", 1}, {"x", 2}},
       {{"key = 1", 1}, {"x", 2}, {"", 3}}},
      {"inner white space stays",
       "a \u00A0 b",
       {{"a \u00A0 b", 1}},
       {{"a \u00A0 b", 1}}},
      {"zero width space is no white space",
       "\u200Bx\u200B",
       {{"\u200Bx\u200B", 1}},
       {{"\u200Bx\u200B", 1}}},
      {"plain comments are dropped, doc lines pass",
       "# plain\n   # indented\n#\n##\n#!\n### h\n#!x\n##x\n  ## d\n#x!",
       {{"##", 4},
        {"#!", 5},
        {"### h", 6},
        {"#!x", 7},
        {"##x", 8},
        {"## d", 9}},
       {{"# plain", 1},
        {"# indented", 2},
        {"#", 3},
        {"##", 4},
        {"#!", 5},
        {"### h", 6},
        {"#!x", 7},
        {"##x", 8},
        {"## d", 9},
        {"#x!", 10}}},
      // A byte-order mark at the very start is no part of the text.
      {"byte-order mark before the first line",
       std::string(kBom) + "[features]\nx",
       {{"[features]", 1}, {"x", 2}},
       {{"[features]", 1}, {"x", 2}}},
      {"byte-order mark alone", kBom, {}, {}},
      {"byte-order mark and a line feed",
       std::string(kBom) + "\n",
       {},
       {{"", 1}}},
      {"byte-order mark before a plain comment",
       std::string(kBom) + "# c\nx",
       {{"x", 2}},
       {{"# c", 1}, {"x", 2}}},
      {"byte-order mark before white space",
       std::string(kBom) + " \t## a",
       {{"## a", 1}},
       {{"## a", 1}}},
      {"a second byte-order mark is text",
       std::string(kBom) + kBom + "x",
       {{std::string(kBom) + "x", 1}},
       {{std::string(kBom) + "x", 1}}},
      {"a byte-order mark on a later line is text",
       std::string("a\n") + kBom + " b",
       {{"a", 1}, {std::string(kBom) + " b", 2}},
       {{"a", 1}, {std::string(kBom) + " b", 2}}},
      {"a cut byte-order mark is text",
       "\xEF\xBBx",
       {{"\xEF\xBBx", 1}},
       {{"\xEF\xBBx", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both modes run over the same text with a source of their own, and EXPECT rather than ASSERT
    // lets a row report both of them.
    EXPECT_EQ(all_lines(c.text, true), c.dropped);
    EXPECT_EQ(all_lines(c.text, false), c.all);
  }
}

// Traced with dropping: `a` is 1, the blank CRLF line is 2, `# c` is 3, `b\rc` is 4 because its
// lone carriage return ends nothing, the next blank line is 5 and `d`, with no line feed after it,
// is 6.
TEST(Lines, LineNumbersCountDroppedAndCrlfLines) {
  EXPECT_EQ(all_lines("a\r\n\r\n# c\r\nb\rc\n\nd", true),
            (std::vector<Line>{{"a", 1}, {"b\rc", 4}, {"d", 6}}));
}

TEST(Lines, LinesAreViewsIntoTheText) {
  // Held in a named string because the source and its lines point into it; a temporary would be
  // gone before the address check.
  const std::string text = std::string(kBom) + "  a = 1  \n";
  Lines lines(T(text));
  Text line;
  ASSERT_TRUE(lines.next(line));
  // Three bytes of byte-order mark and two spaces come before the `a`, hence offset 5. Comparing
  // addresses shows that the line was trimmed by moving the view and not by copying text.
  EXPECT_EQ(line.data, text.data() + 5);
  EXPECT_EQ(S(line), "a = 1");
  // Asked twice, since a caller may call again after the end: the second call must fail just like
  // the first.
  EXPECT_FALSE(lines.next(line));
  EXPECT_FALSE(lines.next(line));
  // The failed calls leave the number at the last line delivered. It would be 2 if the empty rest
  // after the final line feed counted as a line.
  EXPECT_EQ(lines.line_number(), 1u);
}

// -------------------------------------------------------------- get_balanced

struct BalancedCase {
  // One call of get_balanced: what goes in, the verdict, the value, and where the line source
  // stands afterwards.
  const char* what;
  // What follows the `=` on the key line. It goes to the reader directly and not through a line
  // source, so its leading and trailing white space is kept, unlike that of the lines in `rest`.
  std::string first;
  std::string rest;  // the manifest text after the key line
  Balance balance;
  std::string value;                     // when Ok
  std::optional<std::string> next_line;  // what the loop sees afterwards
};

// Short names for the three verdicts, to keep the rows readable. Unbalanced means that a closing
// bracket came with nothing open or that a one-line string did not end on its line; OpenAtEnd
// means that the text ran out with a bracket or a multi-line string still open.
const Balance kOk = Balance::Ok;
const Balance kUnbalanced = Balance::Unbalanced;
const Balance kOpenAtEnd = Balance::OpenAtEnd;

// Follows quotes, escapes, hashes and bracket depth through a value. A value ends with the first
// line that leaves no bracket or multi-line string open, and the lines after it belong to the
// caller.
TEST(GetBalanced, Table) {
  // In the join row, ` [` is followed by `"a", # first`, which is cut at the hash to `"a", ` with
  // its space, then by `'b',` and `]`. Pieces are put together with no separator, so the result is
  // ` ["a", 'b',]` and its one inner space is the one that stood before the hash.
  const BalancedCase cases[] = {
      {"empty value", "", "x = 1", kOk, "", "x = 1"},
      {"leading white space kept", "  []  ", "x", kOk, "  []  ", "x"},
      {"plain string", " \"1.0\"", "", kOk, " \"1.0\"", std::nullopt},
      {"hash outside a string cuts the piece", " [1, 2] # note [", "", kOk,
       " [1, 2] ", std::nullopt},
      {"bracket and hash inside a string", " \"a]b#c\" # d", "", kOk,
       " \"a]b#c\" ", std::nullopt},
      {"inline table", " { version = \"1\", optional = true }", "", kOk,
       " { version = \"1\", optional = true }", std::nullopt},
      {"close at depth 0", " ]", "x = 1", kUnbalanced, "", "x = 1"},
      {"brace close at depth 0", " }", "", kUnbalanced, "", std::nullopt},
      {"one close too many", " [1]]", "", kUnbalanced, "", std::nullopt},
      {"escaped quote stays inside the string", " \"a\\\"]\"", "", kOk,
       " \"a\\\"]\"", std::nullopt},
      {"escaped backslash lets the quote close", " \"a\\\\\"]", "", kUnbalanced,
       "", std::nullopt},
      {"an apostrophe inside a double-quoted string is text", " \"it's ]\"", "",
       kOk, " \"it's ]\"", std::nullopt},
      {"a backslash outside a string escapes no close", " \\]", "", kUnbalanced,
       "", std::nullopt},
      {"a backslash outside a string escapes no open", " \\[", "", kOpenAtEnd,
       "", std::nullopt},
      {"brackets inside literal strings count for nothing", " ['[', ']']", "",
       kOk, " ['[', ']']", std::nullopt},
      {"a bracket in a literal string opens nothing", " '['", "x = 1\ny = ]\nz",
       kOk, " '['", "x = 1"},
      {"a hash in a literal string is text", " ['#']", "]", kOk, " ['#']", "]"},
      {"a quote in a literal string is text", " ['\"', '}', \"'\"] # '", "",
       kOk, " ['\"', '}', \"'\"] ", std::nullopt},
      {"multi-line join of trimmed pieces", " [",
       "  \"a\", # first\n\n  # between\n\t'b',\n  ]\nnext = 1", kOk,
       " [\"a\", 'b',]", "next = 1"},
      {"doc lines inside a value are consumed", " [",
       "## not a doc\n#! nor this\n\"x\"]\nnext", kOk, " [\"x\"]", "next"},
      {"a one-line string ends with its line", " [\"a", "## b\"]", kUnbalanced,
       "", "## b\"]"},
      {"plain comment lines never reach the reader", " [\"a\",",
       "# x\"]\n\"b\"]", kOk, " [\"a\",\"b\"]", std::nullopt},
      {"a one-line string does not go on", " [\"a", "]\"]", kUnbalanced, "",
       "]\"]"},
      {"escape flag is cleared at a new line", " [\"\"\"a\\", "\"\"\"]", kOk,
       " [\"\"\"a\\\"\"\"]", std::nullopt},
      {"a bracket after the hash opens nothing", " # c [", "[\n]", kOk, " ",
       "["},
      {"nested open over lines", " { a = [", "{ b = 1 }", kOpenAtEnd, "",
       std::nullopt},
      {"unbalanced at the end of the lines", " [", "\"a\",\n\"b\",", kOpenAtEnd,
       "", std::nullopt},
      {"close too many on a later line", " [", "]]", kUnbalanced, "",
       std::nullopt},
      {"non-ASCII bytes never match", " [\"\u00e9\u2014\"]", "", kOk,
       " [\"\u00e9\u2014\"]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new source and a new buffer for each row, so that no row sees what an earlier one read or
    // joined.
    Lines lines(T(c.rest));
    String joined;
    Text value;
    // ASSERT, because the value means something only with the right verdict. It leaves the whole
    // test, so the rows after a failing one do not run.
    ASSERT_EQ(get_balanced(T(c.first), lines, joined, value), c.balance);
    // For the two failing verdicts the tests say nothing about `value`, and callers should not
    // read it then.
    if (c.balance == kOk) {
      EXPECT_EQ(S(value), c.value);
    }
    // Checked after failures as well. In the row with ` ]` the key line fails by itself, so `x =
    // 1` must still be there; in the row with `]]` on a later line that line has been taken and
    // nothing is left.
    EXPECT_EQ(next_line(lines), c.next_line);
  }
}

// Each way a string ends, after every length of text before it.
TEST(GetBalanced, StringEndsAtEveryOffset) {
  // Twenty-five lengths in a row put the end of the string at every remainder of 8 and of 16, so a
  // reader that looks at blocks of such sizes meets it at every place in a block, its borders
  // included. Length 0 gives the empty string.
  for (std::size_t k = 0; k <= 24; ++k) {
    SCOPED_TRACE("bytes before the end: " + std::to_string(k));
    // Parentheses matter here: with braces the compiler would take `k` and 'a' as a list of two
    // characters.
    const std::string pad(k, 'a');
    // Has no label, because the trace prints `first`, which tells the rows apart by itself.
    struct Case {
      std::string first, rest;
      Balance balance;
      std::string value;
    };
    // Built again for each length, as the rows contain `pad`. With `pad` = "aa" the first row is `
    // "aa"]`: the string closes and the bracket meets depth 0. In the second, ` "aa\"]"`, the
    // quote is escaped, so the bracket is text and the value is fine.
    const Case cases[] = {
        {" \"" + pad + "\"]", "", kUnbalanced, ""},
        {" \"" + pad + "\\\"]\"", "", kOk, " \"" + pad + "\\\"]\""},
        {" \"" + pad + "'] \"", "", kOk, " \"" + pad + "'] \""},
        {" \"" + pad + "\\\\\"]", "", kUnbalanced, ""},
        {" [\"\"\"" + pad + "\\", "\"\"\"]", kOk,
         " [\"\"\"" + pad + "\\\"\"\"]"},
        {" [\"" + pad + "\\", "\"]", kUnbalanced, ""},
        {" [\"" + pad + "\"] # \"", "", kOk, " [\"" + pad + "\"] "},
        {" [\"" + pad, "", kUnbalanced, ""},
        {" ['" + pad + "\\', ']']", "", kOk, " ['" + pad + "\\', ']']"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.first);
      Lines lines(T(c.rest));
      String joined;
      Text value;
      // Stops the test at the first wrong verdict; the two traces then name the length and the
      // row.
      ASSERT_EQ(get_balanced(T(c.first), lines, joined, value), c.balance);
      if (c.balance == kOk) {
        EXPECT_EQ(S(value), c.value);
      }
    }
  }
}

// A `"""` or `'''` string takes every line up to its end, whatever they
// hold; the bytes before and after it follow the rules above.
TEST(GetBalanced, MultiLineStrings) {
  // Lines taken into such a string are joined without their line feeds, so `## a` and `[features]`
  // become `## a[features]`. Blank and comment lines are delivered too while the string is open:
  // in the row with `# """` that line holds the end of the string, and the `"""` below it is left
  // for the caller. Losing it would let the string run on to the next one.
  const BalancedCase cases[] = {
      {"basic string over lines", R"( """)", "## a\n[features]\n\"\"\"\nnext",
       kOk, R"( """## a[features]""")", "next"},
      {"literal string over lines", R"( ''')", "#! a\nb = []\n'''\nnext", kOk,
       R"( '''#! ab = []''')", "next"},
      {"empty and comment lines are its own", R"( """)", "\n# a\n\"\"\"\nnext",
       kOk, R"( """# a""")", "next"},
      {"a line that looks like a comment can end it", R"( """)",
       "# \"\"\"\n\"\"\"", kOk, R"( """# """)", "\"\"\""},
      {"one or two quotes inside, and five at the end", R"( """a"")",
       "b\"\"\"\"\"\nnext", kOk, R"( """a""b""""")", "next"},
      {"escaped quotes stay inside a basic string", R"( """a\""")",
       "\\\\\\\"\"\"\n\"\"\"\nnext", kOk, R"( """a\"""\\\"""""")", "next"},
      {"backslash is text in a literal string", R"( '''a\)", "'''\nnext", kOk,
       R"( '''a\''')", "next"},
      {"a backslash before the end of a literal string", R"( '''a\''')", "next",
       kOk, R"( '''a\''')", "next"},
      {"an escaped backslash before an end of four quotes", R"( """a\\"""")",
       "next", kOk, R"( """a\\"""")", "next"},
      {"an escaped quote before an end of four quotes", R"( """a\"""""")",
       "next", kOk, R"( """a\"""""")", "next"},
      {"apostrophes inside a basic string, quotes inside a literal one",
       R"( """it's ''')", "'\"\"\" '''\"\"\"'''\nnext", kOk,
       R"( """it's ''''""" '''"""''')", "next"},
      {"the one-line forms take no line", R"( """a""")", "next", kOk,
       R"( """a""")", "next"},
      {"brackets inside count for nothing", R"( ["""])", "[{\"\"\", ''']''']",
       kOk, R"( ["""][{""", ''']'''])", std::nullopt},
      {"in an inline table, then a hash", R"( { a = """)",
       "]\"\"\", b = 1 } # }\nnext", kOk, R"( { a = """]""", b = 1 } )",
       "next"},
      {"a hash before it makes it a comment", R"( 1 # """)", "next", kOk, " 1 ",
       "next"},
      {"quotes inside one-line strings open nothing", R"( ["'''", 'a"""'])",
       "next", kOk, R"( ["'''", 'a"""'])", "next"},
      {"two quotes are an empty string", R"( ["", ''])", "next", kOk,
       R"( ["", ''])", "next"},
      {"open at the end", R"( """)", "a\n\nb", kOpenAtEnd, "", std::nullopt},
      {"a close after it still counts", R"( """)", "\"\"\"]", kUnbalanced, "",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lines lines(T(c.rest));
    String joined;
    Text value;
    // The same steps as for the first table. The rows here differ in how many lines a string
    // swallows, which the verdict alone would not show.
    ASSERT_EQ(get_balanced(T(c.first), lines, joined, value), c.balance);
    if (c.balance == kOk) {
      EXPECT_EQ(S(value), c.value);
    }
    // The line after the value tells whether the string ended in the right place: `"""a"""` must
    // leave `next` untouched, while a string opened at the end of the key line has to take lines
    // up to its closing quotes.
    EXPECT_EQ(next_line(lines), c.next_line);
  }
}

// A value that fits on its key line needs no joining, so it comes back as a piece of that line and
// the buffer stays unused.
TEST(GetBalanced, OneLineValueIsAViewOfItsLine) {
  const std::string line = "foo = [\"a\"] # c";
  // Skips the five bytes of `foo =`, so the reader starts at the space before the bracket, as it
  // would for a real key line.
  const Text first = T(line).sub(5);
  // The braces are needed: `Lines lines(Text())` would declare a function. The source is empty, so
  // a reader that asked for another line would run into the end of the text.
  Lines lines(Text{});
  String joined;
  Text value;
  ASSERT_EQ(get_balanced(first, lines, joined, value), kOk);
  EXPECT_EQ(S(value), " [\"a\"] ");
  // Equal addresses prove that the value is a view; the caller therefore has to keep the line's
  // text alive as long as it uses the value.
  EXPECT_EQ(value.data, first.data);
  // The counterpart of the address check: nothing was written to the buffer.
  EXPECT_EQ(joined.size(), 0u);
}

// A value over several lines is the joined text, also when `joined` held
// the value of an earlier key.
TEST(GetBalanced, JoinedValueReplacesEarlierText) {
  String joined;
  // Stands for what the previous key left behind. A reader that appended without clearing would
  // put these words in front of the new value.
  joined.append("left over from before");
  Lines lines(T("\"b\"]\nrest"));
  Text value;
  ASSERT_EQ(get_balanced(T(" [\"a\","), lines, joined, value), kOk);
  // The text is looked at twice, through the view and in the buffer, since the value of a joined
  // key is exactly what the buffer then holds. The next key that joins will replace it.
  EXPECT_EQ(S(value), " [\"a\",\"b\"]");
  EXPECT_EQ(S(joined), " [\"a\",\"b\"]");
  EXPECT_EQ(next_line(lines), "rest");
}

// ------------------------------------------------------- dependency tables

// The parts of a table's name, read from the text between its brackets.
Vec<Text> table_path(const char* name) {
  // Callers pass the name without brackets, as the rows write it.
  const Text header = T(name);
  Vec<Text> parts;
  // The test's texts outlive the views.
  static std::vector<std::string> keep;
  // read_key looks for the closing `]`, which is added here. The string goes into a static list
  // because the parts point into it after this function returns. The tests use the parts before
  // they call this again, and should go on doing so: a growing vector moves its strings, and a
  // short string can carry its bytes inside the object.
  keep.push_back(std::string(header.data, header.size) + "]");
  // npos is how read_key reports a name it cannot read. Names that are empty or end in a dot must
  // still be read: they give empty parts, and the tables below decide what those mean.
  EXPECT_NE(read_key(T(keep.back()), 0, ']', &parts), npos) << name;
  return parts;
}

// The last part of the name decides, and it has to end in `dependencies` in lower case. So
// `dev-dependencies` and even `xdependencies` pass, while `dependencies.x` fails because its last
// part is `x`. Quotes are gone by then, and a `]` inside them does not end the name.
TEST(IsDependencyTable, Table) {
  const struct {
    const char* table;
    bool answer;
  } cases[] = {
      {"dependencies", true},
      {"dev-dependencies", true},
      {"build-dependencies", true},
      {"target.'cfg(unix)'.dependencies", true},
      {"workspace.dependencies", true},
      {"xdependencies", true},
      {"dependencies.x", false},
      {"dependency", false},
      {"Dependencies", false},
      {"features", false},
      {"", false},
      {"target.'cfg(target_os = \"a]b\")'.dependencies", true},
      {"\"dependencies\"", true},
      {"'dependencies'.x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // Reads the name and asks in one step, so the parts are used while they are fresh.
    EXPECT_EQ(is_dependency_table(table_path(c.table)), c.answer);
  }
}

// Here the last part is the dependency and the one before it must be a dependency table.
// `dependencies.a.b` fails since the part before `b` is `a`; `"dependencies.x"` fails since quotes
// make it one single part. `dependencies.` passes with an empty name.
TEST(DependencyTable, Table) {
  const struct {
    const char* table;
    bool answer;
    const char* name;
  } cases[] = {
      {"dependencies.awesome", true, "awesome"},
      {"dependencies . awesome", true, "awesome"},
      {"dependencies.\u3000awesome\u00A0", true, "awesome"},
      {"target.'cfg(unix)'.dependencies.awesome", true, "awesome"},
      {"dev-dependencies.awesome", true, "awesome"},
      {"build-dependencies.x", true, "x"},
      {"dependencies.", true, ""},
      {"dependencies.a.b", false, ""},
      {"foo.bar", false, ""},
      {"dependencies", false, ""},
      {".x", false, ""},
      {"Dependencies.x", false, ""},
      {"", false, ""},
      {"dependencies.\"tiny\"", true, "tiny"},
      {"dependencies.'a.b'", true, "a.b"},
      {"target.'cfg(a.b)'.dependencies.x", true, "x"},
      {"\"dependencies.x\"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    Text name;
    EXPECT_EQ(dependency_table(table_path(c.table), name), c.answer);
    // The name is looked at for accepted tables alone; after a refusal a caller must not rely on
    // it.
    if (c.answer) {
      EXPECT_EQ(S(name), c.name);
    }
  }
}

// ----------------------------------------------------------- list values

TEST(ListItems, Table) {
  // A comma splits even inside quotes: `"a,b"` falls into `"a` and `b"`, and stripping quotes
  // gives `a` and `b`. White space and quotes come off in turns, so `"' c '"` ends as `c`. Pieces
  // with nothing left are skipped, which lets empty strings and surplus commas pass.
  const struct {
    const char* value;
    bool is_list;
    std::vector<std::string> names;
  } cases[] = {
      {"[\"a\", 'b', ]", true, {"a", "b"}},
      {" [ 'a', \"b\", , \"' c '\", \"\", '\"d\"',] ",
       true,
       {"a", "b", "c", "d"}},
      {"[]", true, {}},
      {"[ , ,]", true, {}},
      {"[\"a,b\"]", true, {"a", "b"}},
      {"[ bare ]", true, {"bare"}},
      {"\u00A0[\u3000\"a\"\u2003]\u00A0", true, {"a"}},
      {"[\"caf\u00e9\", \"a b\"]", true, {"caf\u00e9", "a b"}},
      {"[\"a\"", false, {}},
      {"[", false, {}},
      {"]", false, {}},
      {"\"foo\"", false, {}},
      {"[\"a\"] x", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ListItems items(T(c.value));
    EXPECT_EQ(items.is_list(), c.is_list);
    std::vector<std::string> names;
    // Runs for values that are no list as well. Their expected names are empty, so next() must
    // refuse from its first call on and not hand out parts of a broken list.
    for (Text name; items.next(name);) names.push_back(S(name));
    EXPECT_EQ(names, c.names);
  }
}

// ------------------------------------------------- optional-dependency test

TEST(IsOptionalDependency, Table) {
  // The answer is yes only for a key named exactly `optional`, directly in the outermost inline
  // table, with the value `true`. A nested table, the dotted key `x.optional`, a string containing
  // the words, or text after the closing brace does not count, and neither does `trueish`.
  const struct {
    const char* value;
    bool optional;
  } cases[] = {
      {" { version = \"0.2\", optional = true }", true},
      {"{version=\"0.2\",optional=true}", true},
      {"{ optional =true}", true},
      {"{ optional= true }", true},
      {"{ optional \u00A0=\u3000true }", true},
      {"{ notoptional = true }", false},
      {"{ optional = trueish }", false},
      {"{ \"optional\" = true }", true},
      {"{ 'optional' = true }", true},
      {"{ path = \"../optional-tiny\", optional = true }", true},
      {"{ package = \"optional-x\", optional = true }", true},
      {"{ x = { optional = true } }", false},
      {"{ x.optional = true }", false},
      {"[{ optional = true }]", false},
      {"{ a = 'optional = true', b = \"}\", optional = true }", true},
      {"{ a = 'x' }\noptional = true", false},
      {"{ a = \"\"\"\n}\n\"\"\", optional = true }", true},
      {"{ version = \"1\", features = [\"a\", \"b\"],optional = true}", true},
      {"{ optional = false }", false},
      {" \"1.0\"", false},
      {"", false},
      {"{ optional }", false},
      {"{ optional = }", false},
      {"{ optional == true }", false},
      {"{ optional: true }", false},
      {"{ Optional = true }", false},
      {"{ features = [\"optional\"], optional = true }", true},
      {"{ features = [\"no-optional\"] }", false},
      {"{ optional-x = true, optional = true }", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The value goes in as one text, as get_balanced would deliver it; the row with a brace inside
    // a multi-line string checks that the brace is not taken for the end of the table.
    EXPECT_EQ(is_optional_dependency(T(c.value)), c.optional);
  }
}

// ------------------------------------------------------------ the line loop

struct Entry {
  // A recorded entry turned into plain strings, so that expected lists can be written down and
  // compared as a whole.
  std::string name;
  std::string top_comment;
  std::string comment;
  // Compares the texts alone. Line numbers and the link to the feature's value have tests of their
  // own further down.
  bool operator==(const Entry& o) const {
    return name == o.name && top_comment == o.top_comment &&
           comment == o.comment;
  }
};

// Escapes the texts like the printer for lines does: comments differ by single spaces and line
// feeds, which must be visible in a failure message.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(e.name) << ", "
      << ::testing::PrintToString(e.top_comment) << ", "
      << ::testing::PrintToString(e.comment) << "}";
}

// Copies the entries in the order in which the scan recorded them, which is part of what the tests
// compare. The two comments are not strings in the entry; the scan has to be asked for them, so it
// must still be alive here.
std::vector<Entry> entries_of(const Scan& scan) {
  std::vector<Entry> out;
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    const Feature& f = scan.entries[i];
    out.push_back({S(f.name), S(scan.top_comment(f)), S(scan.comment(f))});
  }
  return out;
}

using Names = std::vector<std::string>;

// Default names are stored as a start and a size within one text owned by the scan. They are taken
// in their stored order, without sorting here, so that the tests notice when the scan fails to
// keep them sorted and free of repeats.
Names defaults_of(const Scan& scan) {
  Names out;
  for (std::size_t i = 0; i < scan.defaults.size(); ++i) {
    out.push_back(
        S(scan.texts.text().sub(scan.defaults[i].at, scan.defaults[i].size)));
  }
  return out;
}

// One manifest that scans without error, and what the scan then holds. Failing manifests have a
// table of their own below.
struct ScanCase {
  const char* what;
  std::string manifest;
  std::vector<Entry> entries;
  Names defaults;  // sorted
  // What `#!` lines left behind after the last entry, not the top comment of any entry.
  std::string top_comment;
  // What `##` lines left behind with no feature after them. For the scan alone this is no error;
  // process_toml is what turns it into one.
  std::string pending_comment;
};

// How comment text is built: a `##` line gives a space, the text after the marker and a line feed,
// so `## a` becomes "  a\n" and a bare `##` becomes " \n". A `#!` line gets no added space, so `#!
// a` becomes " a\n". Once an entry exists, the next group of `#!` lines starts with an extra line
// feed.
TEST(ScanManifest, Table) {
  // An entry is made only where a `##` comment is pending; `foo = []` without one leaves no trace
  // here. `#!` text waits across headers and keys and goes to the next entry. In [features] any
  // key can take the comment, while in a dependency table it must be an optional dependency or the
  // header of the dependency's own table.
  const ScanCase cases[] = {
      {"empty manifest", "", {}, {}, "", ""},
      {"blank lines and plain comments only",
       "\n  \n# a comment\n   # indented\n#\r\n",
       {},
       {},
       "",
       ""},
      {"bare ## gives a comment of one space",
       "[features]\n##\nfoo = []",
       {{"foo", "", " \n"}},
       {},
       "",
       ""},
      {"bare #! adds a line feed", "#!\n", {}, {}, "\n", ""},
      {"the text after the marker is kept unchanged",
       "[features]\n#!  two\n##  two\n## a  b \nfoo = []",
       {{"foo", "  two\n", "   two\n  a  b\n"}},
       {},
       "",
       ""},
      {"### lines and markers followed by a letter or a tab are ignored",
       "[features]\n### Heading\n##x\n##\tx\n#!x\n#!\tx\nfoo = []\n",
       {},
       {},
       "",
       ""},
      {"an ignored #! line between ## and the feature does not fail",
       "[features]\n## a\n#!x\nfoo = []",
       {{"foo", "", "  a\n"}},
       {},
       "",
       ""},
      {"indented doc line",
       "[features]\n    ## Enable the fusion reactor\nfusion = []",
       {{"fusion", "", "  Enable the fusion reactor\n"}},
       {},
       "",
       ""},
      {"a = inside a doc line is text",
       "[features]\n#! y = 2\n## x = 1\n",
       {},
       {},
       " y = 2\n",
       "  x = 1\n"},
      {"#! goes on top of the next feature",
       "[features]\n#! This comments goes on top\n"
       "## The bar feature enables the bar module\nbar = []",
       {{"bar", " This comments goes on top\n",
         "  The bar feature enables the bar module\n"}},
       {},
       "",
       ""},
      {"a #! group after an entry begins with a line feed",
       "[features]\n## Enable the fusion reactor\nfusion = []\n"
       "#! ### Experimental features\n"
       "#! The following features are experimental\n"
       "## The bar feature enables the bar module\nbar = []",
       {{"fusion", "", "  Enable the fusion reactor\n"},
        {"bar",
         "\n ### Experimental features\n"
         " The following features are experimental\n",
         "  The bar feature enables the bar module\n"}},
       {},
       "",
       ""},
      {"#! text stays across headers and keys",
       "#! a\n[package]\nname = \"x\"\n[features]\n## b\nfoo = []",
       {{"foo", " a\n", "  b\n"}},
       {},
       "",
       ""},
      {"#! text after the last entry is left over",
       "[features]\n## a\nfoo = []\n#! end\n",
       {{"foo", "", "  a\n"}},
       {},
       "\n end\n",
       ""},
      {"#! text with no entry gets no leading line feed",
       "#! a\n[features]\n#! b\n",
       {},
       {},
       " a\n b\n",
       ""},
      {"a comment pending at the end is left over",
       "[features]\nfoo = []\n## left\n##\n",
       {},
       {},
       "",
       "  left\n \n"},
      {"CRLF scans like LF",
       "[features]\r\ndefault = [\"foo\"]\r\n## a\r\n##\r\nfoo = []\r\n",
       {{"foo", "", "  a\n \n"}},
       {"foo"},
       "",
       ""},
      {"lone CRs make one header line",
       "[features]\r## a\rfoo = []\r",
       {},
       {},
       "",
       ""},
      {"header followed by a plain comment",
       "[features] # the [main] features\n## a\nfoo = []",
       {{"foo", "", "  a\n"}},
       {},
       "",
       ""},
      {"header name is trimmed",
       "[ features ]\n## a\nfoo = []",
       {{"foo", "", "  a\n"}},
       {},
       "",
       ""},
      {"dependency table header",
       "#! deps\n## a\n[dependencies.awesome]\nversion = \"1\"",
       {{"awesome", " deps\n", "  a\n"}},
       {},
       "",
       ""},
      {"dependency table header with spaces",
       "## a\n[ dependencies . awesome ]",
       {{"awesome", "", "  a\n"}},
       {},
       "",
       ""},
      {"platform-specific dependency table header",
       "## a\n[target.'cfg(unix)'.dependencies.awesome]",
       {{"awesome", "", "  a\n"}},
       {},
       "",
       ""},
      {"development dependency table header",
       "## a\n[dev-dependencies.awesome] # c",
       {{"awesome", "", "  a\n"}},
       {},
       "",
       ""},
      {"documented keys of [features]",
       "[features]\n## a\n\"quoted\" = []\n## b\n'single' = []\n"
       "## c\n\"tw.ice\" = []\n## d\n\" inner \" = []\n"
       "## f\n  spaced   =   []  \n## g\n\"x=y\" = []",
       {{"quoted", "", "  a\n"},
        {"single", "", "  b\n"},
        {"tw.ice", "", "  c\n"},
        {" inner ", "", "  d\n"},
        {"spaced", "", "  f\n"},
        {"x=y", "", "  g\n"}},
       {},
       "",
       ""},
      {"a key line that begins with =",
       "[features]\n## a\n= []",
       {{"", "", "  a\n"}},
       {},
       "",
       ""},
      {"keys without a comment make no entry",
       "[features]\nfoo = []\nbar = [\"foo\"]\n",
       {},
       {},
       "",
       ""},
      {"default list", "[features]\ndefault = [\"foo\"]", {}, {"foo"}, "", ""},
      {"documented default list makes an entry",
       "[features]\n## d\ndefault = [\"foo\"]",
       {{"default", "", "  d\n"}},
       {"foo"},
       "",
       ""},
      {"default list forms",
       "[features]\ndefault = [ 'a', \"b\", , \"' c '\", \"\", '\"d\"',] # x",
       {},
       {"a", "b", "c", "d"},
       "",
       ""},
      {"empty default list", "[features]\ndefault = []", {}, {}, "", ""},
      {"commas inside quotes split",
       "[features]\ndefault = [\"a,b\"]",
       {},
       {"a", "b"},
       "",
       ""},
      {"default keys add up, repeats held once",
       "[features]\ndefault = [\"b\", \"a\", \"b\"]\n\"default\" = [\"c\"]",
       {},
       {"a", "b", "c"},
       "",
       ""},
      {"multi-line default list",
       "[features]\ndefault = [\n  \"a\", # first\n\n  # between\n"
       "  'b', ## not documentation\n]\nfoo = []",
       {},
       {"a", "b"},
       "",
       ""},
      {"default outside [features] is an ordinary key",
       "[package]\ndefault = \"x\"\n[features.x]\ndefault = \"y\"\n"
       "[target.features]\ndefault = \"w\"\n"
       "[features]\nDefault = \"z\"",
       {},
       {},
       "",
       ""},
      {"optional dependency",
       "[dependencies]\n## a\ngenial = { version = \"0.2\", optional = true }",
       {{"genial", "", "  a\n"}},
       {},
       "",
       ""},
      {"optional dependency without spaces",
       "[dependencies]\n## a\ngenial={version=\"0.2\",optional=true}",
       {{"genial", "", "  a\n"}},
       {},
       "",
       ""},
      {"optional = true on a later line",
       "[dependencies]\n## a\ngenial = { version = \"0.2\", features = [\n"
       "  \"x\",\n], optional = true }",
       {{"genial", "", "  a\n"}},
       {},
       "",
       ""},
      {"other dependency tables",
       "[dev-dependencies]\n## a\nx = { optional = true }\n"
       "[target.'cfg(unix)'.build-dependencies]\n## b\n\"y\" = { optional = "
       "true }",
       {{"x", "", "  a\n"}, {"y", "", "  b\n"}},
       {},
       "",
       ""},
      {"undocumented dependencies need not be optional",
       "[dependencies]\nfoo = \"1\"\n",
       {},
       {},
       "",
       ""},
      {"any other line leaves the comment pending",
       "[features]\n## a\nstray text\nfoo = []",
       {{"foo", "", "  a\n"}},
       {},
       "",
       ""},
      {"a key line that ends at its = has an empty value",
       "x =\n[features]\n## a\nfoo = []",
       {{"foo", "", "  a\n"}},
       {},
       "",
       ""},
      {"a ## line inside a multi-line value documents nothing",
       "[features]\nfoo = [\n## not documentation\n\"x\"]\nbar = []",
       {},
       {},
       "",
       ""},
      {"a bracket in a literal string opens nothing",
       "[features]\nfoo = '['\n## a\nbar = [']', \"'\"]",
       {{"bar", "", "  a\n"}},
       {},
       "",
       ""},
      {"strings that hold what opens, closes or cuts elsewhere",
       "[package]\nauthors = [\"The crate's authors\"]\nkeywords = ['c#', "
       "'f#']\nx = { search = '## \\[Unreleased\\]', sep = '}' }\n"
       "[features]\n## A\na = []\nbar = [\n  'foo',\n]\n## B\nb = []",
       {{"a", "", "  A\n"}, {"b", "", "  B\n"}},
       {},
       "",
       ""},
      {"quoted keys and table names lose their quotes",
       "[\"features\"]\ndefault = ['foo']\n## F\n'foo' = []\n"
       "[dependencies.\"tiny\"]\n## no doc: a plain comment in the table\n",
       {{"foo", "", "  F\n"}},
       {"foo"},
       "",
       "  no doc: a plain comment in the table\n"},
      {"dotted keys name their table",
       "features.default = [\"f\"]\n## F\nfeatures.f = []\n"
       "[dependencies]\n## Tiny\ntiny.path = \"../optional-tiny\"\n"
       "tiny.optional = true\nother.version = \"1\"\n"
       "[target.'cfg(target_os = \"a]b\")'.dependencies]\n## Late\n"
       "late.path = \"x\"\nearly.path = \"y\"\nlate.optional = true\n"
       "[dependencies.own]\noptional = true\n",
       {{"f", "", "  F\n"}, {"tiny", "", "  Tiny\n"}, {"late", "", "  Late\n"}},
       {"f"},
       "",
       ""},
      {"optional is a key of the inline table",
       "[dependencies]\n## A\na = { path = \"../optional-a\", \"optional\" = "
       "true }\n## B\nb = { package = \"optional-b\", features = "
       "[\"no-optional\"], optional = true }",
       {{"a", "", "  A\n"}, {"b", "", "  B\n"}},
       {},
       "",
       ""},
      {"bracket and hash inside strings are plain characters",
       "[features]\n## a\nfoo = [\"]\", \"#\"] # real comment [\n",
       {{"foo", "", "  a\n"}},
       {},
       "",
       ""},
      {"the same name twice",
       "[features]\n## one\nfoo = []\n## two\nfoo = []",
       {{"foo", "", "  one\n"}, {"foo", "", "  two\n"}},
       {},
       "",
       ""},
      {"a byte-order mark before the first header",
       std::string(kBom) + "[features]\n## a\nfoo = []",
       {{"foo", "", "  a\n"}},
       {},
       "",
       ""},
      {"many default names, repeated, sorted and held once",
       [] {
         // Builds a long list: 300 names that run through `n0` to `n6`, then `b` and `a`. A second
         // `default` key adds `n3`, already known, and the new `z`. Of these 304 names ten
         // different ones remain, in sorted order.
         std::string m = "[features]\ndefault = [";
         for (int i = 0; i < 300; ++i) m += "'n" + std::to_string(i % 7) + "',";
         return m + "\"b\", \"a\"]\ndefault = [\"n3\", \"z\"]";
       }(),
       {},
       {"a", "b", "n0", "n1", "n2", "n3", "n4", "n5", "n6", "z"},
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scan scan = scan_manifest(T(c.manifest));
    // The message of the scan is printed on failure, since without it a row that was wrongly
    // refused would not tell why. The checks below need a completed scan.
    ASSERT_TRUE(scan.ok) << S(scan.error);
    EXPECT_EQ(entries_of(scan), c.entries);
    EXPECT_EQ(defaults_of(scan), c.defaults);
    // Without an argument the two calls give what is left over at the end; with an entry, as in
    // entries_of, they give that entry's own text.
    EXPECT_EQ(S(scan.top_comment()), c.top_comment);
    EXPECT_EQ(S(scan.pending_comment()), c.pending_comment);
  }
}

// The lines of a multi-line string are never comments, keys or headers,
// wherever the string stands.
TEST(ScanManifest, MultiLineStrings) {
  // In the first row `## Usage` stands inside a string. Read as a comment it would still be
  // pending at the key `section`, and the scan would fail there. In the second row, `[features]`
  // inside the string must not change the current table, and so no entry appears.
  const ScanCase cases[] = {
      {"Debian package metadata",
       "[package.metadata.deb]\nextended-description = \"\"\"\n## Usage\n"
       "Run it.\n\"\"\"\nsection = \"utils\"\n[features]\n## One\na = []\n",
       {{"a", "", "  One\n"}},
       {},
       "",
       ""},
      {"free text, a header and a feature in a literal string",
       "[package]\nnotes = '''\n#! Not free text\n[features]\n## No\nb = []\n"
       "'''\n",
       {},
       {},
       "",
       ""},
      {"in an array and in an inline table, then a feature",
       "[package.metadata]\nlist = [\"\"\"\n## x\n\"\"\", '''\n#! y\n''']\n"
       "table = { text = \"\"\"\n[features]\n## z\n\"\"\" }\n[features]\n"
       "default = [\"a\"]\n#! Top\n## A\na = []\n",
       {{"a", " Top\n", "  A\n"}},
       {"a"},
       "",
       ""},
      {"a feature's value with a string over lines",
       "[features]\n## A\na = [\"\"\"\n## b\n\"\"\"]\n## C\nc = []\n",
       {{"a", "", "  A\n"}, {"c", "", "  C\n"}},
       {},
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scan scan = scan_manifest(T(c.manifest));
    // A string that ended too early would often show up right here, as an error from a line of its
    // text.
    ASSERT_TRUE(scan.ok) << S(scan.error);
    EXPECT_EQ(entries_of(scan), c.entries);
    EXPECT_EQ(defaults_of(scan), c.defaults);
    EXPECT_EQ(S(scan.top_comment()), c.top_comment);
    EXPECT_EQ(S(scan.pending_comment()), c.pending_comment);
  }
}

// The wording is compared in full, so changing a message means changing its row. Messages about
// lines quote the trimmed line, those about values give the key without its quotes, and a comment
// is quoted with its ends trimmed: "  first\n \n  second\n" appears as "first\n \n  second", and a
// bare `##` as nothing.
TEST(ScanManifest, Messages) {
  // A dependency written with dotted keys cannot be judged at its first key, because
  // `tiny.optional` may come later. Those rows fail when another header or the end of the text
  // arrives. Table and name must both match: `dev-dependencies.tiny.optional` does not help
  // `dependencies.tiny`.
  const struct {
    const char* what;
    std::string manifest;
    std::string error;
  } cases[] = {
      {"#! line while a comment is pending", "[features]\n## a\n#! b\nfoo = []",
       "Cannot mix ## and #! comments between features."},
      {"bare #! line while a comment is pending",
       "[features]\n## a\n#!\nfoo = []",
       "Cannot mix ## and #! comments between features."},
      {"header without ]", "[features",
       "Parse error while parsing line: [features"},
      {"header without ], comment pending, trimmed line",
       "## a\n  [features  \n", "Parse error while parsing line: [features"},
      {"header without ] after a [", "[[bin]]\n## a\n[a [b",
       "Parse error while parsing line: [a [b"},
      {"array of tables without its second ]", "[[bin]\n",
       "Parse error while parsing line: [[bin]"},
      {"the ] of a header inside quotes", "[a.\"]\"\n",
       "Parse error while parsing line: [a.\"]\""},
      {"documented [package]", "## a\n[package]", "Not a feature: `[package]`"},
      {"documented header keeps its trailing text", "## a\n[package] # note",
       "Not a feature: `[package] # note`"},
      {"documented [dependencies]", "## a\n  [dependencies]  ",
       "Not a feature: `[dependencies]`"},
      {"documented array of tables", "## a\n[[bin]]",
       "Not a feature: `[[bin]]`"},
      {"dotted header not under dependencies", "## a\n[foo.bar]",
       "Not a feature: `[foo.bar]`"},
      {"split at the last dot", "## a\n[dependencies.a.b]",
       "Not a feature: `[dependencies.a.b]`"},
      {"value open at the end", "[features]\nfoo = [",
       "Parse error while parsing value foo: unbalanced source"},
      {"value open at the end over lines", "[features]\nfoo = [\n\"a\",\n",
       "Parse error while parsing value foo: unbalanced source"},
      {"value that begins with ]", "[features]\nfoo = ]\nbar = [",
       "Parse error while parsing value foo: unbalanced source"},
      {"value error in any table, key unquoted", "[package]\n\"x\" = }",
       "Parse error while parsing value x: unbalanced source"},
      {"an apostrophe inside a double-quoted string ends nothing",
       "[features]\nfoo = \"it's ]\" ]",
       "Parse error while parsing value foo: unbalanced source"},
      {"a bracket in a literal string opens nothing",
       "[features]\nfoo = ['[']]\nbar = []",
       "Parse error while parsing value foo: unbalanced source"},
      {"a one-line string left open", "[features]\nfoo = [\"std]\nbar = []",
       "Parse error while parsing value foo: unbalanced source"},
      {"a multi-line string left open", "[features]\nfoo = \'\'\'\n]\nbar = []",
       "Parse error while parsing value foo: unbalanced source"},
      {"a dotted key in [features] is a key of a table of its own",
       "[features]\n## e\na.b = []",
       "Comment cannot be associated with a feature: \"e\""},
      {"a documented dependency that its dotted keys leave required",
       "[dependencies]\n## a\ntiny.path = \"x\"\ntiny.optional = false\n"
       "[features]",
       "Dependency tiny is not an optional dependency"},
      {"a dotted key of another table's dependency of the same name",
       "## a\ndependencies.tiny.path = \"x\"\n"
       "dev-dependencies.tiny.optional = true\n",
       "Dependency tiny is not an optional dependency"},
      {"the same at the end of the text",
       "[dependencies]\ntiny.version = \"1\"\n## a\ntiny.path = \"x\"",
       "Dependency tiny is not an optional dependency"},
      {"default that is one string", "[features]\ndefault = \"foo\"",
       "Parse error while parsing dependency default"},
      {"default list with text after it", "[features]\ndefault = [\"a\"] x",
       "Parse error while parsing dependency default"},
      {"quoted default key that is a string",
       "[features]\n\"default\" = \"[a]\"",
       "Parse error while parsing dependency default"},
      {"default value open at the end", "[features]\ndefault = [\"a\",",
       "Parse error while parsing value default: unbalanced source"},
      {"documented plain version", "[dependencies]\n## a\nfoo = \"1.0\"",
       "Dependency foo is not an optional dependency"},
      {"documented optional = false",
       "[dependencies]\n## a\nfoo = { version = \"1\", optional = false }",
       "Dependency foo is not an optional dependency"},
      {"optional = true inside a string",
       "[build-dependencies]\n## a\n\"foo\" = { features = [\"optional = "
       "true\"] }",
       "Dependency foo is not an optional dependency"},
      {"non-ASCII key in a message", "[dependencies]\n## a\ncaf\u00e9 = \"1\"",
       "Dependency caf\u00e9 is not an optional dependency"},
      {"documented key in [package], two lines",
       "[package]\n## first\n##\n## second\nname = \"x\"",
       "Comment cannot be associated with a feature: \"first\n \n  second\""},
      {"documented key before the first header", "## a  \nname = \"x\"",
       "Comment cannot be associated with a feature: \"a\""},
      {"blank comment is quoted empty", "[package]\n##\nname = 1",
       "Comment cannot be associated with a feature: \"\""},
      {"documented optional = true inside a dependency table",
       "[dependencies.awesome]\n## a\noptional = true",
       "Comment cannot be associated with a feature: \"a\""},
      {"documented key of a [features] sub-table",
       "[features.x]\n## a\nfoo = []",
       "Comment cannot be associated with a feature: \"a\""},
      {"documented key after a multi-line string",
       "[package]\nnotes = '\'\'\n## not this\n'\'\'\n## this\nkey = 1",
       "Comment cannot be associated with a feature: \"this\""},
      {"multi-line string open at the end",
       "[package]\nnotes = \"\"\"\n[features]\n## a\nb = []\n",
       "Parse error while parsing value notes: unbalanced source"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scan scan = scan_manifest(T(c.manifest));
    EXPECT_FALSE(scan.ok);
    EXPECT_EQ(S(scan.error), c.error);
    // The same manifest through the outer call, with default options. On failure its text is the
    // scan's message and nothing else, so the wording is bound at both levels.
    Result r = process_toml(T(c.manifest), {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(S(r.text), c.error);
  }
}

TEST(ScanManifest, FirstErrorEndsTheScan) {
  // The feature below the failing line is never reached.
  Scan scan = scan_manifest(T("[features]\n## a\n#! b\nfoo = ]\n[x"));
  EXPECT_FALSE(scan.ok);
  EXPECT_EQ(S(scan.error), "Cannot mix ## and #! comments between features.");
  EXPECT_EQ(scan.error_line, 3u);
}

// The line a failure points at: where the scan stopped, except for a value
// still open at the end of the text (its key line) and a comment left over
// (the line where it began).
TEST(ProcessToml, FailureLine) {
  // A manifest that must fail and the line, counted from 1, that the failure names.
  struct Case {
    const char* what;
    const char* manifest;
    std::size_t line;
  };
  const Case cases[] = {
      {"surplus bracket", "[features]\nlist = [\n  \"a\",\n  ]]\n", 4},
      {"value open at the end", "[features]\nlist = [\n  \"a\",\n\n# c\n\n", 2},
      {"header without ]", "\n[features\n", 2},
      {"comment left over", "[features]\na = []\n## one\n\n## two\n", 3},
      {"comment left over after an entry",
       "[features]\n## doc\na = []\n## dangling\n", 4},
      {"a byte-order mark takes no line", "\xEF\xBB\xBF\n[features\n", 2},
      {"value that begins with ]", "[features]\n\nfoo = ]\nbar = [", 3},
      {"close too many on a later line", "[features]\nfoo = [\n]]\n", 3},
      {"default that is no list", "[features]\ndefault = \"a\"\n", 2},
      {"documented plain dependency", "[dependencies]\n## a\nfoo = \"1\"", 3},
      {"documented key in [package]", "[package]\n## a\n\nname = \"x\"", 4},
      {"documented [package]", "## a\n[package]", 2},
      {"documented key after a multi-line string",
       "[package]\nd = \"\"\"\n## a\n\n\"\"\"\n## b\nname = \"x\"", 7},
      {"documented key whose value is a multi-line string",
       "[package]\n## a\nd = \"\"\"\n[features]\n\"\"\"", 5},
      {"multi-line string open at the end: its key",
       "[package]\n\nd = '\'\'\n#! a\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Goes through process_toml because a leftover comment does not fail in scan_manifest; the
    // scan alone would report success for those rows.
    Result r = process_toml(T(c.manifest), {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, c.line);
  }
}

TEST(ScanManifest, EntryLinesAndNameViews) {
  const std::string text =
      "[features]\r\n## a\r\n\r\nfoo = []\r\n## b\r\n[dependencies.bar]\r\n";
  Scan scan = scan_manifest(T(text));
  ASSERT_TRUE(scan.ok) << S(scan.error);
  // ASSERT guards the indexing below, which would reach past the end if an entry were lacking.
  ASSERT_EQ(scan.entries.size(), 2u);
  EXPECT_EQ(scan.entries[0].line, 4u);
  EXPECT_EQ(scan.entries[1].line, 6u);
  // Names are views into the manifest text.
  EXPECT_EQ(scan.entries[0].name.data, text.data() + text.find("foo"));
  // find() gives the first place where the name occurs. That is the right one because `bar`
  // appears once in this text; keep it so when changing the manifest.
  EXPECT_EQ(scan.entries[1].name.data, text.data() + text.find("bar"));
}

// The line where the `##` text that is still pending began.
TEST(ScanManifest, CommentLine) {
  Scan scan = scan_manifest(T("[features]\n## a\nfoo = []\n\n## b\n## c\n"));
  ASSERT_TRUE(scan.ok) << S(scan.error);
  EXPECT_EQ(S(scan.pending_comment()), "  b\n  c\n");
  EXPECT_EQ(scan.comment_line, 5u);
}

TEST(ScanManifest, IsDefault) {
  Scan scan = scan_manifest(
      T("[features]\ndefault = [\"std\", 'Json', \"\xC3\xA9\", \"z\"]\n"));
  ASSERT_TRUE(scan.ok) << S(scan.error);
  // Names come without their quotes, whether these were double or single, and also match when they
  // hold bytes outside ASCII.
  for (const char* yes : {"std", "Json", "\xC3\xA9", "z"}) {
    EXPECT_TRUE(scan.is_default(T(yes))) << yes;
  }
  // Near misses: another case, a shorter and a longer form of `std`, the empty name, names that
  // sort before and after the stored ones, and the first byte of a two-byte character. A lookup
  // that matched by prefix or ignored case would fail on one of them.
  for (const char* no : {"json", "st", "stdx", "", "a", "zz", "\xC3"}) {
    EXPECT_FALSE(scan.is_default(T(no))) << no;
  }
}

// What the scan records of every header and key line it reaches: the
// package's name, the dependency's own table with its line and whether a
// comment was pending, and each key of `[features]` with its value and line.
TEST(ScanManifest, RecordsEveryTableAndKey) {
  // Lines as counted below: the header for `foo` is 4, its value covers 5 to 7, `a` is 10 and `b`
  // is 11. The value over several lines makes sure that later numbers include the lines it took.
  const char* manifest =
      "[package]\n"
      "name = \"x\"\n"
      "## doc\n"
      "[ dependencies.foo ]\n"
      "version = [\n"
      "  \"1\",\n"
      "]\n"
      "[features]\n"
      "## a\n"
      "a = []\n"
      "\"b\" = [\"a\"] # c\n";
  Scan scan = scan_manifest(T(manifest));
  ASSERT_TRUE(scan.ok) << S(scan.error);
  // The package name is recorded without its quotes.
  EXPECT_EQ(S(scan.text(scan.package_name)), "x");
  ASSERT_EQ(scan.dependencies.size(), 1u);
  EXPECT_EQ(S(scan.dependencies[0].name), "foo");
  EXPECT_EQ(scan.dependencies[0].line, 4u);
  // True because `## doc` was pending when the header came.
  EXPECT_TRUE(scan.dependencies[0].documented);
  // No `optional` key stands in this table. The comment is accepted all the same, as a
  // dependency's own header may take one without being optional.
  EXPECT_FALSE(scan.dependencies[0].optional);
  std::vector<std::string> features;
  for (size_t i = 0; i < scan.features.size(); ++i) {
    const FeatureValue& f = scan.features[i];
    // The value is recorded as it stands after the `=`, white space included. That is why `b`
    // shows two spaces before 11: one stood before the hash in the manifest, the other is added
    // here.
    features.push_back(S(f.key) + " =" + S(scan.value(f)) + " " +
                       std::to_string(f.line));
  }
  EXPECT_EQ(features,
            (std::vector<std::string>{"a = [] 10", "b = [\"a\"]  11"}));
  EXPECT_EQ(entries_of(scan),
            (std::vector<Entry>{{"foo", "", "  doc\n"}, {"a", "", "  a\n"}}));
  // The documented key of `[features]` points at its value.
  EXPECT_EQ(scan.entries[0].feature_index, npos);
  // An index into `features`, not into `entries`: `a` is the second entry but the first key of its
  // table.
  EXPECT_EQ(scan.entries[1].feature_index, 0u);
}

TEST(ScanManifest, WorkedExampleEntries) {
  // A named copy, so that the text the names point into lives as long as the scan.
  const std::string manifest = kWorkedManifest;
  Scan scan = scan_manifest(T(manifest));
  ASSERT_TRUE(scan.ok) << S(scan.error);
  // Shows the comment rules together: the first top comment starts without a line feed, while the
  // one for `fast-math` has one in front because entries came before it. A bare `##` inside a
  // longer comment, as for `json`, adds a line of one space.
  EXPECT_EQ(
      entries_of(scan),
      (std::vector<Entry>{
          {"std", " Feature flags of this package.\n",
           "  Use the standard library\n"},
          {"json", "", "  Read and write JSON\n \n  Needs an allocator.\n"},
          {"raw", "", " \n"},
          {"fast-math", "\n ### Experimental\n",
           "  Faster, less exact arithmetic\n"},
          {"compress", "", "  Compression of stored files\n"},
      }));
  EXPECT_EQ(defaults_of(scan), (Names{"json", "std"}));
  // A closing group of `#!` lines after the last entry. It is kept, with its leading line feed,
  // and is no error.
  EXPECT_EQ(S(scan.top_comment()), "\n More features may follow.\n");
  // Empty, so no `##` comment of the example was left without its feature.
  EXPECT_EQ(S(scan.pending_comment()), "");
}

}  // namespace
}  // namespace varnhold

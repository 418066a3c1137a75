// Unit tests of the manifest scanner: the line source, the balanced value
// reader, the optional-dependency test and the line loop with its messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varnhold.h"
#include "worked_example.h"

namespace varnhold {
namespace {

struct Line {
  std::string text;
  std::size_t number;
  bool operator==(const Line& o) const {
    return text == o.text && number == o.number;
  }
};

void PrintTo(const Line& l, std::ostream* os) {
  *os << l.number << ":" << ::testing::PrintToString(l.text);
}

std::vector<Line> all_lines(std::string_view text, bool drop) {
  ManifestLines lines(text, drop);
  std::vector<Line> out;
  while (auto line = lines.next()) {
    out.push_back({std::string(*line), lines.line_number()});
  }
  return out;
}

// ------------------------------------------------------------ ManifestLines

struct LinesCase {
  const char* what;
  std::string text;
  std::vector<Line> dropped;  // drop = true
  std::vector<Line> all;      // drop = false
};

TEST(ManifestLines, SplitsTrimsAndDrops) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(all_lines(c.text, true), c.dropped);
    EXPECT_EQ(all_lines(c.text, false), c.all);
  }
}

TEST(ManifestLines, LineNumbersCountDroppedAndCrlfLines) {
  EXPECT_EQ(all_lines("a\r\n\r\n# c\r\nb\rc\n\nd", true),
            (std::vector<Line>{{"a", 1}, {"b\rc", 4}, {"d", 6}}));
}

TEST(ManifestLines, LinesAreViewsIntoTheText) {
  const std::string text = "  a = 1  \n";
  ManifestLines lines(text);
  auto line = lines.next();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->data(), text.data() + 2);
  EXPECT_FALSE(lines.next().has_value());
  EXPECT_FALSE(lines.next().has_value());
}

// -------------------------------------------------------------- get_balanced

struct BalancedCase {
  const char* what;
  std::string first;
  std::string rest;  // the manifest text after the key line
  bool ok;
  std::string value_or_message;
  std::optional<std::string> next_line;  // what the loop sees afterwards
};

TEST(GetBalanced, Table) {
  const std::string unbalanced = "unbalanced source";
  const BalancedCase cases[] = {
      {"empty value", "", "x = 1", true, "", "x = 1"},
      {"leading white space kept", "  []  ", "x", true, "  []  ", "x"},
      {"plain string", " \"1.0\"", "", true, " \"1.0\"", std::nullopt},
      {"hash outside a string cuts the piece", " [1, 2] # note [", "", true,
       " [1, 2] ", std::nullopt},
      {"bracket and hash inside a string", " \"a]b#c\" # d", "", true,
       " \"a]b#c\" ", std::nullopt},
      {"inline table", " { version = \"1\", optional = true }", "", true,
       " { version = \"1\", optional = true }", std::nullopt},
      {"close at depth 0", " ]", "x = 1", false, unbalanced, "x = 1"},
      {"brace close at depth 0", " }", "", false, unbalanced, std::nullopt},
      {"one close too many", " [1]]", "", false, unbalanced, std::nullopt},
      {"escaped quote stays inside the string", " \"a\\\"]\"", "", true,
       " \"a\\\"]\"", std::nullopt},
      {"escaped backslash lets the quote close", " \"a\\\\\"]", "", false,
       unbalanced, std::nullopt},
      {"apostrophe ends a double-quoted string", " \"it's ]\"", "", false,
       unbalanced, std::nullopt},
      {"backslash outside a string skips a close", " \\]", "", true, " \\]",
       std::nullopt},
      {"backslash outside a string skips an open", " \\[", "", true, " \\[",
       std::nullopt},
      {"apostrophes are no strings: bracket counts", " ['[', ']']", "", true,
       " ['[', ']']", std::nullopt},
      {"bracket in apostrophes reads on", " '['", "x = 1\ny = ]\nz", true,
       " '['x = 1y = ]", "z"},
      {"hash in apostrophes cuts", " ['#']", "]", true, " [']", std::nullopt},
      {"multi-line join of trimmed pieces", " [",
       "  \"a\", # first\n\n  # between\n\t'b',\n  ]\nnext = 1", true,
       " [\"a\", 'b',]", "next = 1"},
      {"doc lines inside a value are consumed", " [",
       "## not a doc\n#! nor this\n\"x\"]\nnext", true, " [\"x\"]", "next"},
      {"hash inside a string that spans lines", " [\"a", "## b\"]", true,
       " [\"a## b\"]", std::nullopt},
      {"plain comment lines never reach the reader", " [\"a", "# x\"]\n\"]",
       true, " [\"a\"]", std::nullopt},
      {"in-string flag carries over lines", " [\"a", "]\"]", true, " [\"a]\"]",
       std::nullopt},
      {"escape flag is cleared at a new line", " [\"a\\", "\"]", true,
       " [\"a\\\"]", std::nullopt},
      {"nested open over lines", " { a = [", "{ b = 1 }", false, unbalanced,
       std::nullopt},
      {"unbalanced at the end of the lines", " [", "\"a\",\n\"b\",", false,
       unbalanced, std::nullopt},
      {"close too many on a later line", " [", "]]", false, unbalanced,
       std::nullopt},
      {"non-ASCII bytes never match", " [\"\u00e9\u2014\"]", "", true,
       " [\"\u00e9\u2014\"]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ManifestLines lines(c.rest);
    BalancedResult r = get_balanced(c.first, lines);
    ASSERT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value.view(), c.value_or_message);
    } else {
      EXPECT_EQ(r.message, c.value_or_message);
    }
    auto next = lines.next();
    ASSERT_EQ(next.has_value(), c.next_line.has_value());
    if (next) {
      EXPECT_EQ(*next, *c.next_line);
    }
  }
}

// Strings are read several bytes at a time: each way a string ends, at
// every offset across those steps.
TEST(GetBalanced, StringEndsAtEveryOffset) {
  for (std::size_t k = 0; k <= 24; ++k) {
    SCOPED_TRACE("bytes before the end: " + std::to_string(k));
    const std::string pad(k, 'a');
    struct Case {
      std::string first, rest;
      bool ok;
      std::string value;
    };
    const Case cases[] = {
        {" \"" + pad + "\"]", "", false, ""},
        {" \"" + pad + "\\\"]\"", "", true, " \"" + pad + "\\\"]\""},
        {" \"" + pad + "'] \"", "", false, ""},
        {" \"" + pad + "\\\\\"]", "", false, ""},
        {" [\"" + pad + "\\", "\"]", true, " [\"" + pad + "\\\"]"},
        {" [\"" + pad + "\"] # \"", "", true, " [\"" + pad + "\"] "},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.first);
      ManifestLines lines(c.rest);
      BalancedResult r = get_balanced(c.first, lines);
      ASSERT_EQ(r.ok, c.ok);
      if (c.ok) {
        EXPECT_EQ(r.value.view(), c.value);
      }
    }
  }
}

TEST(GetBalanced, OneLineValueIsAViewOfItsLine) {
  const std::string line = "foo = [\"a\"] # c";
  std::string_view first = std::string_view(line).substr(5);
  ManifestLines lines("");
  BalancedResult r = get_balanced(first, lines);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.view(), " [\"a\"] ");
  EXPECT_EQ(r.value.view().data(), first.data());
}

// ------------------------------------------------- optional-dependency test

TEST(IsOptionalDependency, Table) {
  const struct {
    const char* value;
    bool optional;
  } cases[] = {
      {" { version = \"0.2\", optional = true }", true},
      {"{version=\"0.2\",optional=true}", true},
      {"{ optional =true}", true},
      {"{ optional= true }", true},
      {"{ optional \u00A0=\u3000true }", true},
      {"{ notoptional = true }", true},
      {"{ optional = trueish }", true},
      {"{ version = \"1\", features = [\"a\", \"b\"],optional = true}", true},
      {"{ optional = false }", false},
      {" \"1.0\"", false},
      {"", false},
      {"{ optional }", false},
      {"{ optional = }", false},
      {"{ optional == true }", false},
      {"{ optional: true }", false},
      {"{ Optional = true }", false},
      {"{ features = [\"optional\"], optional = true }", false},
      {"{ optional-x = true, optional = true }", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(is_optional_dependency(c.value), c.optional);
  }
}

// ------------------------------------------------------------ the line loop

struct Entry {
  std::string name;
  std::string top_comment;
  std::string comment;
  bool operator==(const Entry& o) const {
    return name == o.name && top_comment == o.top_comment &&
           comment == o.comment;
  }
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(e.name) << ", "
      << ::testing::PrintToString(e.top_comment) << ", "
      << ::testing::PrintToString(e.comment) << "}";
}

std::vector<Entry> entries_of(const Scan& scan) {
  std::vector<Entry> out;
  for (const auto& e : scan.entries) {
    out.push_back({std::string(e.name), e.top_comment, e.comment});
  }
  return out;
}

using Names = std::vector<std::string>;

struct ScanCase {
  const char* what;
  std::string manifest;
  std::vector<Entry> entries;
  Names defaults;  // sorted
  std::string top_comment;
  std::string current_comment;
};

TEST(ScanManifest, Table) {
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
       "## c\n\"\"twice\"\" = []\n## d\n\" inner \" = []\n## e\na.b = []\n"
       "## f\n  spaced   =   []  \n## g\n\"x=y\" = []",
       {{"quoted", "", "  a\n"},
        {"'single'", "", "  b\n"},
        {"twice", "", "  c\n"},
        {" inner ", "", "  d\n"},
        {"a.b", "", "  e\n"},
        {"spaced", "", "  f\n"},
        {"x", "", "  g\n"}},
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
      {"a bracket in apostrophes takes the next line into the value",
       "[features]\nfoo = '['\n## eaten\nbar = ]\n## a\nbaz = []",
       {{"baz", "", "  a\n"}},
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scan scan = scan_manifest(c.manifest);
    ASSERT_TRUE(scan.ok) << scan.error;
    EXPECT_EQ(entries_of(scan), c.entries);
    EXPECT_EQ(scan.default_features, c.defaults);
    EXPECT_EQ(scan.top_comment, c.top_comment);
    EXPECT_EQ(scan.current_comment, c.current_comment);
  }
}

TEST(ScanManifest, Messages) {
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
      {"header without ] after a [", "[[bin]\n## a\n[a [b",
       "Parse error while parsing line: [a [b"},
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
      {"apostrophe ends a double-quoted string", "[features]\nfoo = \"it's ]\"",
       "Parse error while parsing value foo: unbalanced source"},
      {"bracket in apostrophes never closed",
       "[features]\nfoo = ['[']\nbar = []",
       "Parse error while parsing value foo: unbalanced source"},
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
      {"optional first occurring in a feature list",
       "[build-dependencies]\n## a\n\"foo\" = { features = [\"optional\"], "
       "optional = true }",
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scan scan = scan_manifest(c.manifest);
    EXPECT_FALSE(scan.ok);
    EXPECT_EQ(scan.error, c.error);
    TextResult r = process_toml(c.manifest, Args{});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.error);
  }
}

TEST(ScanManifest, FirstErrorEndsTheScan) {
  // The feature below the failing line is never reached.
  Scan scan = scan_manifest("[features]\n## a\n#! b\nfoo = ]\n[x");
  EXPECT_FALSE(scan.ok);
  EXPECT_EQ(scan.error, "Cannot mix ## and #! comments between features.");
  EXPECT_EQ(scan.error_line, 3u);
}

// The line a failure points at: where the scan stopped, except for a value
// still open at the end of the text (its key line) and a comment left over
// (the line where it began).
TEST(ProcessToml, FailureLine) {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextResult r = process_toml(c.manifest, Args{});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, c.line);
  }
}

TEST(ScanManifest, EntryLinesAndNameViews) {
  const std::string text =
      "[features]\r\n## a\r\n\r\nfoo = []\r\n## b\r\n[dependencies.bar]\r\n";
  Scan scan = scan_manifest(text);
  ASSERT_TRUE(scan.ok) << scan.error;
  ASSERT_EQ(scan.entries.size(), 2u);
  EXPECT_EQ(scan.entries[0].line, 4u);
  EXPECT_EQ(scan.entries[1].line, 6u);
  // Names are views into the manifest text.
  EXPECT_EQ(scan.entries[0].name.data(), text.data() + text.find("foo"));
  EXPECT_EQ(scan.entries[1].name.data(), text.data() + text.find("bar"));
}

TEST(ScanManifest, IsDefault) {
  Scan scan = scan_manifest("[features]\ndefault = [\"std\", 'Json']\n");
  ASSERT_TRUE(scan.ok) << scan.error;
  EXPECT_TRUE(scan.is_default("std"));
  EXPECT_TRUE(scan.is_default("Json"));
  EXPECT_FALSE(scan.is_default("json"));
  EXPECT_FALSE(scan.is_default("st"));
  EXPECT_FALSE(scan.is_default(""));
}

TEST(ScanManifest, WorkedExampleEntries) {
  const std::string manifest = kWorkedManifest;
  Scan scan = scan_manifest(manifest);
  ASSERT_TRUE(scan.ok) << scan.error;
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
  EXPECT_EQ(scan.default_features, (Names{"json", "std"}));
  EXPECT_EQ(scan.top_comment, "\n More features may follow.\n");
  EXPECT_EQ(scan.current_comment, "");
}

}  // namespace
}  // namespace varnhold

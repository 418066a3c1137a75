// Unit tests of the splice of sync (splice.h), the feature list put between
// the marker lines of a README or of a Rust file's doc comment: the file it
// writes, byte for byte, every message, and that a file it writes is current
// for the next splice of the same list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "splice.h"
#include "texts.h"

namespace {

using testing_texts::S;
using testing_texts::T;

const char kBegin[] = "<!-- varnhold:begin -->";
const char kEnd[] = "<!-- varnhold:end -->";

struct Spliced {
  int status;
  std::string text;
  std::size_t line;
};

Spliced splice(const std::string& file, const std::string& list, int syntax,
               const std::string& name = "README.md") {
  const std::string rerun = "varnhold sync " + name;
  varnhold::String out;
  std::size_t line = 0;
  const int status = varnhold::splice(T(file), T(list), T(name), T(rerun),
                                      syntax == VH_RUST, out, line);
  return Spliced{status, S(out), line};
}

// The file with the list spliced in; the next splice of the same list finds
// it current and gives it back as it is.
std::string synced(const std::string& file, const std::string& list,
                   int syntax) {
  const Spliced first = splice(file, list, syntax);
  EXPECT_EQ(first.status, VH_OK) << first.text;
  EXPECT_EQ(first.line, 0u);
  const Spliced again = splice(first.text, list, syntax);
  EXPECT_EQ(again.status, VH_CURRENT) << again.text;
  EXPECT_EQ(again.text, first.text);
  return first.text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

bool blank(const std::string& line) {
  return line.find_first_not_of(" \t\n") == std::string::npos;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? "\r\n" : std::string(1, c);
  return out;
}

std::string replaced(std::string text, const std::string& from,
                     const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The text with its lines of blanks only made empty.
std::string blank_lines_emptied(const std::string& text) {
  std::string out;
  for (const std::string& line : lines_of(text)) {
    out += blank(line) && line.back() == '\n' ? "\n" : line;
  }
  return out;
}

// The list as it is written into a Rust doc comment after `prefix`: each
// line after it, a line of blanks as the bare `//!` or `///`.
std::string doc_block(const std::string& list, const std::string& prefix) {
  const std::string bare = prefix.substr(0, prefix.find_last_not_of(" \t") + 1);
  std::string out;
  for (std::string line : lines_of(list)) {
    if (line.back() == '\n') line.pop_back();
    out += blank(line) ? bare + "\n" : prefix + line + "\n";
  }
  return out;
}

// A section of a Rust file with its marker lines after `prefix`.
std::string rust_section(const std::string& prefix,
                         const std::string& inside = "An old list.\n") {
  return prefix + kBegin + "\n" + doc_block(inside, prefix) + prefix + kEnd +
         "\n";
}

// A list as the manifest's comments give it: free text, a line of one
// blank, an indented line.
const std::string kList =
    " Feature flags of this package.\n"
    "* **`std`** *(enabled by default)* \u2014  Use the standard library\n"
    "* **`json`** *(enabled by default)* \u2014  Read and write JSON\n"
    " \n"
    "  Needs an allocator.\n"
    "* **`raw`**\n"
    "\n"
    " ### Experimental\n"
    "* **`fast-math`** \u2014  Faster, less exact arithmetic\n"
    "\n"
    " More features may follow.\n";

const std::string kReadme =
    "# fixture\n"
    "\n"
    "Put the list between two lines:\n"
    "\n"
    "```markdown\n"
    "<!-- varnhold:begin -->\n"
    "<!-- varnhold:end -->\n"
    "```\n"
    "\n"
    "## Features\n"
    "\n"
    "<!-- varnhold:begin -->\n"
    "An old list.\n"
    "<!-- varnhold:end -->\n"
    "\n"
    "More text.\n";

std::string readme_with(const std::string& section) {
  return replaced(kReadme, "An old list.\n", section);
}

// ------------------------------------------------------------- Markdown

TEST(SpliceMarkdown, WritesTheListWithBlankLinesEmptied) {
  const std::string out = synced(kReadme, kList, VH_MARKDOWN);
  EXPECT_EQ(out, readme_with(blank_lines_emptied(kList)));
  EXPECT_EQ(out.find(" \n"), std::string::npos);
  // The example in the fence before the section is left as it is.
  EXPECT_NE(out.find("```markdown\n<!-- varnhold:begin -->\n"
                     "<!-- varnhold:end -->\n```\n"),
            std::string::npos);
}

// The section is current when it differs from the list only in lines of
// blanks (an editor kept or stripped them), not in line ends.
TEST(SpliceMarkdown, CurrentOverLinesOfBlanks) {
  const std::string out = synced(kReadme, kList, VH_MARKDOWN);
  const std::string with_blanks =
      replaced(out, "JSON\n\n  Needs", "JSON\n \t\n  Needs");
  const Spliced kept = splice(with_blanks, kList, VH_MARKDOWN);
  EXPECT_EQ(kept.status, VH_CURRENT);
  EXPECT_EQ(kept.text, with_blanks);
  // A list line of blanks written as they are is current too.
  EXPECT_EQ(splice(readme_with("a\n \n"), "a\n\n", VH_MARKDOWN).status,
            VH_CURRENT);
  // A blank line that ends otherwise is not.
  EXPECT_EQ(splice(readme_with("a\n\r\nb\n"), "a\n\nb\n", VH_MARKDOWN).status,
            VH_OK);
  EXPECT_EQ(splice(readme_with("a\nb\n"), "a\n\nb\n", VH_MARKDOWN).status,
            VH_OK);
}

TEST(SpliceMarkdown, ListEnds) {
  // A list without a final line feed gets one; an empty list is an empty
  // line.
  EXPECT_EQ(synced(kReadme, "* a", VH_MARKDOWN), readme_with("* a\n"));
  EXPECT_EQ(synced(kReadme, "", VH_MARKDOWN), readme_with("\n"));
  EXPECT_EQ(synced("<!-- varnhold:begin -->\n<!-- varnhold:end -->", "x\n",
                   VH_MARKDOWN),
            "<!-- varnhold:begin -->\nx\n<!-- varnhold:end -->");
}

TEST(SpliceMarkdown, CrlfFileKeepsItsLineEnds) {
  EXPECT_EQ(synced(crlf(kReadme), kList, VH_MARKDOWN),
            crlf(readme_with(blank_lines_emptied(kList))));
  // The list follows the line end of the begin marker's line.
  EXPECT_EQ(synced("<!-- varnhold:begin -->\r\n<!-- varnhold:end -->\n",
                   "a\nb\n", VH_MARKDOWN),
            "<!-- varnhold:begin -->\r\na\r\nb\r\n<!-- varnhold:end -->\n");
}

// The end marker is the file's last line, without a line feed: no lone line
// feed is written into a CR LF file.
TEST(SpliceMarkdown, CrlfFileEndingWithTheEndMarker) {
  const std::string file =
      "# T\r\n\r\n<!-- varnhold:begin -->\r\nold\r\n<!-- varnhold:end -->";
  const std::string out = synced(file, kList, VH_MARKDOWN);
  EXPECT_EQ(out, "# T\r\n\r\n<!-- varnhold:begin -->\r\n" +
                     crlf(blank_lines_emptied(kList)) + kEnd);
  for (std::size_t at = 0; (at = out.find('\n', at)) != std::string::npos;
       ++at) {
    ASSERT_TRUE(at > 0 && out[at - 1] == '\r') << "a lone line feed at " << at;
  }
  const std::string rust =
      "//! <!-- varnhold:begin -->\r\n//! <!-- "
      "varnhold:end -->";
  EXPECT_EQ(synced(rust, "a\n\nb\n", VH_RUST),
            "//! <!-- varnhold:begin -->\r\n//! a\r\n//!\r\n//! b\r\n"
            "//! <!-- varnhold:end -->");
}

// The list opens a fence that it never closes; an example after the
// section shows the markers inside a fence.
TEST(SpliceMarkdown, CodeFencesInTheListAndAfterTheSection) {
  const std::string list = kList + " ```toml\n x = 1\n";
  const std::string file = kReadme + "~~~\n<!-- varnhold:begin -->\n~~~\n";
  const std::string out = synced(file, list, VH_MARKDOWN);
  EXPECT_NE(out.find("```toml\n x = 1\n<!-- varnhold:end -->\n\nMore text.\n"
                     "~~~\n<!-- varnhold:begin -->\n~~~\n"),
            std::string::npos);
}

struct MarkerCase {
  const char* file;
  int status;
  std::size_t line;
  const char* message;
};

TEST(SpliceMarkdown, MissingOrBrokenMarkers) {
  const char* const no_section =
      "README.md has no varnhold section. Put these two lines where the "
      "feature list belongs, each on a line of its own:\n\n"
      "    <!-- varnhold:begin -->\n    <!-- varnhold:end -->\n\n"
      "then run `varnhold sync README.md` again.";
  const MarkerCase cases[] = {
      {"# No section here\n", VH_NO_SECTION, 0, no_section},
      {"", VH_NO_SECTION, 0, no_section},
      // Markers in a fence, indented as code, or after `//!` are text.
      {"```\n<!-- varnhold:begin -->\n<!-- varnhold:end -->\n```\n",
       VH_NO_SECTION, 0, no_section},
      {"    <!-- varnhold:begin -->\n    <!-- varnhold:end -->\n",
       VH_NO_SECTION, 0, no_section},
      {"//! <!-- varnhold:begin -->\n//! <!-- varnhold:end -->\n",
       VH_NO_SECTION, 0, no_section},
      {"<!-- varnhold:begin -->\nlist\n", VH_ERROR, 1,
       "README.md:1: `<!-- varnhold:begin -->` has no `<!-- varnhold:end -->` "
       "line after it"},
      {"<!-- varnhold:end -->\n<!-- varnhold:begin -->\n", VH_ERROR, 2,
       "README.md:2: `<!-- varnhold:begin -->` has no `<!-- varnhold:end -->` "
       "line after it"},
      {"x\n<!-- varnhold:end -->\n", VH_ERROR, 2,
       "README.md:2: `<!-- varnhold:end -->` has no `<!-- varnhold:begin -->` "
       "line before it"},
      {"<!-- varnhold:begin -->\n<!-- varnhold:end -->\n"
       "<!-- varnhold:begin -->\n",
       VH_ERROR, 3,
       "README.md:3: a second `<!-- varnhold:begin -->` line; a file holds "
       "one varnhold section"},
      {"<!-- varnhold:begin -->\n<!-- varnhold:end -->\n"
       "   <!-- varnhold:end -->  \n",
       VH_ERROR, 3,
       "README.md:3: a second `<!-- varnhold:end -->` line; a file holds one "
       "varnhold section"},
      // A marker not at the file's start: the bytes of a byte-order mark
      // are text there.
      {"x\n\xEF\xBB\xBF<!-- varnhold:begin -->\n<!-- varnhold:end -->\n",
       VH_ERROR, 3,
       "README.md:3: `<!-- varnhold:end -->` has no `<!-- varnhold:begin -->` "
       "line before it"},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.file);
    const Spliced s = splice(c.file, kList, VH_MARKDOWN);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.text, c.message);
    EXPECT_EQ(s.line, c.line);
  }
}

// A byte-order mark before the first line is kept, and the marker after it
// counts.
TEST(SpliceByteOrderMark, KeptBeforeTheBeginMarker) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(
      synced(bom + "<!-- varnhold:begin -->\nold\n<!-- varnhold:end -->\n",
             "* a\n", VH_MARKDOWN),
      bom + "<!-- varnhold:begin -->\n* a\n<!-- varnhold:end -->\n");
  EXPECT_EQ(synced(crlf(bom + "<!-- varnhold:begin -->\n<!-- varnhold:end -->"),
                   "* a\n", VH_MARKDOWN),
            crlf(bom + "<!-- varnhold:begin -->\n* a\n<!-- varnhold:end -->"));
  EXPECT_EQ(
      synced(bom + "# T\n<!-- varnhold:begin -->\n<!-- varnhold:end -->\n",
             "* a\n", VH_MARKDOWN),
      bom + "# T\n<!-- varnhold:begin -->\n* a\n<!-- varnhold:end -->\n");
  // In Rust, the prefix of the list's lines holds no byte-order mark.
  EXPECT_EQ(synced(bom + rust_section("//! "), "* a\n\n* b\n", VH_RUST),
            bom +
                "//! <!-- varnhold:begin -->\n//! * a\n//!\n//! * b\n"
                "//! <!-- varnhold:end -->\n");
  EXPECT_EQ(
      synced(bom + "//! Docs.\n//!\n" + rust_section("//! "), "* a\n", VH_RUST),
      bom +
          "//! Docs.\n//!\n//! <!-- varnhold:begin -->\n//! * a\n"
          "//! <!-- varnhold:end -->\n");
  // A byte-order mark alone holds no section.
  EXPECT_EQ(splice(bom, "* a\n", VH_MARKDOWN).status, VH_NO_SECTION);
}

// Text that is no marker line is written as it is. (A list line that
// would read as one never reaches the splice: vh_sync names the manifest's
// comment that gives it, see output_test.cpp.)
TEST(SpliceListMarker, TextThatIsNoMarkerIsWritten) {
  const char* const lists[] = {
      "    <!-- varnhold:end -->\n",  // an indented code block
      "`<!-- varnhold:end -->`\n",
      "<!-- varnhold:end --> and more\n",
      "* <!-- varnhold:begin -->\n",
  };
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    EXPECT_EQ(synced(kReadme, list, VH_MARKDOWN), readme_with(list));
  }
  // In a doc comment, four blanks after the comment's own.
  EXPECT_EQ(
      synced(rust_section("//! "), "    <!-- varnhold:end -->\n", VH_RUST),
      "//! <!-- varnhold:begin -->\n//!     <!-- varnhold:end -->\n"
      "//! <!-- varnhold:end -->\n");
}

// ------------------------------------------------------------------ Rust

// Doc comments that hold a section, as Rust authors place one: the text
// around the marker lines ({section}), and the prefix of those lines.
struct RustForm {
  const char* name;
  const char* text;
  const char* prefix;
};

const RustForm kRustForms[] = {
    {"crate docs after `//! `",
     "//! # fixture\n//!\n//! The features:\n//!\n{section}//!\n"
     "//! More text.\n\npub fn f() {}\n",
     "//! "},
    {"crate docs after `//!`", "//!# fixture\n//!\n{section}\npub fn f() {}\n",
     "//!"},
    {"an inline module, indented",
     "//!Crate docs written tight: another doc comment than the module's.\n\n"
     "pub mod inner {\n{section}\n    pub fn f() {}\n}\n",
     "    //! "},
    {"an item in an impl, tab-indented, after another item's docs",
     "pub struct S;\n\nimpl S {\n\t///Tight docs of another item.\n"
     "\tpub fn g() {}\n\n\t/// The features:\n\t///\n{section}\t#[inline]\n"
     "\tpub fn f() {}\n}\n",
     "\t/// "},
    // Four slashes make an ordinary comment, which rustdoc passes over: it
    // has no blanks after `///` that would rule the list's indent.
    {"an item's docs with an ordinary `////` comment among them",
     "/// The features:\n//// An ordinary comment, not docs.\n///\n{section}"
     "////Another one.\npub fn f() {}\n",
     "/// "},
};

TEST(SpliceRust, EachLineAfterTheMarkersPrefix) {
  for (const RustForm& form : kRustForms) {
    for (bool cr : {false, true}) {
      SCOPED_TRACE(std::string(form.name) + (cr ? ", CR LF" : ""));
      std::string before =
          replaced(form.text, "{section}", rust_section(form.prefix));
      std::string after = replaced(form.text, "{section}",
                                   std::string(form.prefix) + kBegin + "\n" +
                                       doc_block(kList, form.prefix) +
                                       form.prefix + kEnd + "\n");
      if (cr) {
        before = crlf(before);
        after = crlf(after);
      }
      EXPECT_EQ(synced(before, kList, VH_RUST), after);
    }
  }
}

// The list's leading blanks kept after `//! `, the line of one blank a bare
// `//!`; a bare line written `//! \t` (an editor kept the blank) is current.
TEST(SpliceRust, TheWrittenBlockByteForByte) {
  const std::string list =
      " Flags\n* **`std`** *(enabled by default)* \u2014  Std\n \n  More\n";
  const std::string out =
      synced("//! <!-- varnhold:begin -->\n//! <!-- varnhold:end -->\n", list,
             VH_RUST);
  EXPECT_EQ(out,
            "//! <!-- varnhold:begin -->\n"
            "//!  Flags\n"
            "//! * **`std`** *(enabled by default)* \u2014  Std\n"
            "//!\n"
            "//!   More\n"
            "//! <!-- varnhold:end -->\n");
  const std::string kept = replaced(out, "//!\n", "//! \t\n");
  EXPECT_EQ(splice(kept, list, VH_RUST).status, VH_CURRENT);
  // An empty list leaves the markers side by side; one without a final
  // line feed gets one.
  EXPECT_EQ(synced(rust_section("/// ") + "fn f() {}\n", "", VH_RUST),
            "/// <!-- varnhold:begin -->\n/// <!-- varnhold:end -->\n"
            "fn f() {}\n");
  EXPECT_EQ(synced(rust_section("//! "), "* a", VH_RUST),
            rust_section("//! ", "* a\n"));
}

// Text in which marker lines are not markers: code, plain comments, and
// code blocks of the docs. The char literals and lifetimes hold quotes that
// open no string.
const char kDecoys[] = R"rs(//! Crate docs that show the markers:
//!
//! ```text
//! <!-- varnhold:begin -->
//! <!-- varnhold:end -->
//! ```
//!
//!     <!-- varnhold:begin -->

/* A block comment, /* nested */ still one:
//! <!-- varnhold:begin -->
*/
// //! <!-- varnhold:begin -->
//// <!-- varnhold:begin -->
const A: &str = "a \" quote and a continued line \
//! <!-- varnhold:begin -->
";
const B: &str = r#"a raw " string
/// <!-- varnhold:end -->
"#;
const C: &[u8] = br##"bytes "# still raw
//! <!-- varnhold:end -->
"##;
const Q: char = '"';
const E: char = '\'';
const F: u8 = b'"';
const U: char = '\u{22}';
fn f<'a>(s: &'a str) -> &'a str { 'outer: loop { break 'outer s; } }
const D: &str = "<!-- varnhold:begin -->\n";
)rs";

TEST(SpliceRust, MarkersInCodeCommentsOrCodeBlocksDoNotCount) {
  const Spliced none = splice(kDecoys, kList, VH_RUST, "src/lib.rs");
  EXPECT_EQ(none.status, VH_NO_SECTION);
  EXPECT_EQ(none.line, 0u);
  EXPECT_EQ(none.text,
            "src/lib.rs has no varnhold section. Put these two lines in the "
            "doc comment where the feature list belongs, each on a line of "
            "its own:\n\n    //! <!-- varnhold:begin -->\n"
            "    //! <!-- varnhold:end -->\n\n(after `///` for the docs of an "
            "item), then run `varnhold sync src/lib.rs` again.");
  // After all of them, a true section is found, and only it changes.
  const std::string item =
      "/// <!-- varnhold:begin -->\n/// <!-- varnhold:end -->\n"
      "pub struct Features;\n";
  EXPECT_EQ(
      synced(kDecoys + item, kList, VH_RUST),
      kDecoys + ("/// <!-- varnhold:begin -->\n" + doc_block(kList, "/// ") +
                 "/// <!-- varnhold:end -->\npub struct Features;\n"));
}

// Bytes that are not UTF-8 in a string, blanks at line ends, CR LF lines in
// an LF file, no line feed at the end.
TEST(SpliceRust, OtherLinesByteForByte) {
  const std::string head =
      "//! Docs \xff\xfe  \n//!\t\r\n//! <!-- varnhold:begin -->  \n";
  const std::string tail =
      "//! <!-- varnhold:end -->\t\n\nconst X: &[u8] = b\"\xc3(\";\r\n// end";
  EXPECT_EQ(synced(head + "//! old\n" + tail, kList, VH_RUST),
            head + doc_block(kList, "//! ") + tail);
}

// (file, message after "src/lib.rs", line).
struct RustErrorCase {
  const char* file;
  const char* message;
  std::size_t line;
};

TEST(SpliceRust, ErrorsWithTheirLines) {
  const RustErrorCase cases[] = {
      {"//! <!-- varnhold:begin -->\n//! old\n/// <!-- varnhold:end -->\n"
       "pub fn f() {}\n",
       ":3: the `<!-- varnhold:end -->` line begins with \"/// \" and the "
       "`<!-- varnhold:begin -->` line (line 1) with \"//! \"; write both with "
       "the same prefix, in the doc comment that the list belongs to",
       3},
      {"//! <!-- varnhold:begin -->\n//!<!-- varnhold:end -->\n",
       ":2: the `<!-- varnhold:end -->` line begins with \"//!\" and the "
       "`<!-- varnhold:begin -->` line (line 1) with \"//! \"; write both with "
       "the same prefix, in the doc comment that the list belongs to",
       2},
      {"mod m {\n    //! <!-- varnhold:begin -->\n}\n//! <!-- varnhold:end "
       "-->\n",
       ":4: the `<!-- varnhold:end -->` line begins with \"//! \" and the "
       "`<!-- varnhold:begin -->` line (line 2) with \"    //! \"; write both "
       "with the same prefix, in the doc comment that the list belongs to",
       4},
      {"/// <!-- varnhold:begin -->\npub struct A;\n/// <!-- varnhold:end -->\n"
       "pub struct B;\n",
       ":2: a line that is not a doc comment line beginning with \"///\" "
       "stands between the varnhold lines (1 and 3); sync replaces the lines "
       "between them, so they must all belong to that doc comment",
       2},
      {"//! <!-- varnhold:begin -->\n//! a\n\n// a plain comment\n"
       "//! <!-- varnhold:end -->\n",
       ":4: a line that is not a doc comment line beginning with \"//!\" "
       "stands between the varnhold lines (1 and 5); sync replaces the lines "
       "between them, so they must all belong to that doc comment",
       4},
      {"//! <!-- varnhold:begin -->\n    //! a\n//! <!-- varnhold:end -->\n",
       ":2: a line that is not a doc comment line beginning with \"//!\" "
       "stands between the varnhold lines (1 and 3); sync replaces the lines "
       "between them, so they must all belong to that doc comment",
       2},
      {"//! Crate docs.\n//!\n//!   <!-- varnhold:begin -->\n"
       "//!   <!-- varnhold:end -->\n",
       ":3: the varnhold lines have 3 blanks after `//!`, and line 1 of the "
       "same doc comment has 1; rustdoc takes the fewest off every line of a "
       "doc comment, which would leave the list indented by 2. Write the "
       "varnhold lines as line 1 is written",
       3},
      {"/// <!-- varnhold:begin -->\n/// <!-- varnhold:end -->\n"
       "#[derive(Debug)]\n///Tight.\npub struct A;\n",
       ":1: the varnhold lines have 1 blank after `///`, and line 4 of the "
       "same doc comment has 0; rustdoc takes the fewest off every line of a "
       "doc comment, which would leave the list indented by 1. Write the "
       "varnhold lines as line 4 is written",
       1},
      {"//! <!-- varnhold:begin -->\n//! list\n",
       ":1: `<!-- varnhold:begin -->` has no `<!-- varnhold:end -->` line "
       "after it",
       1},
      {"//! <!-- varnhold:end -->\n",
       ":1: `<!-- varnhold:end -->` has no `<!-- varnhold:begin -->` line "
       "before it",
       1},
      {"//! <!-- varnhold:begin -->\n//! <!-- varnhold:end -->\n"
       "/// <!-- varnhold:begin -->\n/// <!-- varnhold:end -->\nfn f() {}\n",
       ":3: a second `<!-- varnhold:begin -->` line; a file holds one varnhold "
       "section",
       3},
  };
  for (const RustErrorCase& c : cases) {
    SCOPED_TRACE(c.file);
    const Spliced s = splice(c.file, kList, VH_RUST, "src/lib.rs");
    EXPECT_EQ(s.status, VH_ERROR);
    EXPECT_EQ(s.text, std::string("src/lib.rs") + c.message);
    EXPECT_EQ(s.line, c.line);
  }
}

// rustc rejects a lone carriage return in a doc comment; a README takes it.
TEST(SpliceRust, ACarriageReturnInsideALineOfTheList) {
  const std::string list = "* **`x`** \u2014  a\rb\n";
  const Spliced s = splice(rust_section("//! "), list, VH_RUST, "src/lib.rs");
  EXPECT_EQ(s.status, VH_ERROR);
  EXPECT_EQ(s.line, 0u);
  EXPECT_EQ(s.text,
            "src/lib.rs: the feature list holds a carriage return inside a "
            "line, which a Rust doc comment cannot hold; take it out of the "
            "manifest's ## and #! comments");
  EXPECT_EQ(synced("<!-- varnhold:begin -->\n<!-- varnhold:end -->\n", list,
                   VH_MARKDOWN),
            "<!-- varnhold:begin -->\n" + list + "<!-- varnhold:end -->\n");
}

// The texts are read by their lengths, NUL bytes included, and no further.
TEST(Splice, ReadsByLength) {
  const std::string file =
      std::string("<!-- varnhold:begin -->\n<!-- varnhold:end -->\n") +
      "<!-- varnhold:end -->\n";
  const std::string list("a\0b\nc", 5);
  varnhold::String out;
  std::size_t line = 0;
  const int status = varnhold::splice(
      varnhold::Text(file.data(), file.size() - std::strlen(kEnd) - 1),
      varnhold::Text(list.data(), 4), "R", "x", false, out, line);
  EXPECT_EQ(status, VH_OK);
  EXPECT_EQ(S(out), std::string("<!-- varnhold:begin -->\na\0b\n<!-- "
                                "varnhold:end -->\n",
                                50));
}

TEST(Splice, EmptyTexts) {
  varnhold::String out;
  std::size_t line = 0;
  EXPECT_EQ(
      varnhold::splice(varnhold::Text(), varnhold::Text(), varnhold::Text(),
                       varnhold::Text(), true, out, line),
      VH_NO_SECTION);
  EXPECT_EQ(S(out).rfind(" has no varnhold section.", 0), 0u);
}

}  // namespace

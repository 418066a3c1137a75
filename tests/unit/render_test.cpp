// Unit tests of the feature list renderer: line formats, labels, the text
// for an empty list, the left-over comment, and the worked manifest example.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "texts.h"
#include "varnhold.h"
#include "worked_example.h"

namespace varnhold {
namespace {

using testing_texts::S;
using testing_texts::T;

// Comes with ok set, as an empty list is no error, and has no newline at its end, unlike a list
// line.
const char* const kNothing = "*No documented features in Cargo.toml*";
const char* const kLeftOver = "Found comment not associated with a feature";
// The number itself is arbitrary: scan_of stores it in the scan, and CommentLeftOver expects the
// same number back in the result.
const std::size_t kCommentLine = 7;  // of a comment left over

// An entry as the scan records it; the name must outlive the render.
struct EntryCase {
  const char* name;
  // Holds whole lines, each with its newline. The leading blanks belong to the text, because the
  // renderer puts the comment directly after the dash: "  Enables foo" gives a dash and two
  // blanks.
  std::string comment;
  std::string top_comment;
};

EntryCase entry(const char* name, std::string comment,
                std::string top_comment = "") {
  return {name, std::move(comment), std::move(top_comment)};
}

// A finished scan with these entries, default names and left-over texts,
// its comment texts laid out in `notes` as the scan lays them out.
Scan scan_of(const std::vector<EntryCase>& entries,
             std::vector<std::string> defaults = {},
             const std::string& top_comment = "",
             const std::string& pending_comment = "") {
  Scan scan;
  // All comment texts share one buffer, and a Range finds its text by offset and size. The offset
  // must be taken before the append, or it would point behind the text. For an entry with top
  // comment " Group\n" and comment "  first a\n", the ranges are 0 with size 7 and 7 with size 10.
  // An empty text gives a range of size 0.
  auto note = [&scan](const std::string& text, Range& range) {
    range.at = scan.notes.size();
    scan.notes.append(T(text));
    range.size = text.size();
  };
  for (const EntryCase& e : entries) {
    Feature f;
    f.name = Text(e.name, std::strlen(e.name));
    note(e.top_comment, f.top);
    note(e.comment, f.comment);
    scan.entries.push(f);
  }
  note(top_comment, scan.top);
  note(pending_comment, scan.pending);
  // A line number is set only when some text is pending; a bare marker, recorded as " \n", is text
  // too and so gets one.
  if (!pending_comment.empty()) scan.comment_line = kCommentLine;
  // std::unique drops only equal neighbours, so the sort has to come first: b, a, b becomes a, b,
  // b and then a, b. Tests may thus name defaults in any order and more than once.
  std::sort(defaults.begin(), defaults.end());
  defaults.erase(std::unique(defaults.begin(), defaults.end()), defaults.end());
  for (const std::string& d : defaults) {
    // As with the notes, the range is made before the name is appended. For "a" and "unlisted" the
    // ranges are 0 with size 1 and 1 with size 8.
    scan.defaults.push(Range{scan.texts.size(), d.size()});
    scan.texts.append(T(d));
  }
  return scan;
}

// `render_features` with the label `format`, or the default label for null.
Result render(const Scan& scan, const char* format) {
  if (format == nullptr) return render_features(scan, {});
  // Only the address of the label is handed over, so it needs a named variable that lives until
  // the call returns.
  const Text label = T(format);
  return render_features(scan, {&label});
}

// Callers often pass a literal, which makes a temporary string that is gone once their statement
// ends. They read the result's text after that, so it must not point into the manifest.
Result process(const std::string& manifest, const char* format = nullptr) {
  if (format == nullptr) return process_toml(T(manifest), {});
  const Text label = T(format);
  return process_toml(T(manifest), {&label});
}

// A line is built from the label, then the mark for a default feature, then the dash with the
// comment. A comment of nothing but white space drops the dash too. Trimming works at the end
// only: in "  a\n \n  b" followed by a no-break space and blank lines, the blank line in the
// middle stays, all after b goes, and one newline ends the entry.
TEST(RenderFeatures, LineFormats) {
  const struct {
    const char* what;
    const char* feature_label;
    std::string comment;
    bool is_default;
    std::string line;
  } cases[] = {
      {"default label, comment", nullptr, "  Enables foo\n", false,
       "* **`foo`** \u2014  Enables foo\n"},
      {"default label, comment, by default", nullptr, "  Enables foo\n", true,
       "* **`foo`** *(enabled by default)* \u2014  Enables foo\n"},
      {"label, comment", "<i>{feature}</i>", "  Enables foo\n", false,
       "* <i>foo</i> \u2014  Enables foo\n"},
      {"label, comment, by default", "<i>{feature}</i>", "  Enables foo\n",
       true, "* <i>foo</i> *(enabled by default)* \u2014  Enables foo\n"},
      {"default label, blank comment", nullptr, " \n", false, "* **`foo`**\n"},
      {"default label, blank comment, by default", nullptr, " \n \n", true,
       "* **`foo`** *(enabled by default)*\n"},
      {"label, blank comment", "<i>{feature}</i>", " \n", false,
       "* <i>foo</i>\n"},
      {"label, blank comment, by default", "<i>{feature}</i>", " \n", true,
       "* <i>foo</i> *(enabled by default)*\n"},
      {"comment blank by Unicode white space", nullptr, " \u3000\n", false,
       "* **`foo`**\n"},
      {"multi-line comment trimmed at its end only", nullptr,
       "  a\n \n  b\u00A0\n \n \n", false, "* **`foo`** \u2014  a\n \n  b\n"},
      {"leading blank line of a comment stays", nullptr, " \n  a\n", false,
       "* **`foo`** \u2014 \n  a\n"},
      {"nothing is escaped", nullptr, "  <b>\"x\"</b> \\ *y*\n", false,
       "* **`foo`** \u2014  <b>\"x\"</b> \\ *y*\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> defaults;
    if (c.is_default) defaults.push_back("foo");
    Result r =
        render(scan_of({entry("foo", c.comment)}, defaults), c.feature_label);
    // A failed ASSERT leaves the whole test, so later rows are not run; the text is printed
    // because it then holds the error message.
    ASSERT_TRUE(r.ok) << S(r.text);
    EXPECT_EQ(S(r.text), c.line);
  }
}

// The format is gone through once, and an inserted name is not searched again: a feature named
// {feature} comes out as it is. Doubled braces are no escape, so {{feature}} gives {foo}. Text
// around a placeholder is not joined up into a new one either, as {feat{feature}ure} shows.
TEST(RenderFeatures, FeatureLabelSubstitution) {
  const struct {
    const char* format;
    const char* name;
    const char* label;
  } cases[] = {
      {"{feature}", "foo", "foo"},
      {"{feature}-{feature}", "foo", "foo-foo"},
      {"{{feature}}", "foo", "{foo}"},
      {"{feature}feature}", "foo", "foofeature}"},
      {"[{feature}]", "{feature}", "[{feature}]"},
      {"{feature}{feature}", "{feature}", "{feature}{feature}"},
      {"{feat{feature}ure}", "x", "{featxure}"},
      {"\u00e9 {feature} \u2014", "caf\u00e9", "\u00e9 caf\u00e9 \u2014"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // The blank comment keeps the dash away, so the line is just the label between "* " and the
    // newline.
    Result r = render(scan_of({entry(c.name, " \n")}), c.format);
    ASSERT_TRUE(r.ok) << S(r.text);
    EXPECT_EQ(S(r.text), std::string("* ") + c.label + "\n");
  }
}

// The longer name stands between two short ones, so anything left from the label of bb would show
// up in the line of c.
TEST(RenderFeatures, LabelMadeAfreshForEachEntry) {
  Result r = render(
      scan_of({entry("a", " \n"), entry("bb", " \n"), entry("c", "  x\n")},
              {"c"}),
      "`{feature}`");
  ASSERT_TRUE(r.ok) << S(r.text);
  EXPECT_EQ(S(r.text),
            "* `a`\n* `bb`\n* `c` *(enabled by default)* \u2014  x\n");
}

TEST(RenderFeatures, NothingDocumented) {
  const struct {
    const char* what;
    std::string top_comment;
    const char* feature_label;
  } cases[] = {
      {"nothing at all", "", nullptr},
      {"#! text is dropped", " Feature groups\n", nullptr},
      {"with a label", "\n x\n", "<{feature}>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // std is a default but has no entry, and a default name alone does not make a line.
    Result r = render(scan_of({}, {"std"}, c.top_comment), c.feature_label);
    ASSERT_TRUE(r.ok) << S(r.text);
    EXPECT_EQ(S(r.text), kNothing);
  }
}

// Pending text fails the whole render, even if it is blank or entries were found before it. The
// message then replaces the list: neither the line for foo nor the top comment appears.
TEST(RenderFeatures, CommentLeftOver) {
  const struct {
    const char* what;
    std::vector<EntryCase> entries;
    std::string pending_comment;
  } cases[] = {
      {"no entry", {}, "  Enables foo\n"},
      {"no entry, bare ## only", {}, " \n"},
      {"after an entry", {entry("foo", "  a\n")}, "  b\n"},
      {"after an entry, bare ## lines only", {entry("foo", "  a\n")}, " \n \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = render(scan_of(c.entries, {}, " t\n", c.pending_comment),
                      "<{feature}>");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(S(r.text), kLeftOver);
    EXPECT_EQ(r.line, kCommentLine);
  }
}

// Entries keep the order of the scan, and a repeated name gets a line each time. The default a
// marks both of its lines but not A, since case counts, and the default without an entry is
// ignored. Top comments are printed unchanged above their entry, and the last one closes the list.
TEST(RenderFeatures, TopCommentsOrderAndRepeats) {
  Scan scan = scan_of({entry("a", "  first a\n", " Group\n"),
                       entry("b", "  b\n", "\n Second group\n"),
                       entry("a", "  second a\n"), entry("A", "  upper\n")},
                      {"a", "unlisted"}, "\n Trailer\n");
  Result r = render(scan, nullptr);
  ASSERT_TRUE(r.ok) << S(r.text);
  EXPECT_EQ(S(r.text),
            " Group\n"
            "* **`a`** *(enabled by default)* \u2014  first a\n"
            "\n Second group\n"
            "* **`b`** \u2014  b\n"
            "* **`a`** *(enabled by default)* \u2014  second a\n"
            "* **`A`** \u2014  upper\n"
            "\n Trailer\n");
}

// Here the scan itself has to produce the states that scan_of builds by hand. In the fourth row
// foo is documented, yet the two bare markers after it have no feature to go to, so the result is
// the error and not the list.
TEST(ProcessToml, LeftOverAndEmptyFromManifests) {
  const struct {
    const char* manifest;
    bool ok;
    const char* text;
  } cases[] = {
      {"", true, kNothing},
      {"#! Only free text\n[features]\nfoo = []\n", true, kNothing},
      {"## Nothing below\n", false, kLeftOver},
      {"[features]\n## a\nfoo = []\n##\n##\n", false, kLeftOver},
      {"[features]\n## Enables foo\nfoo = []\n", true,
       "* **`foo`** \u2014  Enables foo\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    Result r = process(c.manifest);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(S(r.text), c.text);
  }
}

// raw has a line without a dash because its comment is blank; a feature with no comment at all
// gets no line, as the second row of the test above shows.
TEST(ProcessToml, WorkedExample) {
  Result r = process(kWorkedManifest);
  ASSERT_TRUE(r.ok) << S(r.text);
  EXPECT_EQ(S(r.text),
            " Feature flags of this package.\n"
            "* **`std`** *(enabled by default)* \u2014  Use the standard "
            "library\n"
            "* **`json`** *(enabled by default)* \u2014  Read and write JSON\n"
            " \n"
            "  Needs an allocator.\n"
            "* **`raw`**\n"
            "\n"
            " ### Experimental\n"
            "* **`fast-math`** \u2014  Faster, less exact arithmetic\n"
            "* **`compress`** \u2014  Compression of stored files\n"
            "\n"
            " More features may follow.\n");
}

// Only the labels differ from the list in WorkedExample, so a change to the manifest has to be
// made in both expected texts. The quotes and angle brackets of the format must come out
// unescaped.
TEST(ProcessToml, WorkedExampleWithSpanLabel) {
  Result r =
      process(kWorkedManifest,
              "<span class=\"stab portability\"><code>{feature}</code></span>");
  ASSERT_TRUE(r.ok) << S(r.text);
  EXPECT_EQ(S(r.text),
            " Feature flags of this package.\n"
            "* <span class=\"stab portability\"><code>std</code></span> "
            "*(enabled by default)* \u2014  Use the standard library\n"
            "* <span class=\"stab portability\"><code>json</code></span> "
            "*(enabled by default)* \u2014  Read and write JSON\n"
            " \n"
            "  Needs an allocator.\n"
            "* <span class=\"stab portability\"><code>raw</code></span>\n"
            "\n"
            " ### Experimental\n"
            "* <span class=\"stab portability\"><code>fast-math</code></span> "
            "\u2014  Faster, less exact arithmetic\n"
            "* <span class=\"stab portability\"><code>compress</code></span> "
            "\u2014  Compression of stored files\n"
            "\n"
            " More features may follow.\n");
}

TEST(ProcessToml, WorkedExampleWithCrlfLineEnds) {
  std::string crlf;
  for (const char* p = kWorkedManifest; *p; ++p) {
    // The carriage return goes in before the newline is copied, so "a\nb\n" becomes "a\r\nb\r\n".
    if (*p == '\n') crlf += '\r';
    crlf += *p;
  }
  Result lf = process(kWorkedManifest);
  Result r = process(crlf);
  ASSERT_TRUE(r.ok) << S(r.text);
  // Equal texts also show that no carriage return got from the comment lines into the list.
  EXPECT_EQ(S(r.text), S(lf.text));
}

// Cargo reads a manifest that begins with a byte-order mark; the list is the
// same as without it.
TEST(ProcessToml, WorkedExampleAfterAByteOrderMark) {
  Result lf = process(kWorkedManifest);
  Result r = process(std::string("\xEF\xBB\xBF") + kWorkedManifest);
  ASSERT_TRUE(r.ok) << S(r.text);
  EXPECT_EQ(S(r.text), S(lf.text));
}

}  // namespace
}  // namespace varnhold

// Unit tests of the feature list renderer: line formats, labels, the text
// for an empty list, the left-over comment, and the worked manifest example.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "varnhold.h"
#include "worked_example.h"

namespace varnhold {
namespace {

const char* const kNothing = "*No documented features in Cargo.toml*";
const char* const kLeftOver = "Found comment not associated with a feature";

Args label(const char* format) {
  Args args;
  args.feature_label = std::string(format);
  return args;
}

Scan scan_of(std::vector<FeatureEntry> entries,
             std::vector<std::string> defaults = {},
             std::string top_comment = "", std::string current_comment = "") {
  Scan scan;
  scan.ok = true;
  scan.entries = std::move(entries);
  scan.default_features = std::move(defaults);
  scan.top_comment = std::move(top_comment);
  scan.current_comment = std::move(current_comment);
  return scan;
}

FeatureEntry entry(std::string_view name, std::string comment,
                   std::string top_comment = "") {
  FeatureEntry e;
  e.name = name;
  e.top_comment = std::move(top_comment);
  e.comment = std::move(comment);
  return e;
}

TEST(RenderFeatures, LineFormats) {
  const struct {
    const char* what;
    std::optional<std::string> feature_label;
    std::string comment;
    bool is_default;
    std::string line;
  } cases[] = {
      {"default label, comment", std::nullopt, "  Enables foo\n", false,
       "* **`foo`** \u2014  Enables foo\n"},
      {"default label, comment, by default", std::nullopt, "  Enables foo\n",
       true, "* **`foo`** *(enabled by default)* \u2014  Enables foo\n"},
      {"label, comment", "<i>{feature}</i>", "  Enables foo\n", false,
       "* <i>foo</i> \u2014  Enables foo\n"},
      {"label, comment, by default", "<i>{feature}</i>", "  Enables foo\n",
       true, "* <i>foo</i> *(enabled by default)* \u2014  Enables foo\n"},
      {"default label, blank comment", std::nullopt, " \n", false,
       "* **`foo`**\n"},
      {"default label, blank comment, by default", std::nullopt, " \n \n", true,
       "* **`foo`** *(enabled by default)*\n"},
      {"label, blank comment", "<i>{feature}</i>", " \n", false,
       "* <i>foo</i>\n"},
      {"label, blank comment, by default", "<i>{feature}</i>", " \n", true,
       "* <i>foo</i> *(enabled by default)*\n"},
      {"comment blank by Unicode white space", std::nullopt, " \u3000\n", false,
       "* **`foo`**\n"},
      {"multi-line comment trimmed at its end only", std::nullopt,
       "  a\n \n  b\u00A0\n \n \n", false, "* **`foo`** \u2014  a\n \n  b\n"},
      {"leading blank line of a comment stays", std::nullopt, " \n  a\n", false,
       "* **`foo`** \u2014 \n  a\n"},
      {"nothing is escaped", std::nullopt, "  <b>\"x\"</b> \\ *y*\n", false,
       "* **`foo`** \u2014  <b>\"x\"</b> \\ *y*\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Args args;
    args.feature_label = c.feature_label;
    std::vector<std::string> defaults;
    if (c.is_default) defaults.push_back("foo");
    TextResult r =
        render_features(scan_of({entry("foo", c.comment)}, defaults), args);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, c.line);
  }
}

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
    TextResult r =
        render_features(scan_of({entry(c.name, " \n")}), label(c.format));
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, std::string("* ") + c.label + "\n");
  }
}

TEST(RenderFeatures, LabelMadeAfreshForEachEntry) {
  TextResult r = render_features(
      scan_of({entry("a", " \n"), entry("bb", " \n"), entry("c", "  x\n")},
              {"c"}),
      label("`{feature}`"));
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "* `a`\n* `bb`\n* `c` *(enabled by default)* \u2014  x\n");
}

TEST(RenderFeatures, NothingDocumented) {
  const struct {
    const char* what;
    std::string top_comment;
    std::optional<std::string> feature_label;
  } cases[] = {
      {"nothing at all", "", std::nullopt},
      {"#! text is dropped", " Feature groups\n", std::nullopt},
      {"with a label", "\n x\n", "<{feature}>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Args args;
    args.feature_label = c.feature_label;
    TextResult r = render_features(scan_of({}, {"std"}, c.top_comment), args);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, kNothing);
  }
}

TEST(RenderFeatures, CommentLeftOver) {
  const struct {
    const char* what;
    std::vector<FeatureEntry> entries;
    std::string current_comment;
  } cases[] = {
      {"no entry", {}, "  Enables foo\n"},
      {"no entry, bare ## only", {}, " \n"},
      {"after an entry", {entry("foo", "  a\n")}, "  b\n"},
      {"after an entry, bare ## lines only", {entry("foo", "  a\n")}, " \n \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextResult r = render_features(
        scan_of(c.entries, {}, " t\n", c.current_comment), Args{});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, kLeftOver);
  }
}

TEST(RenderFeatures, TopCommentsOrderAndRepeats) {
  Scan scan = scan_of({entry("a", "  first a\n", " Group\n"),
                       entry("b", "  b\n", "\n Second group\n"),
                       entry("a", "  second a\n"), entry("A", "  upper\n")},
                      {"a", "unlisted"}, "\n Trailer\n");
  TextResult r = render_features(scan, Args{});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text,
            " Group\n"
            "* **`a`** *(enabled by default)* \u2014  first a\n"
            "\n Second group\n"
            "* **`b`** \u2014  b\n"
            "* **`a`** *(enabled by default)* \u2014  second a\n"
            "* **`A`** \u2014  upper\n"
            "\n Trailer\n");
}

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
    TextResult r = process_toml(c.manifest, Args{});
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.text, c.text);
  }
}

TEST(ProcessToml, WorkedExample) {
  TextResult r = process_toml(kWorkedManifest, Args{});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text,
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

TEST(ProcessToml, WorkedExampleWithSpanLabel) {
  TextResult r = process_toml(
      kWorkedManifest,
      label("<span class=\"stab portability\"><code>{feature}</code></span>"));
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text,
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
    if (*p == '\n') crlf += '\r';
    crlf += *p;
  }
  TextResult lf = process_toml(kWorkedManifest, Args{});
  TextResult r = process_toml(crlf, Args{});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, lf.text);
}

}  // namespace
}  // namespace varnhold

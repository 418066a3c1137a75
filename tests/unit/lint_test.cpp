// Unit tests of the lint rules over a manifest's record: what is reported,
// once, at which line and in which order, the internal names, and each
// finding's wording, kind and title.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lint.h"
#include "texts.h"

namespace varnhold {
namespace {

using testing_texts::S;
using testing_texts::T;
using Strings = std::vector<std::string>;

// "line kind: message" of each finding.
Strings lint(const std::string& manifest) {
  const Scan scan = scan_manifest(T(manifest));
  EXPECT_TRUE(scan.ok) << S(scan.error);
  const Vec<Finding> findings = findings_of(scan);
  Strings out;
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    out.push_back(std::to_string(f.line) + " " + kind_name(f.kind) + ": " +
                  S(wording_of(f).message));
  }
  return out;
}

// An undocumented `default` is no finding, and neither is an undocumented name that begins with
// `_`, but `##` lines undo both exceptions: a documented `default` is a finding of its own, and a
// documented `_e` is checked like other names.
TEST(Lint, Findings) {
  const struct {
    const char* what;
    // A `dep:NAME` item in `[features]` takes away the feature that cargo would make of the
    // dependency. That is why an undocumented `serde_json` named that way is no finding, while a
    // documented `x` is one: its `##` lines promise a feature that does not exist.
    const char* manifest;
    Strings findings;
  } cases[] = {
      {"all documented",
       "[features]\n## A\na = []\n[dependencies]\n## D\n"
       "d = { optional = true }\n",
       {}},
      {"undocumented features, not `default`",
       "[features]\ndefault = [\"a\"]\na = []\n## B\nb = []\nc = []\n",
       {"3 undocumented-feature: undocumented feature `a`",
        "6 undocumented-feature: undocumented feature `c`"}},
      {"undocumented optional dependencies, once each, at the first",
       "[dependencies]\nd = { optional = true }\nplain = \"1\"\n"
       "[target.x.dependencies]\nd = { optional = true }\n"
       "[dependencies.t]\noptional = true\n",
       {"2 undocumented-dependency: undocumented optional dependency `d`",
        "6 undocumented-dependency: undocumented optional dependency `t`"}},
      {"documented in one of its tables is enough",
       "[dependencies]\nd = { optional = true }\n[target.x.dependencies]\n"
       "## D\nd = { optional = true }\n",
       {}},
      {"a feature of the same name stands for the dependency",
       "[features]\n## S\nserde = [\"dep:serde\"]\n[dependencies]\n"
       "serde = { optional = true }\n",
       {}},
      {"a dependency that a feature names as dep:NAME is no feature",
       "[features]\n## J\njson = [\"dep:serde_json\", \"dep:x\"]\n"
       "[dependencies]\nserde_json = { optional = true }\n## X\n"
       "x = { optional = true }\n[target.y.dependencies]\n## X\n"
       "x = { optional = true }\n",
       {"7 hidden-dependency: no feature: dependency `x` is documented as a "
        "feature, but cargo has no feature `x`, as feature `json` enables it "
        "as `dep:x`"}},
      {"the first feature that names it, `default` too",
       "[features]\ndefault = [\"dep:x\"]\n## B\nb = [\"dep: x \"]\n"
       "[dependencies]\n## X\nx = { optional = true }\n",
       {"7 hidden-dependency: no feature: dependency `x` is documented as a "
        "feature, but cargo has no feature `x`, as feature `default` enables "
        "it as `dep:x`"}},
      {"a documented dependency table that is not optional",
       "## T\n[dependencies.t]\nversion = \"1\"\n## U\n[dependencies.u]\n"
       "optional = false\n[dependencies.v]\n",
       {"2 not-optional: not optional: dependency `t` is documented as a "
        "feature, but cargo has no feature `t`",
        "5 not-optional: not optional: dependency `u` is documented as a "
        "feature, but cargo has no feature `u`"}},
      {"undocumented names that begin with `_` are internal",
       "[features]\n_a = []\n[dependencies]\n_d = { optional = true }\n"
       "## E\n[dependencies._e]\n",
       {"6 not-optional: not optional: dependency `_e` is documented as a "
        "feature, but cargo has no feature `_e`"}},
      {"a feature and the dependency it enables as dep:NAME, both "
       "documented, once at the first documented listing",
       "[features]\n## S\nserde = [\"dep:serde\", \"std\"]\n## Std\nstd = []\n"
       "[dependencies]\nserde = { optional = true }\n"
       "[target.x.dependencies]\n## Serde\nserde = { optional = true }\n"
       "[target.y.dependencies]\n## Serde\nserde = { optional = true }\n",
       {"10 documented-twice: documented twice: feature `serde` and the "
        "dependency that it enables as `dep:serde` both have ## lines, so the "
        "list shows `serde` twice; keep the ## lines of one"}},
      {"a feature named as a dependency that it does not enable: two things",
       "[features]\n## S\nserde = [\"std\"]\n## Std\nstd = [\"dep:serde\"]\n"
       "[dependencies]\n## Serde\nserde = { optional = true }\n",
       {}},
      {"documented only once: as the feature, or as the dependency",
       "[features]\n## S\nserde = [\"dep:serde\"]\nlog = [\"dep:log\"]\n"
       "[dependencies]\nserde = { optional = true }\n## Log\n"
       "log = { optional = true }\n",
       {"4 undocumented-feature: undocumented feature `log`"}},
      {"a documented default",
       "[features]\n## The defaults\ndefault = [\"a\"]\n## A\na = []\n",
       {"3 documented-default: documented default: the list shows `default` "
        "as a feature; write `#!` lines for free text about the defaults, "
        "which the list marks as enabled by default"}},
      {"nothing inside a multi-line string",
       "[package.metadata.deb]\nextended-description = \"\"\"\n## Usage\n"
       "##Run it\n#!text\n[features]\nb = []\n\"\"\"\nsection = \"utils\"\n"
       "[features]\n## A\na = []\nc = []\n",
       {"13 undocumented-feature: undocumented feature `c`"}},
      {"in line order",
       "[dependencies]\nd = { optional = true }\n[features]\n#!Top\n"
       "##A\na = []\n",
       {"2 undocumented-dependency: undocumented optional dependency `d`",
        "4 near-miss-marker: near-miss marker: `#!Top` is a plain comment to "
        "the macro; write `#! Top` to keep it as free text of the list",
        "5 near-miss-marker: near-miss marker: `##A` is a plain comment to "
        "the macro; write `## A` to document the entry below",
        "6 undocumented-feature: undocumented feature `a`"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lint(c.manifest), c.findings) << c.what;
  }
}

// A near miss: right after the marker, or after a tab, comes a letter, a
// digit or a backtick, and it is not a setting put out of use.
TEST(Lint, NearMissMarkers) {
  // A key and `=` after `##` are taken for a setting put out of use, so `##serde = "1"` is no near
  // miss. A letter means an ASCII one: the last case starts with a two-byte character and is not
  // reported.
  const struct {
    // After `#!` a Markdown heading counts as well, if it has one to six `#`, a blank and some
    // text. `#!# Title` and `#!###### Six` are near misses; with seven `#`, no blank after them or
    // no text the line is not.
    const char* line;
    // Given without the words "near-miss marker: " that open each message; the loop puts them in
    // front.
    const char* message;  // null: not a near miss
  } cases[] = {
      {"##Enables x",
       "`##Enables x` is a plain comment to the macro; write `## Enables x` "
       "to document the entry below"},
      {"##`code`",
       "`##`code`` is a plain comment to the macro; write "
       "`## `code`` to document the entry below"},
      {"##\tTabbed",
       "`##` and a tab make a plain comment to the macro; write `## Tabbed` "
       "to document the entry below"},
      {"##\t \t9 lives",
       "`##` and a tab make a plain comment to the macro; "
       "write `## 9 lives` to document the entry below"},
      {"##serde = \"1\"", nullptr},
      {"##package.edition=\"2021\"", nullptr},
      {"##a-b_c =", nullptr},
      {"##\tx = 1", nullptr},
      {"###", nullptr},
      {"###Heading", nullptr},
      // A `#!` line that is a Markdown heading without the marker's blank.
      {"#!### Async",
       "`#!### Async` is a plain comment to the macro; write `#! ### Async` "
       "to keep it as free text of the list"},
      {"#!# Title",
       "`#!# Title` is a plain comment to the macro; write `#! # Title` to "
       "keep it as free text of the list"},
      {"#!###### Six",
       "`#!###### Six` is a plain comment to the macro; write "
       "`#! ###### Six` to keep it as free text of the list"},
      {"#!\t## Tabbed",
       "`#!` and a tab make a plain comment to the macro; write "
       "`#! ## Tabbed` to keep it as free text of the list"},
      {"#!####### Seven", nullptr},
      {"#!###Async", nullptr},
      {"#!###", nullptr},
      {"#!### ", nullptr},
      // `##` and a heading is a plain comment by intent: it heads a part of
      // the manifest, not of the list.
      {"### Heading", nullptr},
      {"#### Heading", nullptr},
      {"##\t### Heading", nullptr},
      {"##-----", nullptr},
      {"##===", nullptr},
      {"##\t-", nullptr},
      {"##\xC3\xA9t\xC3\xA9", nullptr},
  };
  for (const auto& c : cases) {
    const Strings got =
        lint(std::string("[features]\n") + c.line + "\na = []\n");
    Strings want{"3 undocumented-feature: undocumented feature `a`"};
    if (c.message) {
      want.insert(want.begin(), std::string("2 near-miss-marker: near-miss "
                                            "marker: ") +
                                    c.message);
    }
    EXPECT_EQ(got, want) << c.line;
  }
  // Long lines are cut at 42 and 40 characters, UTF-8 counted whole.
  const auto repeated = [](const char* piece, size_t n) {
    // Each piece passed in is one character of one, two or four bytes, so `n` counts characters
    // and not bytes.
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string dots = "\xE2\x80\xA6";
  for (const char* piece : {"a", "\xC3\xA9", "\xF0\x9F\x98\x80"}) {
    // Three characters and 39 pieces make 42, the longest line quoted whole; the advised text, `A`
    // and 39 pieces, is at its own limit of 40.
    const std::string exact = "##A" + repeated(piece, 39);
    // The near miss still counts with the `## A` line between it and `a`, and that line keeps `a`
    // from adding a finding.
    EXPECT_EQ(lint("[features]\n" + exact + "\n## A\na = []\n").at(0),
              "2 near-miss-marker: near-miss marker: `" + exact +
                  "` is a plain comment to the macro; write `## A" +
                  repeated(piece, 39) + "` to document the entry below")
        << piece;
    // One piece more passes both limits: 43 characters are cut to 42 and the text of 41 to 40,
    // with the dots added after the cut. A cut by bytes could split the pieces of two and four
    // bytes.
    const std::string longer = "#!A" + repeated(piece, 40);
    EXPECT_EQ(lint(longer + "\n").at(0),
              "1 near-miss-marker: near-miss marker: `#!A" +
                  repeated(piece, 39) + dots +
                  "` is a plain comment to the macro; write `#! A" +
                  repeated(piece, 39) + dots +
                  "` to keep it as free text of the list")
        << piece;
  }
  // `#!` lines get the other advice, and a tab its own words.
  EXPECT_EQ(lint("#!\tFree text\n"),
            (Strings{"1 near-miss-marker: near-miss marker: `#!` and a tab "
                     "make a plain comment to the macro; write `#! Free "
                     "text` to keep it as free text of the list"}));
  // A `/` after the marker is neither letter, digit, backtick nor heading, so a script's first
  // line is left alone.
  EXPECT_TRUE(lint("#!/usr/bin/env run\n").empty());
}

// The lines of the near misses: a `##` line counts only above an entry that
// it would document, after any further comment lines; a `#!` line always.
TEST(Lint, NearMissAboveAnEntry) {
  // A `##` near miss is weighed by what it would do with its blank put in. Above `[features]` or
  // above `b = "1"` it could document nothing, so it is not reported; above a feature key,
  // `default` included, or a dependency's own table it could.
  const struct {
    const char* what;
    const char* manifest;
    std::vector<size_t> lines;
  } cases[] = {
      {"above a feature", "[features]\n##A\na = []\n", {2}},
      {"above `default`", "[features]\n##A\ndefault = []\n", {2}},
      {"above a table that is not a dependency's",
       "##A\n[features]\na = []\n",
       {}},
      {"above a key of another table", "[package]\n##Name\nname = \"x\"\n", {}},
      {"above a dependency's own table, optional or not",
       "##D\n[dependencies.d]\n##E\n[target.x.dependencies.e]\n",
       {1, 3}},
      {"above an optional dependency and a plain one",
       "[dependencies]\n##A\na = { optional = true }\n##B\nb = \"1\"\n",
       {2}},
      {"at the end of the text", "[features]\na = []\n##A\n", {}},
      {"`#!` lines everywhere",
       "#!One\n[package]\n#!Two\nname = \"x\"\n#!End\n",
       {1, 3, 5}},
      {"several, and markers between them",
       "[features]\n##A\n#!B\n## doc\n##C\nc = []\n##D\n[package]\n",
       {2, 3, 5}},
      {"a line that is neither key nor header is passed over",
       "[features]\n##A\nstray\na = []\n",
       {2}},
      {"lines inside values are no comments",
       "[features]\n## A\na = [\n##C\n]\nb = \"\"\"\n##D\n\"\"\"\n",
       {}},
  };
  for (const auto& c : cases) {
    const Scan scan = scan_manifest(T(c.manifest));
    ASSERT_TRUE(scan.ok) << c.what;
    std::vector<size_t> lines;
    const Vec<Finding> findings = findings_of(scan);
    for (size_t i = 0; i < findings.size(); ++i) {
      // Some of these manifests leave a feature undocumented as well, as `a` in the first case;
      // those findings are not what this test compares.
      if (findings[i].kind == FindingKind::NearMissMarker) {
        lines.push_back(findings[i].line);
      }
    }
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

TEST(Lint, KindsLeadsAndTitles) {
  // Each manifest sets off one rule and no other. A second entry, such as `a` beside the hidden
  // `d`, has its own `##` line, so that it adds no finding.
  const struct {
    const char* manifest;
    const char* kind;
    // The lead is the opening of the message and may serve two kinds: `undocumented` opens those
    // of features and of dependencies. The title tells them apart.
    const char* lead;
    const char* title;
  } cases[] = {
      {"[features]\na = []\n", "undocumented-feature", "undocumented",
       "undocumented feature"},
      {"[dependencies]\nd = { optional = true }\n", "undocumented-dependency",
       "undocumented", "undocumented optional dependency"},
      {"## T\n[dependencies.t]\n", "not-optional", "not optional",
       "documented dependency not optional"},
      {"[features]\n## A\na = [\"dep:d\"]\n[dependencies]\n## D\n"
       "d = { optional = true }\n",
       "hidden-dependency", "no feature",
       "documented dependency without a feature"},
      {"[features]\n## S\ns = [\"dep:s\"]\n[dependencies]\n## D\n"
       "s = { optional = true }\n",
       "documented-twice", "documented twice", "feature documented twice"},
      {"[features]\n## D\ndefault = []\n", "documented-default",
       "documented default", "documented default"},
      {"#!x\n", "near-miss-marker", "near-miss marker", "near-miss marker"},
      {"[features]\n## A\na = []\n#! <!-- varnhold:end -->\n", "marker-in-list",
       "marker in the list", "comment that reads as a sync marker"},
  };
  for (const auto& c : cases) {
    const Scan scan = scan_manifest(T(c.manifest));
    const Vec<Finding> findings = findings_of(scan);
    // The test stops here on another count, as an empty list has no `findings[0]`.
    ASSERT_EQ(findings.size(), 1u) << c.manifest;
    const Finding& f = findings[0];
    EXPECT_STREQ(kind_name(f.kind), c.kind);
    EXPECT_STREQ(title_of(f.kind), c.title);
    const Wording w = wording_of(f);
    EXPECT_EQ(S(w.lead), c.lead);
    // Compares as many bytes of the message as the lead has: "near-miss marker" has to open its
    // message letter for letter.
    EXPECT_EQ(S(w.message).substr(0, S(w.lead).size()), S(w.lead));
  }
}

// Findings of names documented twice, of a documented `default` and of
// near misses are warnings; the others are errors.
TEST(Lint, Levels) {
  // The errors are names that the list lacks, or that it shows as features although cargo has no
  // such feature.
  EXPECT_FALSE(is_warning(FindingKind::UndocumentedFeature));
  EXPECT_FALSE(is_warning(FindingKind::UndocumentedDependency));
  EXPECT_FALSE(is_warning(FindingKind::NotOptional));
  EXPECT_FALSE(is_warning(FindingKind::HiddenDependency));
  EXPECT_TRUE(is_warning(FindingKind::DocumentedTwice));
  EXPECT_TRUE(is_warning(FindingKind::DocumentedDefault));
  EXPECT_TRUE(is_warning(FindingKind::NearMissMarker));
  // A sync marker among the list's lines is a warning too, beside the three above.
  EXPECT_TRUE(is_warning(FindingKind::MarkerInList));
}

// A `##` or `#!` line whose line of the list sync would take for one of its
// marker lines; the first `##` line of a comment shares the bullet's line.
TEST(Lint, MarkersInTheList) {
  const std::string end = "<!-- varnhold:end -->";
  const struct {
    const char* what;
    std::string manifest;
    std::vector<size_t> lines;
  } cases[] = {
      {"free text", "#! " + end + "\n[features]\n## A\na = []\n", {1}},
      {"free text after the blank, with blanks after",
       "[features]\n## A\na = []\n#!   <!-- varnhold:begin -->  \n",
       {4}},
      {"no entry, so the list is a fixed text", "#! " + end + "\n", {}},
      {"a further line of a comment",
       "[features]\n## A\n## " + end + "\na = []\n",
       {3}},
      {"the first line of a comment",
       "[features]\n## " + end + "\na = []\n",
       {}},
      {"indented as code", "[features]\n## A\na = []\n#!    " + end + "\n", {}},
      {"in backticks", "[features]\n## A\na = []\n#! `" + end + "`\n", {}},
      {"other text", "[features]\n## A\na = []\n#! " + end + " here\n", {}},
  };
  for (const auto& c : cases) {
    const Scan scan = scan_manifest(T(c.manifest));
    const Vec<Finding> findings = findings_of(scan);
    std::vector<size_t> lines;
    for (size_t i = 0; i < findings.size(); ++i) {
      // The entries in these manifests are documented, so no other rule has a finding to add, and
      // an empty `lines` means no finding at all.
      EXPECT_EQ(findings[i].kind, FindingKind::MarkerInList) << c.what;
      lines.push_back(findings[i].line);
    }
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

// The macro's message of a failed scan, whole, with what to do after it
// for `##` lines that the macro refuses: above a table header, above a key
// that is no entry, above a dependency that is not optional, told apart by
// where cargo lets it be optional.
TEST(Lint, Message) {
  // Each hint opens with a blank and a bracket because it is appended to the scan's own error,
  // which stays unchanged in front of it.
  const std::string header =
      " (`##` lines document the feature or optional dependency below them; "
      "`#!` is the marker for free text)";
  const std::string key =
      " (`##` lines document features and optional dependencies only; a "
      "plain comment takes a single `#`)";
  // For tables where `optional = true` is possible: `[dependencies]`, `[build-dependencies]` and
  // the `dependencies` of a target.
  const std::string plain =
      " (`##` lines document a dependency only when it is optional: make it "
      "`optional = true`, or write the comment with a single `#`)";
  const std::string dev =
      " (cargo allows no optional dev-dependency: write the comment with a "
      "single `#`)";
  const std::string workspace =
      " (cargo allows no `optional` in `[workspace.dependencies]`: document "
      "it in the member that makes it optional, or write the comment with a "
      "single `#`)";
  // The error is the same for each kind of dependency table; only the hint depends on the table
  // that holds the refused line. A `[workspace.dependencies]` earlier in the manifest does not
  // matter for `log` under `[dependencies]`, and the key `dependencies.log.version` under
  // `[workspace]` counts as the workspace's table.
  const std::string log = "Dependency log is not an optional dependency";
  const struct {
    const char* manifest;
    // The whole text, hint included. The last case has none: an unbalanced value has nothing to do
    // with `##` lines, so the scan's error stands alone.
    std::string message;
  } cases[] = {
      {"## Flags\n[features]\n", "Not a feature: `[features]`" + header},
      {"[features]\n## a\n[package] # note\n",
       "Not a feature: `[package] # note`" + header},
      {"[package]\n## a\nname = \"x\"\n",
       "Comment cannot be associated with a feature: \"a\"" + key},
      {"[profile.release]\n## One\n## Two\nlto = true\n",
       "Comment cannot be associated with a feature: \"One\n  Two\"" + key},
      {"## Top\nedition = \"2021\"\n",
       "Comment cannot be associated with a feature: \"Top\"" + key},
      {"[dependencies]\n## L\nlog = \"0.4\"\n", log + plain},
      {"[dependencies]\n## L\nlog.version = \"0.4\"\n", log + plain},
      {"[target.'cfg(unix)'.dependencies]\n## L\nlog = \"0.4\"\n", log + plain},
      {"[build-dependencies]\n## L\nlog = \"0.4\"\n", log + plain},
      {"[workspace.dependencies]\nserde = \"1\"\n[dependencies]\n## L\n"
       "log = \"0.4\"\n",
       log + plain},
      {"[dev-dependencies]\n## L\nlog = \"0.4\"\n", log + dev},
      {"[dev_dependencies]\n## L\nlog = \"0.4\"\n", log + dev},
      {"[target.x.dev-dependencies]\n## L\nlog.version = \"0.4\"\n", log + dev},
      {"[workspace.dependencies]\n## L\nlog = \"0.4\"\n", log + workspace},
      {"[workspace.dependencies]\n## L\nlog = { version = \"0.4\" }\n",
       log + workspace},
      {"[workspace]\n## L\ndependencies.log.version = \"0.4\"\n",
       log + workspace},
      {"[features]\nfoo = ]\n",
       "Parse error while parsing value foo: unbalanced source"},
  };
  for (const auto& c : cases) {
    const Scan scan = scan_manifest(T(c.manifest));
    ASSERT_FALSE(scan.ok) << c.manifest;
    EXPECT_EQ(S(lint_message(scan)), c.message) << c.manifest;
    EXPECT_EQ(S(lint_message(scan)).substr(0, scan.error.size()), S(scan.error))
        << c.manifest;
  }
}

// The function takes lines of any of these sorts and returns the text that should follow the
// marker and its blank, or an empty text when the line is no near miss.
TEST(Lint, NearMissText) {
  EXPECT_EQ(S(near_miss_text(T("##Doc"))), "Doc");
  EXPECT_EQ(S(near_miss_text(T("#!\t\tDoc"))), "Doc");
  EXPECT_EQ(S(near_miss_text(T("#!### Async"))), "### Async");
  // `##` followed by `# Async` is no near miss, though the same heading after `#!` is.
  EXPECT_EQ(S(near_miss_text(T("### Async"))), "");
  EXPECT_EQ(S(near_miss_text(T("## Doc"))), "");
  EXPECT_EQ(S(near_miss_text(T("##"))), "");
  EXPECT_EQ(S(near_miss_text(T("# Doc"))), "");
  EXPECT_EQ(S(near_miss_text(T("key = 1"))), "");
}

}  // namespace
}  // namespace varnhold

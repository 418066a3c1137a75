// Unit tests of the command's outputs (command.h): the printed lists, the
// JSON document and the lint report, with their messages, on both streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "lint.h"
#include "texts.h"

namespace {

using testing_texts::S;

// The result points into `s` and copies nothing, so the string must outlive each use of it; a view
// of a temporary dangles once the full expression ends. The length comes from size(), so NUL bytes
// inside a text stay part of it.
vh_text t(const std::string& s) { return vh_text{s.data(), s.size()}; }
// A text that is absent has a null pointer, which differs from a text that is there but empty: `t`
// of an empty string gives a pointer that is not null, with length 0. An empty manifest is
// therefore passed as a manifest, not as a missing one.
constexpr vh_text kNone{nullptr, 0};

// A package as the command passes it: its texts are kept here.
struct Pkg {
  // One argument is enough for a package with nothing but a manifest; tests set the other fields
  // afterwards. The string is taken by value and moved in, so the package owns its bytes and `raw`
  // can point at them.
  explicit Pkg(std::string manifest = "") : cargo_toml(std::move(manifest)) {}
  // An empty `name`, `rejection` or `orig_rejection` is passed as no text at all, so a test leaves
  // them alone to say that cargo gave none. `orig` and `unreadable` have no such rule: the two
  // flags below decide whether they are passed.
  std::string cargo_toml, orig, name, rejection, orig_rejection, unreadable;
  // With `readable` false, `raw` passes the message in `unreadable` and drops the manifest's text,
  // so setting only one of the two fields gives a package that makes no sense. `has_orig` is a
  // flag of its own so that an empty Cargo.toml.orig can be told from none.
  bool has_orig = false, readable = true;
  size_t rejection_line = 0, orig_rejection_line = 0;
  // Tests that pass several packages change this to tell them apart, since the paths below are all
  // made of it.
  std::string dir = "crate";

  // Messages and headers carry this short form, while path() puts "/w/" before it and turns up as
  // `manifest_path` in JSON. The two differ so that a test notices when one is printed for the
  // other.
  std::string shown() const { return dir + "/Cargo.toml"; }
  std::string orig_shown() const { return dir + "/Cargo.toml.orig"; }
  std::string path() const { return "/w/" + shown(); }
  std::string orig_path() const { return "/w/" + orig_shown(); }
};

// Holds copies of both texts, so it stays valid after the buffers of the call have been freed and
// can be kept beside other results in a test.
struct Output {
  int status;
  std::string out, err;
};

// The package as the core reads it; `keep` holds its paths, which must
// outlive the call.
vh_package raw(const Pkg& p, std::list<std::string>& keep) {
  // A std::list leaves its elements in place when it grows, which the views rely on. In a vector,
  // a later push_back could move the strings, and the short ones, stored inside the string object,
  // would leave earlier views dangling.
  const auto kept = [&](std::string s) {
    keep.push_back(std::move(s));
    return t(keep.back());
  };
  // The fields are given by position, so their order must match vh_package. One of the first two
  // is set and the other is kNone, depending on `readable`. The manifests, names and messages
  // point straight into `p`, which must therefore outlive the result just as `keep` must.
  return vh_package{p.readable ? t(p.cargo_toml) : kNone,
                    p.readable ? kNone : t(p.unreadable),
                    p.has_orig ? t(p.orig) : kNone,
                    kept(p.shown()),
                    kept(p.orig_shown()),
                    kept(p.path()),
                    kept(p.orig_path()),
                    p.name.empty() ? kNone : t(p.name),
                    p.rejection.empty() ? kNone : t(p.rejection),
                    p.orig_rejection.empty() ? kNone : t(p.orig_rejection),
                    p.rejection_line,
                    p.orig_rejection_line};
}

// Takes over the buffers of `o`: both are copied by their lengths and then released with vh_free,
// so a vh_output may go through here only once and its pointers must not be used afterwards.
Output taken(vh_output o) {
  Output answer{o.status, std::string(o.out, o.out_len),
                std::string(o.err, o.err_len)};
  vh_free(o.out);
  vh_free(o.err);
  return answer;
}

// Calls `call` on the packages and takes the answer's texts.
template <typename Call>
Output run(const std::vector<Pkg>& pkgs, unsigned flags, Call call,
           std::vector<std::string> allow = {}, const char* label = nullptr) {
  // Declared in the function and not inside the loop, as the paths must still be there when `call`
  // runs further down.
  std::list<std::string> keep;
  std::vector<vh_package> packages;
  // The loop variable has to be a reference: `raw` keeps pointers into the package, and a copy
  // made for one round would be gone before the call.
  for (const Pkg& p : pkgs) packages.push_back(raw(p, keep));
  std::vector<vh_text> allowed;
  for (const std::string& a : allow) allowed.push_back(t(a));
  // A named string gives the view below something that lives as long as the function. It cannot
  // stand for a null label by itself, so the next statement looks at the pointer again.
  const std::string label_text = label ? label : "";
  // A null label becomes no text, which leaves the default label in force; an empty string would
  // be passed as a label of length 0. The allow list may be empty, and its count is then 0.
  const vh_request request{label ? t(label_text) : kNone, flags, allowed.data(),
                           allowed.size()};
  // The answer is copied and freed while the packages, the label and the allowed names are still
  // alive, as they are all locals or arguments of this function.
  return taken(call(packages.data(), packages.size(), &request));
}

// With one package the output is the bare list; with two or more it has a header for each list.
// Tests that look at headers or at the separation between packages must pass at least two.
Output print(const std::vector<Pkg>& pkgs, unsigned flags = 0,
             const char* label = nullptr) {
  return run(pkgs, flags, vh_print, {}, label);
}

// No flags and no label are passed, so the `options` object in the documents below shows the
// defaults.
Output json(const std::vector<Pkg>& pkgs) {
  return run(pkgs, 0, vh_print_json);
}

// vh_lint takes the format as a fourth argument, while `run` calls with three. The lambda captures
// the format and so gives all the entry points the same shape.
Output lint(const std::vector<Pkg>& pkgs, int format, unsigned flags = 0,
            std::vector<std::string> allow = {}) {
  return run(
      pkgs, flags,
      [format](const vh_package* p, size_t n, const vh_request* r) {
        return vh_lint(p, n, r, format);
      },
      allow);
}

const std::string kPackage = "[package]\nname = \"fixture\"\n";
const std::string kDocumented = kPackage + "[features]\n## Std\nstd = []\n";
// The escaped bytes are an em dash in UTF-8, written out so that the test doesn't depend on the
// encoding of the source. Two blanks follow the dash, and the line feed belongs to the list
// itself.
const std::string kStd = "* **`std`** \xE2\x80\x94  Std\n";

TEST(VhPrint, Lists) {
  const Pkg one{kDocumented};
  Pkg beta{kPackage + "[features]\n## B\nb = []\n"}, nothing{kPackage};
  // Cargo's name goes into the header in parentheses. The other package gets none, and its header
  // has no parentheses although its manifest says `fixture`: the header does not fall back on the
  // manifest's name.
  beta.name = "beta";
  beta.dir = "crates/beta";
  nothing.dir = "crates/none";
  const struct {
    const char* what;
    std::vector<Pkg> packages;
    std::string out;
  } cases[] = {
      {"one package: the macro's value, no line feed added", {one}, kStd},
      {"nothing documented",
       {Pkg{kPackage}},
       "*No documented features in Cargo.toml*"},
      {"several: a header each, cargo's name, a line feed at the end",
       {beta, nothing},
       "==> crates/beta/Cargo.toml (beta) <==\n* **`b`** \xE2\x80\x94  B\n\n"
       "==> crates/none/Cargo.toml <==\n"
       "*No documented features in Cargo.toml*\n"},
  };
  // Packages without documentation are no error: the status is 0 and standard error stays empty
  // for all three cases.
  for (const auto& c : cases) {
    const Output o = print(c.packages);
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.out, c.out) << c.what;
    EXPECT_EQ(o.err, "") << c.what;
  }
  // The list's options, as for the macro.
  const Pkg implied{kPackage +
                    "[features]\ndefault = [\"a\"]\na = [\"b\"]\n## B\nb = "
                    "[]\n"};
  // `default` enables `a` and `a` enables `b`, so `b` is on by default only through `a`, which the
  // note names. `a` has no comment and gets no line of its own. `b` enables nothing, so VH_ENABLES
  // adds nothing to its line.
  EXPECT_EQ(
      print({implied}, VH_IMPLIED_DEFAULTS | VH_ENABLES, "<{feature}>").out,
      "* <b> *(enabled by default via `a`)* \xE2\x80\x94  B\n");
}

TEST(VhPrint, ChoosesCargoTomlOrig) {
  // The Cargo.toml lists the same feature without its comment, while the Cargo.toml.orig set below
  // still has it; this is the difference that makes the core choose the second text.
  Pkg published{kPackage + "[features]\nstd = []\n"};
  published.orig = kDocumented;
  published.has_orig = true;
  Pkg other = published;
  other.dir = "b";
  // Two packages are passed because a lone one has no header, and the header is where the chosen
  // file's name shows. Only the first line is compared.
  const Output o = print({published, other});
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "==> crate/Cargo.toml.orig <==");
}

// Every way a package has no list, with the message and the manifest's
// line under it; the others are printed all the same, and the status is 1.
TEST(VhPrint, Errors) {
  Pkg scan{kPackage + "## doc\nversion = \"1\"\n"};
  Pkg unreadable;
  // The manifest of this package is left empty and is not passed on; its message is printed as
  // given after "error: ", with no place or excerpt, as there is no text to quote.
  unreadable.readable = false;
  unreadable.unreadable =
      "can't read crate/Cargo.toml: line 2 is not valid "
      "UTF-8";
  // The scan gets through the repeated key; the error comes from the verdict that the test
  // supplies in the next two lines, as the caller would supply cargo's. The line number serves to
  // find the excerpt `std = []` in the text.
  Pkg rejected{kDocumented + "std = []\n"};
  rejected.rejection = "duplicate key `std` in table `features`";
  rejected.rejection_line = 6;
  // Its Cargo.toml has no documentation, so the list would be made of the Cargo.toml.orig, and the
  // rejection of that text is the one that counts. The message then says "would reject", and the
  // place names the .orig file.
  Pkg orig_rejected{kPackage};
  orig_rejected.orig = kDocumented + "std = []\n";
  orig_rejected.has_orig = true;
  orig_rejected.orig_rejection = "duplicate key `std` in table `features`";
  orig_rejected.orig_rejection_line = 6;
  Pkg at_the_end{kDocumented + "## left\n"};
  std::string long_line(100, 'x');
  Pkg far{kPackage + "## doc\n" + std::string(9, '\n') + "[" + long_line +
          "\n"};
  const struct {
    const char* what;
    Pkg package;
    std::string err;
  } cases[] = {
      {"the scan's error at its line", scan,
       "error: Comment cannot be associated with a feature: \"doc\"\n"
       "  --> crate/Cargo.toml:4\n   |\n 4 | version = \"1\"\n"},
      {"a file that cannot be read", unreadable,
       "error: can't read crate/Cargo.toml: line 2 is not valid UTF-8\n"},
      {"cargo's TOML reader rejects it: its line whole", rejected,
       "error: cargo rejects this manifest, which is not valid TOML: "
       "duplicate key `std` in table `features`\n"
       "  --> crate/Cargo.toml:6\n   |\n 6 | std = []\n"},
      {"the Cargo.toml.orig that the list would be made of", orig_rejected,
       "error: cargo would reject this manifest, which is not valid TOML: "
       "duplicate key `std` in table `features`\n"
       "  --> crate/Cargo.toml.orig:6\n   |\n 6 | std = []\n"},
      {"the end of the text, with no line of the file", at_the_end,
       "error: Found comment not associated with a feature\n"
       "  --> crate/Cargo.toml:6\n   |\n 6 | ## left\n"},
      {"a line number of two digits, a line cut to the terminal", far,
       "error: Parse error while parsing line: [" + long_line + "\n" +
           "  --> crate/Cargo.toml:13\n   |\n13 | [" + long_line.substr(0, 71) +
           "\xE2\x80\xA6\n"},
  };
  // The failing package comes first and the good one second, which shows that an error does not
  // stop the packages after it, although it decides the status.
  for (const auto& c : cases) {
    Pkg good{kDocumented};
    good.dir = "good";
    const Output o = print({c.package, good});
    EXPECT_EQ(o.status, 1) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
    // The leading line feed is the blank line that separates a package from the one before it. It
    // is printed although the first package gave no list.
    EXPECT_EQ(o.out,
              "\n==> good/Cargo.toml <==\n* **`std`** \xE2\x80\x94  Std\n")
        << c.what;
  }
  // A scan error comes first: cargo's verdict is not needed then.
  Pkg both = scan;
  // This verdict, at another line and with another text, must leave no trace: the output has to
  // equal that of the first case, where the scan's error stands alone.
  both.rejection = "any";
  both.rejection_line = 1;
  EXPECT_EQ(print({both}).err, cases[0].err);
}

TEST(VhPrint, Colours) {
  const Pkg scan{kPackage + "## doc\nversion = \"1\"\n"};
  // In the ANSI codes, 1;31 is bold red for the lead and 1;34 bold blue for the arrow and the
  // gutter. The message, the path and the quoted line keep the terminal's own colour, and a reset
  // follows each coloured piece.
  const std::string err =
      "\x1b[1;31merror\x1b[0m: Comment cannot be associated with a feature: "
      "\"doc\"\n  \x1b[1;34m-->\x1b[0m crate/Cargo.toml:4\n"
      "\x1b[1;34m   |\x1b[0m\n\x1b[1;34m 4 |\x1b[0m version = \"1\"\n";
  EXPECT_EQ(print({scan}, VH_COLOR_ERR).err, err);
  // The two colour flags go by stream. Errors are on standard error, so the flag for standard
  // output must leave them plain; this matters when only one of the streams is a terminal.
  EXPECT_EQ(print({scan}, VH_COLOR_OUT).err,
            "error: Comment cannot be associated with a feature: \"doc\"\n"
            "  --> crate/Cargo.toml:4\n   |\n 4 | version = \"1\"\n");
}

TEST(VhPrintJson, Document) {
  Pkg a{kPackage +
        "[features]\ndefault = [\"a\"]\n#! Top\n## A\na = [\"b\"]\n## B\n"
        "b = []\n#! End\n"};
  // A manifest with no name of its own, so the name in the document can only be cargo's. The
  // quotes in the comment check that `doc` is escaped for JSON.
  Pkg b{"[package]\n[features]\n## \"q\"\nq = []\n"};
  b.name = "cargo-name";
  b.dir = "b";
  // The document is compared whole, so the order of the keys, the indentation and the line feed at
  // the end are all fixed by this test.
  const Output o = json({a, b});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "{\n"
            "  \"packages\": [\n"
            "    {\n"
            "      \"name\": \"fixture\",\n"
            "      \"manifest_path\": \"/w/crate/Cargo.toml\",\n"
            "      \"features\": [\n"
            "        {\n"
            "          \"name\": \"a\",\n"
            "          \"kind\": \"feature\",\n"
            "          \"default\": true,\n"
            "          \"default_via\": null,\n"
            "          \"doc\": \"A\",\n"
            "          \"top_doc\": \"Top\",\n"
            "          \"enables\": [\n"
            "            \"b\"\n"
            "          ],\n"
            "          \"line\": 7\n"
            "        },\n"
            "        {\n"
            "          \"name\": \"b\",\n"
            "          \"kind\": \"feature\",\n"
            "          \"default\": false,\n"
            "          \"default_via\": \"a\",\n"
            "          \"doc\": \"B\",\n"
            "          \"top_doc\": \"\",\n"
            "          \"enables\": [],\n"
            "          \"line\": 9\n"
            "        }\n"
            "      ],\n"
            "      \"end_doc\": \"End\",\n"
            "      \"options\": {\n"
            "        \"feature_label\": \"**`{feature}`**\",\n"
            "        \"enables\": false,\n"
            "        \"implied_defaults\": false\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"cargo-name\",\n"
            "      \"manifest_path\": \"/w/b/Cargo.toml\",\n"
            "      \"features\": [\n"
            "        {\n"
            "          \"name\": \"q\",\n"
            "          \"kind\": \"feature\",\n"
            "          \"default\": false,\n"
            "          \"default_via\": null,\n"
            "          \"doc\": \"\\\"q\\\"\",\n"
            "          \"top_doc\": \"\",\n"
            "          \"enables\": [],\n"
            "          \"line\": 4\n"
            "        }\n"
            "      ],\n"
            "      \"end_doc\": \"\",\n"
            "      \"options\": {\n"
            "        \"feature_label\": \"**`{feature}`**\",\n"
            "        \"enables\": false,\n"
            "        \"implied_defaults\": false\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(VhPrintJson, NamesAndPaths) {
  // The Cargo.toml has no name and the Cargo.toml.orig says `fixture`. Finding that name beside
  // the path of the .orig file shows that both come from the same chosen text.
  Pkg published{"[package]\n[features]\nstd = []\n"};
  published.orig = kDocumented;
  published.has_orig = true;
  const std::string out = json({published}).out;
  EXPECT_NE(out.find("\"name\": \"fixture\",\n      \"manifest_path\": "
                     "\"/w/crate/Cargo.toml.orig\""),
            std::string::npos)
      << out;
  // With neither cargo's name nor one in the manifest, `name` is a JSON null and not an empty
  // string.
  EXPECT_NE(json({Pkg{"[features]\n"}}).out.find("\"name\": null,"),
            std::string::npos);
}

// One document for all or none: the errors, and nothing on standard output.
TEST(VhPrintJson, AnErrorGivesNoDocument) {
  // The error is in the second package, after one that has a list. Output written package by
  // package would already hold the first, which is what the empty `out` below rules out.
  Pkg bad{kPackage + "## left\n"};
  bad.dir = "bad";
  const Output o = json({Pkg{kDocumented}, bad});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "error: Found comment not associated with a feature\n"
            "  --> bad/Cargo.toml:3\n   |\n 3 | ## left\n");
}

const std::string kFindings =
    kPackage +
    "[features]\n## Std\nstd = []\nextra = []\n##text\nnear = []\n"
    "## Serde\n[dependencies.serde]\nversion = \"1\"\n";

TEST(VhLint, Text) {
  Pkg p{kFindings};
  const Output o = lint({p}, VH_LINT_TEXT);
  EXPECT_EQ(o.status, 1);
  // Findings go to standard output in the order of their lines, while the summaries on standard
  // error are grouped by kind, the errors before the warning. There is no status line, as features
  // are undocumented.
  EXPECT_EQ(o.out,
            "crate/Cargo.toml:6: undocumented feature `extra` (package "
            "`fixture`)\n"
            "crate/Cargo.toml:7: near-miss marker: `##text` is a plain comment "
            "to the macro; write `## text` to document the entry below "
            "(package `fixture`)\n"
            "crate/Cargo.toml:8: undocumented feature `near` (package "
            "`fixture`)\n"
            "crate/Cargo.toml:10: not optional: dependency `serde` is "
            "documented as a feature, but cargo has no feature `serde` "
            "(package `fixture`)\n");
  // The counts add up to the four findings above: two undocumented, one not optional, one near
  // miss. Singular and plural wording differ, so a change of the manifest can change more here
  // than the number.
  EXPECT_EQ(o.err,
            "error: 2 features or optional dependencies have no ## "
            "documentation: write a `## ...` line above each, or accept one "
            "with --allow NAME\n"
            "error: 1 dependency is documented but not optional: add "
            "`optional = true`, or take its ## lines away\n"
            "warning: 1 line looks like documentation, but the macro reads it "
            "as a plain comment: put a blank after its `##` or `#!`\n");
  // Colours on standard output: the place bold, the lead yellow.
  const Output c = lint({p}, VH_LINT_TEXT, VH_COLOR_OUT | VH_COLOR_ERR);
  // Only the first finding is compared. The colour covers the place with its colon and the lead
  // word, not the feature's name.
  EXPECT_EQ(c.out.substr(0, c.out.find('\n')),
            "\x1b[1mcrate/Cargo.toml:6:\x1b[0m \x1b[1;33mundocumented\x1b[0m "
            "feature `extra` (package `fixture`)");
  // The text up to the first colon is enough to see the coloured lead; the escape codes themselves
  // contain no colon.
  EXPECT_EQ(c.err.substr(0, c.err.find(':')), "\x1b[1;31merror\x1b[0m");
}

// Which findings count, the status, the summaries and the status line.
TEST(VhLint, AllowDenyAndSummaries) {
  // `t` is documented both as a feature and as an optional dependency, and `default` has a comment
  // too. The cases below count two warnings and no error for it, so it passes with status 0 unless
  // VH_DENY_WARNINGS is set.
  const std::string twice =
      kPackage +
      "[features]\n## T\nt = [\"dep:t\"]\n## D\ndefault = []\n"
      "[dependencies]\n## T dep\nt = { version = \"1\", optional = true }\n";
  // Feature `f` enables both dependencies in the `dep:` form, for which cargo makes no feature of
  // the dependency's name. The comments above `a` and `b` thus describe features that nobody can
  // enable, and each counts as an error.
  const std::string hidden =
      kPackage +
      "[features]\n## F\nf = [\"dep:a\", \"dep:b\"]\n[dependencies]\n"
      "## A\na = { version = \"1\", optional = true }\n"
      "## B\nb = { version = \"1\", optional = true }\n";
  const std::string clean =
      "crate/Cargo.toml: every feature and optional "
      "dependency is documented\n";
  const struct {
    const char* what;
    std::string manifest;
    unsigned flags;
    std::vector<std::string> allow;
    int status;
    std::string err;
    // Follows the documentation and not the status: the line still appears when denied warnings or
    // near misses make the run fail, and it is missing when a feature is undocumented, a
    // documented dependency is hidden, or VH_QUIET is set.
    bool documented;  // the status line
  } cases[] = {
      {"nothing to report", kDocumented, 0, {}, 0, "", true},
      {"quiet leaves out the status line",
       kDocumented,
       VH_QUIET,
       {},
       0,
       "",
       false},
      {"allowed names are no findings",
       kPackage + "[features]\n## S\ns = []\nextra = []\nmore = []\n",
       0,
       {"extra", "more"},
       0,
       "",
       true},
      {"one undocumented",
       kPackage + "[features]\nextra = []\n",
       0,
       {},
       1,
       "error: 1 feature or optional dependency has no ## documentation: "
       "write a `## ...` line above each, or accept one with --allow NAME\n",
       false},
      {"warnings alone pass",
       twice,
       0,
       {},
       0,
       "warning: 2 warnings above; --deny warnings makes them fail the run\n",
       true},
      {"denied warnings fail",
       twice,
       VH_DENY_WARNINGS,
       {},
       1,
       "error: 2 warnings above, denied by --deny warnings\n",
       true},
      {"near misses denied are errors",
       kPackage + "[features]\n##text\nx = []\n",
       VH_DENY_WARNINGS,
       {"x"},
       1,
       "error: 1 line looks like documentation, but the macro reads it as a "
       "plain comment: put a blank after its `##` or `#!`\n",
       true},
      {"hidden dependencies, counted",
       hidden,
       0,
       {},
       1,
       "error: 2 documented dependencies have no feature: features enable "
       "them as `dep:NAME`, so cargo makes none; write `NAME` instead of "
       "`dep:NAME` in [features], or take the ## lines away\n",
       false},
  };
  for (const auto& c : cases) {
    const Output o = lint({Pkg{c.manifest}}, VH_LINT_TEXT, c.flags, c.allow);
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
    // The line is searched for because findings can be on the same stream. The output is added to
    // the failure's message, as a false result alone would not show what was printed.
    EXPECT_EQ(o.out.find(clean) != std::string::npos, c.documented)
        << c.what << "\n"
        << o.out;
  }
  // Several lines of near misses, counted together.
  const Output many = lint({Pkg{kPackage + "[features]\n##a\na = []\n#!b\n"}},
                           VH_LINT_TEXT, 0, {"a"});
  // The feature `a` has only a near miss above it and would be undocumented; allowing it leaves
  // the two marker lines as the sole findings, so the summary is the plural warning alone.
  EXPECT_EQ(
      many.err,
      "warning: 2 lines look like documentation, but the macro reads them "
      "as plain comments: put a blank after their `##` or `#!`\n");
}

// Manifest errors in each format; lint's message adds its hint.
TEST(VhLint, ManifestErrors) {
  Pkg header{kPackage + "## Flags\n[features]\n"};
  header.name = "cargo-name";
  // The message names `crate` while the directory set below is `u`. This tells two sources apart:
  // the text form prints the message untouched, and the `file` in JSON comes from the package's
  // path.
  Pkg unreadable;
  unreadable.readable = false;
  unreadable.unreadable = "can't read crate/Cargo.toml: Permission denied";
  unreadable.dir = "u";
  Pkg rejected{kDocumented};
  rejected.rejection = "duplicate key";
  rejected.rejection_line = 5;
  rejected.dir = "r";
  const std::string hint =
      "Not a feature: `[features]` (`##` lines document the feature or "
      "optional dependency below them; `#!` is the marker for free text)";
  // All three packages are reported in the order given. Standard output is empty: a manifest with
  // an error has neither findings nor a status line.
  const Output text = lint({header, unreadable, rejected}, VH_LINT_TEXT);
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err,
            "error: " + hint +
                "\n  --> crate/Cargo.toml:4\n   |\n 4 | [features]\n"
                "error: can't read crate/Cargo.toml: Permission denied\n"
                "error: cargo rejects this manifest, which is not valid TOML: "
                "duplicate key\n  --> r/Cargo.toml:5\n   |\n 5 | std = []\n");
  // In JSON the errors are findings in the one document, so standard error stays empty and the
  // status alone tells of the failure. A file that cannot be read has no line, hence the null. The
  // rejected package has a null name although its text says `fixture`.
  const Output j = lint({header, unreadable, rejected}, VH_LINT_JSON);
  EXPECT_EQ(j.status, 1);
  EXPECT_EQ(j.err, "");
  EXPECT_EQ(j.out,
            "{\n  \"findings\": [\n"
            "    {\n      \"file\": \"crate/Cargo.toml\",\n"
            "      \"line\": 4,\n      \"package\": \"cargo-name\",\n"
            "      \"kind\": \"manifest-error\",\n      \"level\": \"error\",\n"
            "      \"name\": null,\n      \"message\": \"" +
                hint +
                "\"\n    },\n"
                "    {\n      \"file\": \"u/Cargo.toml\",\n"
                "      \"line\": null,\n      \"package\": null,\n"
                "      \"kind\": \"manifest-error\",\n"
                "      \"level\": \"error\",\n      \"name\": null,\n"
                "      \"message\": \"can't read crate/Cargo.toml: Permission "
                "denied\"\n    },\n"
                "    {\n      \"file\": \"r/Cargo.toml\",\n"
                "      \"line\": 5,\n      \"package\": null,\n"
                "      \"kind\": \"manifest-error\",\n"
                "      \"level\": \"error\",\n      \"name\": null,\n"
                "      \"message\": \"cargo rejects this manifest, which is "
                "not valid TOML: duplicate key\"\n    }\n  ]\n}\n");
  // In GitHub's form the package's name follows the message in parentheses. The colon in the title
  // is escaped as %3A, since colons end the properties, while the one in the message stays.
  const Output g = lint({header}, VH_LINT_GITHUB);
  EXPECT_EQ(g.out,
            "::error file=crate/Cargo.toml,line=4,title=varnhold%3A manifest "
            "error::" +
                hint + " (package `cargo-name`)\n");
}

TEST(VhLint, JsonAndGithub) {
  Pkg p{kPackage + "[features]\n## S\ns = []\nx = []\n##bad, 100%\ny = []\n"};
  p.dir = "a,b:c";
  // Colour is asked for and must not appear: escape codes would break the JSON. The directory's
  // comma and colon need no escape in this format.
  const Output j = lint({p}, VH_LINT_JSON, VH_COLOR_OUT, {"y"});
  EXPECT_EQ(j.status, 1);
  EXPECT_EQ(j.out,
            "{\n  \"findings\": [\n"
            "    {\n      \"file\": \"a,b:c/Cargo.toml\",\n"
            "      \"line\": 6,\n      \"package\": \"fixture\",\n"
            "      \"kind\": \"undocumented-feature\",\n"
            "      \"level\": \"error\",\n      \"name\": \"x\",\n"
            "      \"message\": \"undocumented feature `x`\"\n    },\n"
            "    {\n      \"file\": \"a,b:c/Cargo.toml\",\n"
            "      \"line\": 7,\n      \"package\": \"fixture\",\n"
            "      \"kind\": \"near-miss-marker\",\n"
            "      \"level\": \"warning\",\n      \"name\": null,\n"
            "      \"message\": \"near-miss marker: `##bad, 100%` is a plain "
            "comment to the macro; write `## bad, 100%` to document the "
            "entry below\"\n    }\n  ]\n}\n");
  EXPECT_EQ(j.err, "");
  // In the file's name the comma becomes %2C and the colon %3A, as it is a property. In the
  // message only the percent sign changes, to %25, and the comma of `##bad, 100%` stays. No
  // summary follows on standard error.
  const Output g = lint({p}, VH_LINT_GITHUB, 0, {"y"});
  EXPECT_EQ(g.out,
            "::error file=a%2Cb%3Ac/Cargo.toml,line=6,title=varnhold%3A "
            "undocumented feature::undocumented feature `x` (package "
            "`fixture`)\n"
            "::warning file=a%2Cb%3Ac/Cargo.toml,line=7,title=varnhold%3A "
            "near-miss marker::near-miss marker: `##bad, 100%25` is a plain "
            "comment to the macro; write `## bad, 100%25` to document the "
            "entry below (package `fixture`)\n");
  EXPECT_EQ(g.err, "");
  // A run with no findings still gives a complete document with an empty list, so a reader can
  // parse the output without looking at the status first.
  EXPECT_EQ(lint({Pkg{kDocumented}}, VH_LINT_JSON).out,
            "{\n  \"findings\": []\n}\n");
}

// One input goes through both modes. `%`, CR and LF become %25, %0D and %0A in either, since a
// workflow command is one line; `:` and `,` change only with the last argument true, for a
// property, where they separate parts.
TEST(GithubEscape, MessageAndProperty) {
  varnhold::String message, property;
  varnhold::append_github_escaped(message, "5%\rx\ny: a,b", false);
  varnhold::append_github_escaped(property, "5%\rx\ny: a,b", true);
  EXPECT_EQ(S(message), "5%25%0Dx%0Ay: a,b");
  EXPECT_EQ(S(property), "5%25%0Dx%0Ay%3A a%2Cb");
}

// ------------------------------------------- one manifest in each output

// A small manifest, member by member: the list that print gives, the
// entries of the JSON document and lint's findings.
TEST(Outputs, OneManifestInEach) {
  const Pkg p{
      "[package]\nname = \"p\"\nreadme = 'R.md'\n[features]\n"
      "default = [\"a\"]\n#! Top\n## A\na = [\"b\", \"dep:d\"]\nb = []\n"
      "[dependencies]\n## D\nd = { version = \"1\", optional = true }\n"
      "#! End\n"};
  // `b` is left out for want of a comment. `d` has no note about the default, as
  // VH_IMPLIED_DEFAULTS is not set, whereas the JSON below gives `default_via` "a" for it all the
  // same.
  EXPECT_EQ(print({p}).out,
            " Top\n* **`a`** *(enabled by default)* \xE2\x80\x94  A\n"
            "* **`d`** \xE2\x80\x94  D\n\n End\n");
  // `enables` repeats the entries as they are written, with the `dep:` prefix. The kind tells the
  // feature `a` from the dependency `d`, which stand in one list in the order of the manifest.
  EXPECT_EQ(json({p}).out,
            "{\n  \"packages\": [\n    {\n      \"name\": \"p\",\n"
            "      \"manifest_path\": \"/w/crate/Cargo.toml\",\n"
            "      \"features\": [\n"
            "        {\n          \"name\": \"a\",\n"
            "          \"kind\": \"feature\",\n          \"default\": true,\n"
            "          \"default_via\": null,\n          \"doc\": \"A\",\n"
            "          \"top_doc\": \"Top\",\n          \"enables\": [\n"
            "            \"b\",\n            \"dep:d\"\n          ],\n"
            "          \"line\": 8\n        },\n"
            "        {\n          \"name\": \"d\",\n"
            "          \"kind\": \"dependency\",\n"
            "          \"default\": false,\n"
            "          \"default_via\": \"a\",\n          \"doc\": \"D\",\n"
            "          \"top_doc\": \"\",\n          \"enables\": [],\n"
            "          \"line\": 12\n        }\n      ],\n"
            "      \"end_doc\": \"End\",\n"
            "      \"options\": {\n"
            "        \"feature_label\": \"**`{feature}`**\",\n"
            "        \"enables\": false,\n"
            "        \"implied_defaults\": false\n"
            "      }\n"
            "    }\n  ]\n}\n");
  // The message names the feature and the entry that hide the dependency, `a` and `dep:d`. print
  // and JSON list `d` without complaint; only lint reports that cargo has no such feature.
  const std::string hidden =
      "no feature: dependency `d` is documented as a feature, but cargo has "
      "no feature `d`, as feature `a` enables it as `dep:d`";
  EXPECT_EQ(lint({p}, VH_LINT_JSON).out,
            "{\n  \"findings\": [\n"
            "    {\n      \"file\": \"crate/Cargo.toml\",\n"
            "      \"line\": 9,\n      \"package\": \"p\",\n"
            "      \"kind\": \"undocumented-feature\",\n"
            "      \"level\": \"error\",\n      \"name\": \"b\",\n"
            "      \"message\": \"undocumented feature `b`\"\n    },\n"
            "    {\n      \"file\": \"crate/Cargo.toml\",\n"
            "      \"line\": 12,\n      \"package\": \"p\",\n"
            "      \"kind\": \"hidden-dependency\",\n"
            "      \"level\": \"error\",\n      \"name\": \"d\",\n"
            "      \"message\": \"" +
                hidden + "\"\n    }\n  ]\n}\n");
  // The leads that the text form colours, and the titles of GitHub's.
  const Output text = lint({p}, VH_LINT_TEXT, VH_COLOR_OUT);
  // These checks look for a part of the output only, as the complete lines are compared in the
  // tests of lint above.
  EXPECT_NE(text.out.find("\x1b[1;33mundocumented\x1b[0m feature `b`"),
            std::string::npos);
  EXPECT_NE(text.out.find("\x1b[1;33mno feature\x1b[0m: dependency `d`"),
            std::string::npos);
  const Output github = lint({p}, VH_LINT_GITHUB);
  EXPECT_NE(github.out.find("title=varnhold%3A undocumented feature::"),
            std::string::npos);
  EXPECT_NE(github.out.find(
                "title=varnhold%3A documented dependency without a feature::"),
            std::string::npos);
}

// An error of the scan, or of the end of the text: the message and its
// line, with the line under it; lint's message adds its hint.
TEST(Outputs, ManifestErrorsAndTheirLines) {
  EXPECT_EQ(print({Pkg{"[package]\nname = \"p\"\n## doc\nreadme = false\n"
                       "version = \"1\"\n"}})
                .err,
            "error: Comment cannot be associated with a feature: \"doc\"\n"
            "  --> crate/Cargo.toml:4\n   |\n 4 | readme = false\n");
  const Output left =
      print({Pkg{"[workspace]\ndefault-members = []\n"
                 "[features]\n## a\na = []\nb = []\n"
                 "## left\n"}});
  EXPECT_EQ(left.status, 1);
  EXPECT_EQ(left.out, "");
  EXPECT_EQ(left.err,
            "error: Found comment not associated with a feature\n"
            "  --> crate/Cargo.toml:7\n   |\n 7 | ## left\n");
  // The line under the error is the file's, without its CR LF.
  EXPECT_EQ(print({Pkg{"## a\r\nx = 1\r\n"}}).err,
            "error: Comment cannot be associated with a feature: \"a\"\n"
            "  --> crate/Cargo.toml:2\n   |\n 2 | x = 1\n");
  // The same manifest goes to lint here and to print below. The place and excerpt agree; only lint
  // adds the explanation of the markers in parentheses.
  const Output header = lint({Pkg{"## Flags\n[features]\n"}}, VH_LINT_TEXT);
  EXPECT_EQ(header.err,
            "error: Not a feature: `[features]` (`##` lines document the "
            "feature or optional dependency below them; `#!` is the marker "
            "for free text)\n  --> crate/Cargo.toml:2\n   |\n 2 | "
            "[features]\n");
  EXPECT_EQ(print({Pkg{"## Flags\n[features]\n"}}).err,
            "error: Not a feature: `[features]`\n"
            "  --> crate/Cargo.toml:2\n   |\n 2 | [features]\n");
}

// The line under the error, cut to what a terminal shows: a line of up to
// 72 characters whole, a longer one as its first 72 and an ellipsis, never
// cut inside a UTF-8 character. The message itself is the macro's, whole.
TEST(Outputs, ExcerptCutToTheTerminal) {
  // The first string becomes 80 characters of two bytes, 160 bytes in all, and the second four
  // characters of four bytes, 16 bytes. A limit counted in bytes would cut both at the wrong
  // place.
  std::string e_acute, smiles;
  for (int i = 0; i < 80; ++i) e_acute += "\xC3\xA9";
  for (int i = 0; i < 4; ++i) smiles += "\xF0\x9F\x98\x80";
  const std::string ellipsis = "\xE2\x80\xA6";
  // The `[` that the loop puts before each line counts too, so 71 letters make 72 characters. With
  // 69 letters, `[` makes 70 and two four-byte characters fill the limit, which is why 8 bytes of
  // them are kept. In the row with the line's own ellipsis the line has exactly 72 characters and
  // gets no second one.
  const struct {
    const char* what;
    std::string line, excerpt;  // the line after its "[", and the excerpt's
  } cases[] = {
      {"72 characters: whole", std::string(71, 'a'),
       "[" + std::string(71, 'a')},
      {"73 characters: cut", std::string(72, 'a'),
       "[" + std::string(71, 'a') + ellipsis},
      {"10 MB", std::string(10 << 20, 'a'),
       "[" + std::string(71, 'a') + ellipsis},
      {"72 characters of two bytes: whole", e_acute.substr(0, 142),
       "[" + e_acute.substr(0, 142)},
      {"two-byte characters, cut", e_acute,
       "[" + e_acute.substr(0, 142) + ellipsis},
      {"the cut after a four-byte character", std::string(69, 'a') + smiles,
       "[" + std::string(69, 'a') + smiles.substr(0, 8) + ellipsis},
      {"a line ending in an ellipsis of its own",
       std::string(70, 'a') + ellipsis, "[" + std::string(70, 'a') + ellipsis},
      {"a CR before the line feed is no character", std::string(71, 'a') + "\r",
       "[" + std::string(71, 'a')},
      {"bytes that are not UTF-8 count one each", std::string(100, '\x80'),
       "[" + std::string(71, '\x80') + ellipsis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Output o = print({Pkg{"## doc\n[" + c.line + "\n"}});
    EXPECT_EQ(o.status, 1);
    const std::string gutter = "\n 2 | ";
    // The search runs from the end, since the message before the excerpt quotes the line as well.
    // The assertion after it must hold before the position is used: npos plus a length would wrap
    // around to a small, wrong offset.
    const std::size_t at = o.err.rfind(gutter);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(o.err.substr(at + gutter.size()), c.excerpt + "\n");
  }
  // The message keeps the whole line.
  const std::string line = "[" + std::string(1000, 'h') + "]";
  // rfind with position 0 can match only at the start, so this is a test for a prefix: the message
  // with the 1000 letters uncut. The excerpt after it is not looked at.
  EXPECT_EQ(print({Pkg{"## doc\n" + line + "\n"}})
                .err.rfind("error: Not a feature: `" + line + "`\n", 0),
            0u);
}

// The same choice of text as the expansion's, and the list with the label
// and the flags given.
TEST(Outputs, ChoiceLabelAndFlags) {
  // The feature has no comment in the Cargo.toml and the Cargo.toml.orig has one, so the second is
  // chosen, as its path in the document shows.
  Pkg stripped{"[features]\nb = []\n"};
  stripped.orig = "[features]\n## O\no = []\n";
  stripped.has_orig = true;
  EXPECT_NE(json({stripped})
                .out.find("\"manifest_path\": \"/w/crate/Cargo.toml.orig\""),
            std::string::npos);
  // Here `default` is a string where an array belongs. The core then goes back to the Cargo.toml,
  // and the fault in the .orig text is not reported as an error.
  stripped.orig = "[features]\ndefault = \"std\"\n";
  EXPECT_NE(
      json({stripped}).out.find("\"manifest_path\": \"/w/crate/Cargo.toml\""),
      std::string::npos);
  EXPECT_EQ(print({stripped}).out, "*No documented features in Cargo.toml*");
  const Pkg manifest{
      "[features]\ndefault = [\"a\"]\na = [\"b\"]\n## B\nb = []\n"};
  EXPECT_EQ(
      print({manifest}, VH_ENABLES | VH_IMPLIED_DEFAULTS, "<{feature}>").out,
      "* <b> *(enabled by default via `a`)* \xE2\x80\x94  B\n");
}

// Texts are read by their lengths; in JSON, a NUL byte and a byte that is
// not UTF-8 come out escaped and replaced.
TEST(Outputs, TextsReadByLength) {
  // The explicit length keeps the NUL byte, at which a conversion from a C string would stop; the
  // 1 taken off is the literal's own terminator. The last 7 bytes, a line feed and `z = []`, are
  // then cut from the view by lowering its length, so the manifest ends after `n = []` with no
  // line feed.
  static const char kWhole[] = "[features]\n## a\0\xFF\nn = []\nz = []";
  const std::string whole(kWhole, sizeof kWhole - 1);
  Pkg p{whole};
  std::list<std::string> keep;
  vh_package package = raw(p, keep);
  package.cargo_toml.len -= 7;
  // Calls the core directly, as `run` would build the view from the whole string again. The
  // request is null here, which vh_print_json accepts in place of a label and flags.
  const Output o = taken(vh_print_json(&package, 1, nullptr));
  EXPECT_NE(o.out.find("\"doc\": \"a\\u0000\xEF\xBF\xBD\""), std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.find("\"z\""), std::string::npos) << o.out;
  // An empty manifest is a text without features and not an error, both for print and for JSON.
  EXPECT_EQ(print({Pkg{""}}).out, "*No documented features in Cargo.toml*");
  EXPECT_NE(json({Pkg{""}}).out.find("\"features\": [],"), std::string::npos);
}

// ------------------------------------------------------------------ sync

const std::string kReadme =
    "# fixture\n\n<!-- varnhold:begin -->\nold\n<!-- varnhold:end -->\n";
// Equals kReadme with the line `old` replaced by the list. The marker lines and the text before
// them stay, and no line feed is added before the end marker, as the list brings its own.
const std::string kSynced =
    "# fixture\n\n<!-- varnhold:begin -->\n" + kStd + "<!-- varnhold:end -->\n";

// `file` is empty when the core returned no text to write, so a test cannot tell that case from an
// empty file.
struct Synced {
  Output printed;
  std::string file;
};

// The target's fields; no `text` for none.
struct File {
  // False passes no text, as for a package without the file, which is not the same as a file that
  // is empty.
  bool has_text = false;
  std::string text;
  const char* unreadable = nullptr;
  std::string shown = "README.md";
  int syntax = VH_MARKDOWN;
  size_t len = static_cast<size_t>(-1);  // of `text`: all of it
};

// The default flag stands for a run on a single package, where a missing section is an error.
// Passing 0 stands for one package among several, where it may be passed over.
Synced sync(const Pkg& p, const File& f, unsigned flags = VH_ALONE,
            const char* label = nullptr) {
  std::list<std::string> keep;
  const vh_package package = raw(p, keep);
  // Appears in the messages that tell the user what to run again, so the expected texts below
  // repeat it.
  const std::string rerun = "cargo varnhold sync";
  const std::string label_text = label ? label : "";
  // The length is cut to the text's own size, so the default, the largest size_t, means all of it,
  // and a smaller `len` lets a test end the view early. The views point into `f` and the strings
  // above, which must live until vh_sync returns.
  const vh_target target{
      f.has_text ? vh_text{f.text.data(), std::min(f.len, f.text.size())}
                 : kNone,
      f.unreadable ? vh_text{f.unreadable, std::strlen(f.unreadable)} : kNone,
      t(f.shown), t(rerun), f.syntax};
  const vh_request request{label ? t(label_text) : kNone, flags, nullptr, 0};
  const vh_synced s = vh_sync(&package, &target, &request);
  // Two results are owned here: `taken` copies and frees the printed texts, and the file's text is
  // copied by its length and freed separately below. The pointer is checked because some outcomes
  // return no file.
  Synced answer{taken(s.printed),
                std::string(s.file ? s.file : "", s.file ? s.file_len : 0)};
  vh_free(s.file);
  return answer;
}

// Gives a file that was read, with the Markdown syntax and the name README.md unless the test
// changes them.
File readme(const std::string& text) {
  File f;
  f.has_text = true;
  f.text = text;
  return f;
}

// Each outcome with what it prints, and the file it writes.
TEST(VhSync, Outcomes) {
  const Pkg p{kDocumented};
  const Synced written = sync(p, readme(kReadme));
  EXPECT_EQ(written.printed.status, VH_OK);
  EXPECT_EQ(written.file, kSynced);
  EXPECT_EQ(written.printed.out,
            "README.md: feature list updated from crate/Cargo.toml\n");
  EXPECT_EQ(written.printed.err, "");
  // With VH_CHECK the new text is returned just as without it, so having a text does not mean that
  // it is to be written; VH_STALE is what tells the two apart. The message is an error, on the
  // other stream than the status line.
  const Synced stale = sync(p, readme(kReadme), VH_ALONE | VH_CHECK);
  EXPECT_EQ(stale.printed.status, VH_STALE);
  EXPECT_EQ(stale.file, kSynced);
  EXPECT_EQ(stale.printed.out, "");
  EXPECT_EQ(stale.printed.err,
            "error: README.md: the feature list is out of date; run `cargo "
            "varnhold sync` without --check to update it\n");
  // Syncing a file that is already synced must change nothing. Both modes agree on that: the same
  // status, no text to write and the same line on standard output.
  for (unsigned check : {0u, VH_CHECK}) {
    const Synced current = sync(p, readme(kSynced), VH_ALONE | check);
    EXPECT_EQ(current.printed.status, VH_CURRENT);
    EXPECT_EQ(current.file, "");
    EXPECT_EQ(current.printed.out,
              "README.md: the feature list is up to date\n");
    EXPECT_EQ(current.printed.err, "");
  }
  // --quiet leaves out the status lines, not the errors.
  EXPECT_EQ(sync(p, readme(kSynced), VH_ALONE | VH_QUIET).printed.out, "");
  // The status line about an update goes as well; the check below still reports the stale file, as
  // --quiet must not hide why a run fails.
  EXPECT_EQ(sync(p, readme(kReadme), VH_ALONE | VH_QUIET).printed.out, "");
  EXPECT_NE(
      sync(p, readme(kReadme), VH_ALONE | VH_QUIET | VH_CHECK).printed.err, "");
  // The list of the Cargo.toml.orig that the core chooses, and its name.
  Pkg published{kPackage};
  // The Cargo.toml here has no [features] at all, so the list in the file can only come from this
  // text, and the message names the .orig file as its source.
  published.orig = kDocumented;
  published.has_orig = true;
  EXPECT_EQ(sync(published, readme(kReadme)).printed.out,
            "README.md: feature list updated from crate/Cargo.toml.orig\n");
  // The label and flags of the list.
  EXPECT_EQ(sync(p, readme(kReadme), VH_ALONE, "[{feature}]").file,
            "# fixture\n\n<!-- varnhold:begin -->\n* [std] \xE2\x80\x94  Std\n"
            "<!-- varnhold:end -->\n");
  // A Rust file's section is in its doc comment.
  File rust =
      readme("//! <!-- varnhold:begin -->\n//! <!-- varnhold:end -->\n");
  // Under this syntax the markers are looked for inside doc comments, and the lines of the list
  // get the `//! ` of the section before them, so the result is still a comment.
  rust.syntax = VH_RUST;
  rust.shown = "src/lib.rs";
  EXPECT_EQ(sync(p, rust).file, "//! <!-- varnhold:begin -->\n//! " + kStd +
                                    "//! <!-- varnhold:end -->\n");
}

// What stops a sync, alone and among several packages: a package passed
// over prints nothing.
TEST(VhSync, ErrorsAndPackagesPassedOver) {
  const Pkg p{kDocumented};
  const std::string no_section = "# fixture\n";
  // Has a message and no text. The message is passed on as it is, and unlike a missing file this
  // is an error also among several packages.
  File unreadable;
  unreadable.unreadable = "can't read README.md: Permission denied";
  const struct {
    const char* what;
    File file;
    std::string alone;  // the error when alone; empty among several, too
    bool passed_over;   // among several
  } cases[] = {
      {"no README", File{},
       "error: crate/Cargo.toml: the package has no README; name the file to "
       "update, e.g. `cargo varnhold sync README.md`\n",
       true},
      {"a README that cannot be read", unreadable,
       "error: can't read README.md: Permission denied\n", false},
      {"no section", readme(no_section),
       "error: README.md has no varnhold section. Put these two lines where "
       "the feature list belongs, each on a line of its own:\n\n"
       "    <!-- varnhold:begin -->\n    <!-- varnhold:end -->\n\n"
       "then run `cargo varnhold sync` again.\n",
       true},
      {"a broken section", readme("<!-- varnhold:begin -->\n"),
       "error: README.md:1: `<!-- varnhold:begin -->` has no `<!-- "
       "varnhold:end -->` line after it\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Run alone, all four rows fail and name what is wrong, with nothing on standard output and no
    // text to write.
    const Synced alone = sync(p, c.file);
    EXPECT_EQ(alone.printed.status, VH_ERROR);
    EXPECT_EQ(alone.printed.out, "");
    EXPECT_EQ(alone.printed.err, c.alone);
    EXPECT_EQ(alone.file, "");
    // Among several packages, a missing file or a file without a section only means that this
    // package takes no part. A section that is begun and not ended, or a file that cannot be read,
    // stays an error with the same message.
    const Synced among = sync(p, c.file, 0);
    EXPECT_EQ(among.printed.status, c.passed_over ? VH_NO_SECTION : VH_ERROR);
    EXPECT_EQ(among.printed.err, c.passed_over ? "" : c.alone);
  }
  // A manifest error is told as print tells it, with or without a file.
  const Pkg bad{kPackage + "## left\n"};
  // The manifest is judged before the file: even with no file, where the package would be passed
  // over, the status is VH_ERROR.
  for (const File& f : {File{}, readme(kReadme)}) {
    const Synced s = sync(bad, f, 0);
    EXPECT_EQ(s.printed.status, VH_ERROR);
    EXPECT_EQ(s.printed.err, print({bad}).err);
  }
  // Colours on standard error.
  EXPECT_EQ(sync(p, File{}, VH_ALONE | VH_COLOR_ERR)
                .printed.err.rfind(
                    "\x1b[1;31merror\x1b[0m: crate/Cargo.toml: the package", 0),
            0u);
}

// A `##` or `#!` line whose line of the list would read as a marker line
// is named at its manifest line, and nothing is written, whatever the file
// holds; a package passed over stays passed over.
TEST(VhSync, AMarkerInTheListIsNamedAtItsLine) {
  const struct {
    const char* comment;  // after [features] on line 4, before `a = []`
    std::size_t line;
  } comments[] = {
      {"#! Intro\n#! <!-- varnhold:end -->\n## A\n", 5},
      {"## A\n## <!-- varnhold:begin -->\n", 5},
      {"## A\n##  <!-- varnhold:end -->  \n", 5},
      {"#!  <!-- varnhold:begin -->\t\n## A\n", 4},
  };
  File markdown = readme(kReadme),
       rust = readme(
           "//! <!-- varnhold:begin -->\n"
           "//! <!-- varnhold:end -->\nfn f() {}\n");
  rust.syntax = VH_RUST;
  rust.shown = "src/lib.rs";
  // The same Rust file with no blank between `//!` and the marker; the next one has an indented
  // `///` instead. The conflict has to be found whatever prefix the section's lines carry.
  File bare = rust;
  bare.text = "//!<!-- varnhold:begin -->\n//!<!-- varnhold:end -->\n";
  File doc = rust;
  doc.text = "    /// <!-- varnhold:begin -->\n    /// <!-- varnhold:end -->\n";
  for (const auto& c : comments) {
    const std::string manifest =
        kPackage + "[features]\n" + c.comment + "a = []\n";
    std::string given;  // the manifest line, as written
    std::size_t at = 0;
    for (std::size_t n = 1; n < c.line; ++n) at = manifest.find('\n', at) + 1;
    given = manifest.substr(at, manifest.find('\n', at) - at);
    // The message quotes the line without its trailing blanks and tabs but keeps those inside: `##
    // <!-- varnhold:end -->` still has both blanks after the hashes.
    given = given.substr(0, given.find_last_not_of(" \t") + 1);
    for (const File& f : {markdown, rust, bare, doc}) {
      // The parentheses make a std::string first; `c.comment` and the literal are both char
      // pointers and could not be added.
      SCOPED_TRACE(c.comment + (" in " + f.text));
      for (unsigned check : {0u, VH_CHECK}) {
        // The outcome is the same with and without VH_CHECK, as the list could not be written in
        // either mode: an error, and no text returned.
        const Synced s = sync(Pkg{manifest}, f, VH_ALONE | check);
        EXPECT_EQ(s.printed.status, VH_ERROR);
        EXPECT_EQ(s.file, "");
        EXPECT_EQ(s.printed.out, "");
        EXPECT_EQ(s.printed.err,
                  "error: crate/Cargo.toml:" + std::to_string(c.line) +
                      ": marker in the list: `" + given +
                      "` gives a line of the list that sync would take for "
                      "one of its marker lines, so sync cannot write the "
                      "list; put the marker in backticks; " +
                      f.shown + " is left as it is\n");
      }
    }
    // Named also where the file has no section; passed over among several.
    EXPECT_EQ(sync(Pkg{manifest}, readme("# x\n"))
                  .printed.err.rfind(
                      "error: crate/Cargo.toml:" + std::to_string(c.line) +
                          ": marker in the list",
                      0),
              0u);
    // A missing section goes first among several packages, so the marker is not reported. This
    // differs from an error in the manifest, which is reported there too.
    EXPECT_EQ(sync(Pkg{manifest}, readme("# x\n"), 0).printed.status,
              VH_NO_SECTION);
  }
}

// The file's text is read by its length, NUL bytes included; an unknown
// syntax is an error.
TEST(VhSync, ReadsByLengthAndChecksTheSyntax) {
  // An extra end marker lies after the part that counts. The length set below stops at the end of
  // kReadme, so the result has to be kSynced with nothing of the last line in it.
  const std::string file = kReadme + "<!-- varnhold:end -->\n";
  File f = readme(file);
  f.len = kReadme.size();
  EXPECT_EQ(sync(Pkg{kDocumented}, f).file, kSynced);
  // The length is spelled out because of the NUL: 24 bytes for the begin line, 2 for the NUL and
  // its line feed, 22 for the end line, 48 together. It must be changed with the text. The NUL
  // lies inside the section, so the sync replaces it.
  const std::string nul("<!-- varnhold:begin -->\n\0\n<!-- varnhold:end -->\n",
                        48);
  const File with_nul = readme(nul);
  EXPECT_EQ(sync(Pkg{kDocumented}, with_nul).file,
            "<!-- varnhold:begin -->\n" + kStd + "<!-- varnhold:end -->\n");
  // These are the values just outside the valid 0 and 1. An unknown syntax is refused with a
  // message instead of being read as one of the two.
  for (int syntax : {-1, 2}) {
    File odd = readme(kReadme);
    odd.syntax = syntax;
    const Synced s = sync(Pkg{kDocumented}, odd);
    EXPECT_EQ(s.printed.status, VH_ERROR);
    EXPECT_EQ(s.printed.err,
              "error: vh_sync: the syntax is neither VH_MARKDOWN (0) nor "
              "VH_RUST (1)\n");
  }
}

// One file's tally: a null name for the READMEs.
vh_sync_file tally(const char* file, size_t synced, size_t failed = 0,
                   int syntax = VH_MARKDOWN) {
  // The view points at the caller's characters; the tests pass string literals, which live long
  // enough. `synced` counts the packages for which the file had its section, `failed` those that
  // ended in an error.
  const vh_text name = file ? vh_text{file, std::strlen(file)} : kNone;
  return vh_sync_file{name, synced, failed, syntax};
}

Output summary(size_t packages, const std::vector<vh_sync_file>& tallies,
               const std::vector<std::string>& stale, int status,
               unsigned flags = 0) {
  // Points into `stale`, which outlives the call below. `status` is what the run has come to so
  // far, and the answer's status may be worse, as a missing section is found only here.
  std::vector<vh_text> files;
  for (const std::string& s : stale) files.push_back(t(s));
  const vh_request request{kNone, flags, nullptr, 0};
  return taken(vh_sync_summary(packages, tallies.data(), tallies.size(),
                               files.data(), files.size(), status, &request));
}

TEST(VhSyncSummary, StaleFilesAndNoSection) {
  // The status goes in as 0 and comes out as 1: a run over several packages in which no README had
  // a section has done nothing, and that counts as a failure.
  const Output none = summary(3, {tally(nullptr, 0)}, {}, 0);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "error: none of the 3 packages has a README with a varnhold "
            "section; put these two lines where a README's feature list "
            "belongs:\n\n    <!-- varnhold:begin -->\n"
            "    <!-- varnhold:end -->\n");
  // Not after an error of its own, nor for a lone package.
  EXPECT_EQ(summary(3, {tally(nullptr, 0, 1)}, {}, 1).err, "");
  // The status passed in is kept even though nothing is added to the messages.
  EXPECT_EQ(summary(3, {tally(nullptr, 0, 1)}, {}, 1).status, 1);
  // One package without a section has been told so by vh_sync itself, under VH_ALONE, so the
  // summary does not repeat it.
  EXPECT_EQ(summary(1, {tally(nullptr, 0)}, {}, 0).err, "");
  // Two packages synced and no stale file leave the status as it was given.
  EXPECT_EQ(summary(2, {tally(nullptr, 2)}, {}, 0).status, 0);
  const Output stale =
      summary(3, {tally(nullptr, 3)}, {"a/README.md", "b/README.md"}, 1);
  EXPECT_EQ(stale.status, 1);
  EXPECT_EQ(stale.err,
            "error: 2 files are out of date: a/README.md, b/README.md\n");
  // One stale file gets no summary, as its own error has already named it; the list of names
  // starts at two.
  EXPECT_EQ(summary(3, {tally(nullptr, 3)}, {"a/README.md"}, 1).err, "");
  EXPECT_EQ(summary(3, {tally(nullptr, 0)}, {}, 0, VH_COLOR_ERR)
                .err.rfind("\x1b[1;31merror\x1b[0m: none of the 3", 0),
            0u);
}

// Of several files, each that no package had is named, in its syntax; one
// that some package had, or that failed, is not.
TEST(VhSyncSummary, EachFileThatNoPackageHas) {
  // Four files for the four outcomes: the first and the last have neither a success nor a failure
  // and are reported, in the order given. The Rust file's marker lines are shown with `//! `
  // before them, ready to be pasted into a doc comment.
  const Output o =
      summary(2,
              {tally("FEATURES.md", 0), tally("DONE.md", 1),
               tally("BAD.md", 0, 1), tally("src/lib.rs", 0, 0, VH_RUST)},
              {}, 0);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "error: none of the 2 packages has a FEATURES.md with a varnhold "
            "section; put these two lines where its feature list belongs:\n\n"
            "    <!-- varnhold:begin -->\n    <!-- varnhold:end -->\n"
            "error: none of the 2 packages has a src/lib.rs with a varnhold "
            "section; put these two lines in its doc comment where the "
            "feature list belongs:\n\n"
            "    //! <!-- varnhold:begin -->\n    //! <!-- varnhold:end -->\n");
  // A file counts as accounted for when some package synced it or failed on it, so neither of
  // these is named although the run has failed.
  EXPECT_EQ(summary(2, {tally("DONE.md", 2), tally("BAD.md", 0, 2)}, {}, 1).err,
            "");
}

TEST(VhMarkerLines, AfterTheIndent) {
  // The length is passed with the indent, which is 4 bytes with its blank, and the indent is put
  // before both lines. The text that comes back belongs to the caller and goes to vh_free.
  const vh_result r = vh_marker_lines("//! ", 4);
  EXPECT_EQ(r.status, VH_OK);
  EXPECT_EQ(std::string(r.text, r.len),
            "//! <!-- varnhold:begin -->\n//! <!-- varnhold:end -->\n");
  vh_free(r.text);
  // A null indent of length 0 is allowed and gives the two lines bare, as a Markdown file needs
  // them.
  const vh_result bare = vh_marker_lines(nullptr, 0);
  EXPECT_EQ(std::string(bare.text, bare.len),
            "<!-- varnhold:begin -->\n<!-- varnhold:end -->\n");
  vh_free(bare.text);
}

}  // namespace

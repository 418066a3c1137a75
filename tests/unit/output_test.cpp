// Unit tests of the command's outputs (command.h): the printed lists, the
// JSON document and the lint report, with their messages, on both streams.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "lint.h"
#include "texts.h"

namespace {

using testing_texts::S;

vh_text t(const std::string& s) { return vh_text{s.data(), s.size()}; }
constexpr vh_text kNone{nullptr, 0};

// A package as the command passes it: its texts are kept here.
struct Pkg {
  explicit Pkg(std::string manifest = "") : cargo_toml(std::move(manifest)) {}
  std::string cargo_toml, orig, name, rejection, orig_rejection, unreadable;
  bool has_orig = false, readable = true;
  size_t rejection_line = 0, orig_rejection_line = 0;
  std::string dir = "crate";

  std::string shown() const { return dir + "/Cargo.toml"; }
  std::string orig_shown() const { return dir + "/Cargo.toml.orig"; }
  std::string path() const { return "/w/" + shown(); }
  std::string orig_path() const { return "/w/" + orig_shown(); }
};

struct Output {
  int status;
  std::string out, err;
};

// Calls `call` on the packages and takes the answer's texts.
template <typename Call>
Output run(const std::vector<Pkg>& pkgs, unsigned flags, Call call,
           std::vector<std::string> allow = {}, const char* label = nullptr) {
  std::vector<std::string> keep;  // the paths, which must outlive the call
  keep.reserve(pkgs.size() * 4);
  std::vector<vh_package> packages;
  for (const Pkg& p : pkgs) {
    keep.push_back(p.shown());
    const std::string& shown = keep.back();
    keep.push_back(p.orig_shown());
    const std::string& orig_shown = keep.back();
    keep.push_back(p.path());
    const std::string& path = keep.back();
    keep.push_back(p.orig_path());
    const std::string& orig_path = keep.back();
    packages.push_back(
        vh_package{p.readable ? t(p.cargo_toml) : kNone,
                   p.readable ? kNone : t(p.unreadable),
                   p.has_orig ? t(p.orig) : kNone, t(shown), t(orig_shown),
                   t(path), t(orig_path), p.name.empty() ? kNone : t(p.name),
                   p.rejection.empty() ? kNone : t(p.rejection),
                   p.orig_rejection.empty() ? kNone : t(p.orig_rejection),
                   p.rejection_line, p.orig_rejection_line});
  }
  std::vector<vh_text> allowed;
  for (const std::string& a : allow) allowed.push_back(t(a));
  const std::string label_text = label ? label : "";
  const vh_request request{label ? t(label_text) : kNone, flags, allowed.data(),
                           allowed.size()};
  const vh_output o = call(packages.data(), packages.size(), &request);
  Output answer{o.status, std::string(o.out, o.out_len),
                std::string(o.err, o.err_len)};
  vh_free(o.out);
  vh_free(o.err);
  return answer;
}

Output print(const std::vector<Pkg>& pkgs, unsigned flags = 0,
             const char* label = nullptr) {
  return run(pkgs, flags, vh_print, {}, label);
}

Output json(const std::vector<Pkg>& pkgs) {
  return run(pkgs, 0, vh_print_json);
}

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
const std::string kStd = "* **`std`** \xE2\x80\x94  Std\n";

TEST(VhPrint, Lists) {
  const Pkg one{kDocumented};
  Pkg beta{kPackage + "[features]\n## B\nb = []\n"}, nothing{kPackage};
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
  EXPECT_EQ(
      print({implied}, VH_IMPLIED_DEFAULTS | VH_ENABLES, "<{feature}>").out,
      "* <b> *(enabled by default via `a`)* \xE2\x80\x94  B\n");
}

TEST(VhPrint, ChoosesCargoTomlOrig) {
  Pkg published{kPackage + "[features]\nstd = []\n"};
  published.orig = kDocumented;
  published.has_orig = true;
  Pkg other = published;
  other.dir = "b";
  const Output o = print({published, other});
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "==> crate/Cargo.toml.orig <==");
}

// Every way a package has no list, with the message and the manifest's
// line under it; the others are printed all the same, and the status is 1.
TEST(VhPrint, Errors) {
  Pkg scan{kPackage + "## doc\nversion = \"1\"\n"};
  Pkg unreadable;
  unreadable.readable = false;
  unreadable.unreadable =
      "can't read crate/Cargo.toml: line 2 is not valid "
      "UTF-8";
  Pkg rejected{kDocumented + "std = []\n"};
  rejected.rejection = "duplicate key `std` in table `features`";
  rejected.rejection_line = 6;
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
  for (const auto& c : cases) {
    Pkg good{kDocumented};
    good.dir = "good";
    const Output o = print({c.package, good});
    EXPECT_EQ(o.status, 1) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
    EXPECT_EQ(o.out,
              "\n==> good/Cargo.toml <==\n* **`std`** \xE2\x80\x94  Std\n")
        << c.what;
  }
  // A scan error comes first: cargo's verdict is not needed then.
  Pkg both = scan;
  both.rejection = "any";
  both.rejection_line = 1;
  EXPECT_EQ(print({both}).err, cases[0].err);
}

TEST(VhPrint, Colours) {
  const Pkg scan{kPackage + "## doc\nversion = \"1\"\n"};
  const std::string err =
      "\x1b[1;31merror\x1b[0m: Comment cannot be associated with a feature: "
      "\"doc\"\n  \x1b[1;34m-->\x1b[0m crate/Cargo.toml:4\n"
      "\x1b[1;34m   |\x1b[0m\n\x1b[1;34m 4 |\x1b[0m version = \"1\"\n";
  EXPECT_EQ(print({scan}, VH_COLOR_ERR).err, err);
  EXPECT_EQ(print({scan}, VH_COLOR_OUT).err,
            "error: Comment cannot be associated with a feature: \"doc\"\n"
            "  --> crate/Cargo.toml:4\n   |\n 4 | version = \"1\"\n");
}

TEST(VhPrintJson, Document) {
  Pkg a{kPackage +
        "[features]\ndefault = [\"a\"]\n#! Top\n## A\na = [\"b\"]\n## B\n"
        "b = []\n#! End\n"};
  Pkg b{"[package]\n[features]\n## \"q\"\nq = []\n"};
  b.name = "cargo-name";
  b.dir = "b";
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
            "      \"end_doc\": \"End\"\n"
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
            "      \"end_doc\": \"\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(VhPrintJson, NamesAndPaths) {
  Pkg published{"[package]\n[features]\nstd = []\n"};
  published.orig = kDocumented;
  published.has_orig = true;
  const std::string out = json({published}).out;
  EXPECT_NE(out.find("\"name\": \"fixture\",\n      \"manifest_path\": "
                     "\"/w/crate/Cargo.toml.orig\""),
            std::string::npos)
      << out;
  EXPECT_NE(json({Pkg{"[features]\n"}}).out.find("\"name\": null,"),
            std::string::npos);
}

// One document for all or none: the errors, and nothing on standard output.
TEST(VhPrintJson, AnErrorGivesNoDocument) {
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
  EXPECT_EQ(c.out.substr(0, c.out.find('\n')),
            "\x1b[1mcrate/Cargo.toml:6:\x1b[0m \x1b[1;33mundocumented\x1b[0m "
            "feature `extra` (package `fixture`)");
  EXPECT_EQ(c.err.substr(0, c.err.find(':')), "\x1b[1;31merror\x1b[0m");
}

// Which findings count, the status, the summaries and the status line.
TEST(VhLint, AllowDenyAndSummaries) {
  const std::string twice =
      kPackage +
      "[features]\n## T\nt = [\"dep:t\"]\n## D\ndefault = []\n"
      "[dependencies]\n## T dep\nt = { version = \"1\", optional = true }\n";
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
    EXPECT_EQ(o.out.find(clean) != std::string::npos, c.documented)
        << c.what << "\n"
        << o.out;
  }
  // Several lines of near misses, counted together.
  const Output many = lint({Pkg{kPackage + "[features]\n##a\na = []\n#!b\n"}},
                           VH_LINT_TEXT, 0, {"a"});
  EXPECT_EQ(
      many.err,
      "warning: 2 lines look like documentation, but the macro reads them "
      "as plain comments: put a blank after their `##` or `#!`\n");
}

// Manifest errors in each format; lint's message adds its hint.
TEST(VhLint, ManifestErrors) {
  Pkg header{kPackage + "## Flags\n[features]\n"};
  header.name = "cargo-name";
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
  const Output text = lint({header, unreadable, rejected}, VH_LINT_TEXT);
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err,
            "error: " + hint +
                "\n  --> crate/Cargo.toml:4\n   |\n 4 | [features]\n"
                "error: can't read crate/Cargo.toml: Permission denied\n"
                "error: cargo rejects this manifest, which is not valid TOML: "
                "duplicate key\n  --> r/Cargo.toml:5\n   |\n 5 | std = []\n");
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
  const Output g = lint({header}, VH_LINT_GITHUB);
  EXPECT_EQ(g.out,
            "::error file=crate/Cargo.toml,line=4,title=varnhold%3A manifest "
            "error::" +
                hint + " (package `cargo-name`)\n");
}

TEST(VhLint, JsonAndGithub) {
  Pkg p{kPackage + "[features]\n## S\ns = []\nx = []\n##bad, 100%\ny = []\n"};
  p.dir = "a,b:c";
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
  EXPECT_EQ(lint({Pkg{kDocumented}}, VH_LINT_JSON).out,
            "{\n  \"findings\": []\n}\n");
}

TEST(GithubEscape, MessageAndProperty) {
  varnhold::String message, property;
  varnhold::append_github_escaped(message, "5%\rx\ny: a,b", false);
  varnhold::append_github_escaped(property, "5%\rx\ny: a,b", true);
  EXPECT_EQ(S(message), "5%25%0Dx%0Ay: a,b");
  EXPECT_EQ(S(property), "5%25%0Dx%0Ay%3A a%2Cb");
}

}  // namespace

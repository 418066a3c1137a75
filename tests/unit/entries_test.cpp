// Unit tests of what the scan records of a manifest beyond the documented
// entries: every key of `[features]`, the dependencies cargo may make a
// feature of, the unmarked `##` and `#!` lines, and `[package]`'s name;
// and the comment texts of the entries' JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entries.h"
#include "texts.h"

namespace varnhold {
namespace {

using testing_texts::S;
using testing_texts::T;

// "line:name" of each dependency, with "+doc" when documented and
// "+optional" when optional.
std::vector<std::string> dependencies_of(const std::string& manifest) {
  const Scan scan = scan_manifest(T(manifest));
  EXPECT_TRUE(scan.ok) << S(scan.error);
  std::vector<std::string> out;
  for (size_t i = 0; i < scan.dependencies.size(); ++i) {
    const Dependency& d = scan.dependencies[i];
    out.push_back(std::to_string(d.line) + ":" + S(d.name) +
                  (d.documented ? "+doc" : "") +
                  (d.optional ? "+optional" : ""));
  }
  return out;
}

using Strings = std::vector<std::string>;

TEST(Record, Dependencies) {
  const struct {
    const char* what;
    const char* manifest;
    Strings dependencies;
  } cases[] = {
      {"optional keys of every dependency table",
       "[dependencies]\na = { version = \"1\", optional = true }\nb = \"1\"\n"
       "## C\nc = {optional=true}\n[target.'cfg(unix)'.build-dependencies]\n"
       "d = { optional = true } # comment\n[dev-dependencies]\n"
       "e = { optional = false }\n",
       {"2:a+optional", "5:c+doc+optional", "7:d+optional"}},
      {"an optional key in another table does not count",
       "[package]\noptional = true\n[features]\nf = { optional = true }\n",
       {}},
      {"a dependency's own table, by its `optional` key",
       "[dependencies.a]\nversion = \"1\"\noptional = true\n"
       "## B\n[dependencies.b]\noptional = false\n"
       "[target.x.dependencies.c]\n[dependencies.d]\noptional = true\n"
       "optional = false\n",
       {"1:a+optional", "5:b+doc", "7:c", "8:d"}},
      {"the last `optional` key of a table counts, with the value true",
       "[ dependencies . a ]\noptional = false\noptional =  true # yes\n"
       "[dependencies.b]\noptional = truer\n[dependencies.c]\n"
       "optional = \"true\"\n",
       {"1:a+optional", "4:b", "6:c"}},
      {"a table ends its dependency's keys",
       "[dependencies.a]\n[features]\noptional = true\n",
       {"1:a"}},
      {"dotted keys, once per dependency, at its documentation",
       "[dependencies]\ntiny.path = \"x\"\n## T\ntiny.optional = true\n"
       "b.version = \"1\"\ntiny.version = \"1\"\n[dependencies.own]\n",
       {"4:tiny+doc+optional", "5:b", "7:own"}},
      {"a table that is both",
       "[dependencies.dependencies]\noptional = true\nx = { optional = true "
       "}\n",
       {"1:dependencies+optional", "3:x+optional"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dependencies_of(c.manifest), c.dependencies) << c.what;
  }
}

// "line:text>below" of each unmarked line.
std::vector<std::string> unmarked_of(const std::string& manifest) {
  const Scan scan = scan_manifest(T(manifest));
  EXPECT_TRUE(scan.ok) << S(scan.error);
  std::vector<std::string> out;
  for (size_t i = 0; i < scan.unmarked.size(); ++i) {
    const Line& l = scan.unmarked[i];
    out.push_back(std::to_string(l.number) + ":" + S(l.text) + ">" +
                  std::to_string(l.below));
  }
  return out;
}

// Every `##` and `#!` line without its blank, with the key or table header
// line below it, after any further comment lines.
TEST(Record, UnmarkedLines) {
  const struct {
    const char* what;
    const char* manifest;
    Strings unmarked;
  } cases[] = {
      {"above a key", "[features]\n##A\na = []\n", {"2:##A>3"}},
      {"above a table", "##A\n[features]\na = []\n", {"1:##A>2"}},
      {"above two keys",
       "[dependencies]\n##A\na = 1\n##B\nb = \"1\"\n",
       {"2:##A>3", "4:##B>5"}},
      {"at the end of the text", "[features]\na = []\n##A\n", {"3:##A>0"}},
      {"`#!` lines",
       "#!One\n[package]\n#!/bin/sh\nname = \"x\"\n#!\tEnd\n",
       {"1:#!One>2", "3:#!/bin/sh>4", "5:#!\tEnd>0"}},
      {"several, and markers between them",
       "[features]\n##A\n#!B\n## doc\n##C\nc = []\n##D\n[package]\n",
       {"2:##A>6", "3:#!B>6", "5:##C>6", "7:##D>8"}},
      {"a line that is neither key nor header is passed over",
       "[features]\n##A\nstray\na = []\n",
       {"2:##A>4"}},
      {"whatever follows the marker, a tab or another `#`",
       "[features]\n##\tA\n###\n##-=-\na = []\n",
       {"2:##\tA>5", "3:###>5", "4:##-=->5"}},
      // The lines of a `"""` string are its own, as those of an array are.
      {"markers and lines inside values are not unmarked",
       "[features]\n## A\n##  B\na = [\n##C\n]\nb = \"\"\"\n##D\n\"\"\"\n",
       {}},
      {"trimmed, with CRLF line ends",
       "[features]\r\n  ##A  \r\na = []\r\n",
       {"2:##A>3"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unmarked_of(c.manifest), c.unmarked) << c.what;
  }
}

TEST(Record, FeatureKeysValuesAndLines) {
  const Scan scan = scan_manifest(
      T("[features]\ndefault = [\"a\"]\n## A\na = [\n  \"b\", # one\n  "
        "\"dep:c\",\n]\nb = []\n\"q\" = 'x'\n[other]\nz = []\n"));
  ASSERT_TRUE(scan.ok) << S(scan.error);
  Strings keys;
  for (size_t i = 0; i < scan.features.size(); ++i) {
    const FeatureValue& f = scan.features[i];
    keys.push_back(std::to_string(f.line) + ":" + S(f.key) + "=" +
                   S(scan.value(f)));
  }
  EXPECT_EQ(keys, (Strings{"2:default= [\"a\"]", "4:a= [\"b\", \"dep:c\",]",
                           "8:b= []", "9:q= 'x'"}));
  ASSERT_EQ(scan.entries.size(), 1u);
  EXPECT_EQ(scan.entries[0].feature_index, 1u);
  EXPECT_EQ(scan.entries[0].line, 4u);
}

struct PackageCase {
  const char* what;
  const char* manifest;
  const char* name;
};

TEST(Record, PackageName) {
  const PackageCase cases[] = {
      {"nothing", "", ""},
      {"double and single quotes", "[package]\nname = \"a-b\"\n", "a-b"},
      {"single quotes", "[package]\nname = 'a'\n", "a"},
      {"the last setting counts", "[package]\nname = \"a\"\nname = \"b\"\n",
       "b"},
      {"as written when not a plain string",
       "[package]\nname = { workspace = true }\n", "{ workspace = true }"},
      {"the keys of other tables do not count",
       "[lib]\nname = \"l\"\n[package.metadata.docs]\nname = \"m\"\n", ""},
      {"table names that only begin the same", "[packages]\nname = \"x\"\n",
       ""},
  };
  for (const auto& c : cases) {
    const Scan scan = scan_manifest(T(c.manifest));
    EXPECT_TRUE(scan.ok) << c.what;
    EXPECT_EQ(S(scan.text(scan.package_name)), c.name) << c.what;
  }
}

// A value over several lines is kept whole; the scan's buffer for it is
// used again later.
TEST(Record, PackageValueOverSeveralLines) {
  const Scan scan =
      scan_manifest(T("[package]\nname = [\n\"x\"]\n[features]\na = [\n]\n"));
  ASSERT_TRUE(scan.ok) << S(scan.error);
  EXPECT_EQ(S(scan.text(scan.package_name)), "[\"x\"]");
}

// What comes before an error is recorded; nothing after it.
TEST(Record, BeforeAnError) {
  const Scan scan = scan_manifest(
      T("[workspace]\n[package]\nname = \"p\"\n## doc\nreadme = \"R\"\n"
        "[features]\na = []\n"));
  ASSERT_FALSE(scan.ok);
  EXPECT_EQ(scan.error_line, 5u);
  EXPECT_EQ(S(scan.text(scan.package_name)), "p");
  EXPECT_EQ(scan.features.size(), 0u);
  const Scan header = scan_manifest(T("[package]\n## doc\n[package.x]\n"));
  ASSERT_FALSE(header.ok);
  EXPECT_EQ(S(header.error), "Not a feature: `[package.x]`");
}

std::string doc(const std::string& comment) {
  String out;
  append_doc(out, T(comment));
  return S(out);
}

std::string top_doc(const std::string& top) {
  String out;
  append_top_doc(out, T(top));
  return S(out);
}

// The comment texts as the author wrote them: the scanner's blank and the
// author's one blank after the marker go, and blank lines at both ends.
TEST(Record, CommentTexts) {
  EXPECT_EQ(doc(""), "");
  EXPECT_EQ(doc("  One\n"), "One");
  EXPECT_EQ(doc("  One\n   indented\n \n  Two\n"), "One\n indented\n\nTwo");
  EXPECT_EQ(doc(" \n  \n  a\n \xC2\xA0\n"), "a");
  EXPECT_EQ(doc(" no blank\n"), "no blank");
  EXPECT_EQ(top_doc(" Top\n\n"), "Top");
  // The scanner's line feed before a `#!` text after an entry.
  EXPECT_EQ(top_doc("\n Top\n two\n"), "Top\ntwo");
  EXPECT_EQ(top_doc("\n\n  Deep\n"), " Deep");
  EXPECT_EQ(top_doc(" A\n\n B\n"), "A\n\nB");
}

}  // namespace
}  // namespace varnhold

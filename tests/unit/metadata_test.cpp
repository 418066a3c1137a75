// The manifest's own options, `[package.metadata.varnhold]`: what the scan
// records of the table in each of the ways TOML writes it, its messages,
// and the options of a call over the table's.
#include <gtest/gtest.h>

#include <string>

#include "texts.h"
#include "varnhold.h"

namespace varnhold {
namespace {

using testing_texts::S;
using testing_texts::T;

const std::string kHead = "[package]\nname = \"p\"\n";

// What the scan records of the table: the label, or "-" for none, and the
// switches set true and false.
struct Recorded {
  // "-" can't be confused with a recorded label, because a label without "{feature}" is refused,
  // as Messages checks.
  std::string label;
  // Two masks keep "set to false" apart from "not written": `enables = false` puts VH_ENABLES in
  // `off`, while a table that leaves the key out has the bit in neither.
  unsigned on, off;
  bool operator==(const Recorded& o) const {
    return label == o.label && on == o.on && off == o.off;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Recorded. Without it a failed comparison would show the raw bytes of the struct.
void PrintTo(const Recorded& r, std::ostream* os) {
  *os << r.label << " on " << r.on << " off " << r.off;
}

// The checks inside are EXPECT, since ASSERT can't be used in a function that returns a value. A
// manifest that fails to scan therefore reports its error here and then goes on to the caller's
// comparison.
Recorded recorded(const std::string& manifest) {
  const Scan scan = scan_manifest(T(manifest));
  EXPECT_TRUE(scan.ok) << manifest << S(scan.error);
  const ListTable& t = scan.options;
  // The label text is read only when has_label is set.
  return Recorded{t.has_label ? S(t.label_text) : "-", t.on, t.off};
}

// The "not read" cases near the end use values such as `enables = 1`, which the real table would
// refuse. They pass only if the scan leaves those tables alone, not merely if it records nothing
// from them.
TEST(ListTable, Recorded) {
  const unsigned E = VH_ENABLES, I = VH_IMPLIED_DEFAULTS;
  const struct {
    const char* name;
    std::string manifest;
    Recorded want;
  } cases[] = {
      {"no table", kHead + "[features]\na = []\n", {"-", 0, 0}},
      {"empty table", kHead + "[package.metadata.varnhold]\n", {"-", 0, 0}},
      {"a switch on",
       kHead + "[package.metadata.varnhold]\nenables = true\n",
       {"-", E, 0}},
      {"every key",
       kHead + "[package.metadata.varnhold]\nfeature_label = \"<{feature}>\"\n"
               "enables = false # off\nimplied_defaults = true\n",
       {"<{feature}>", I, E}},
      {"dotted under [package.metadata]",
       kHead + "[package.metadata]\nvarnhold.enables = true\n",
       {"-", E, 0}},
      {"dotted under [package]",
       "[package]\nmetadata.varnhold.implied_defaults = false\n",
       {"-", 0, I}},
      {"quoted parts",
       kHead + "[\"package\".'metadata'.\"varnhold\"]\n\"enables\" = true\n",
       {"-", E, 0}},
      {"an inline table",
       kHead + "[package.metadata]\nvarnhold = { enables = true, feature_label "
               "= 'a, {feature}' }\n",
       {"a, {feature}", E, 0}},
      {"escapes resolved",
       kHead + "[package.metadata.varnhold]\nfeature_label = "
               "\"\\u007Bfeature}\\t\\\"\\\\\\u00e9\"\n",
       {"{feature}\t\"\\\xC3\xA9", 0, 0}},
      {"a literal string keeps its backslashes",
       kHead + "[package.metadata.varnhold]\nfeature_label = '\\{feature}'\n",
       {"\\{feature}", 0, 0}},
      {"a multi-line basic string",
       kHead + "[package.metadata.varnhold]\nfeature_label = \"\"\"[{feature}]"
               "\"\"\"\n",
       {"[{feature}]", 0, 0}},
      {"another metadata table is not read",
       kHead + "[package.metadata.other]\nenables = 1\n[features]\n",
       {"-", 0, 0}},
      {"nor the workspace's",
       "[workspace.metadata.varnhold]\nenables = 1\n",
       {"-", 0, 0}},
      {"nor a same-named key elsewhere",
       kHead + "[features]\nenables = []\n",
       {"-", 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recorded(c.manifest), c.want) << c.name;
  }
}

TEST(ListTable, Messages) {
  const std::string table = kHead + "[package.metadata.varnhold]\n";
  // This list of keys ends the message when no key is near enough to suggest, as for `style`; a
  // near miss such as `enable` gets "did you mean" instead.
  const std::string keys =
      "the keys are `feature_label`, `enables` and `implied_defaults`";
  const std::string in = " in [package.metadata.varnhold]";
  const std::string label_rule = " must be a string containing \"{feature}\"";
  const struct {
    std::string manifest, message;
    // Counted from 1, the line of the offending key or header. For a key given twice it is the
    // second one: header on 3, first `enables` on 4, so 5.
    size_t line;
  } cases[] = {
      {table + "enable = true\n",
       "unknown key `enable`" + in + "; did you mean `enables`?", 4},
      {table + "Enables = true\n",
       "unknown key `Enables`" + in + "; did you mean `enables`?", 4},
      {table + "implied_default = true\n",
       "unknown key `implied_default`" + in +
           "; did you mean `implied_defaults`?",
       4},
      {table + "feature-label = \"{feature}\"\n",
       "unknown key `feature-label`" + in + "; did you mean `feature_label`?",
       4},
      {table + "style = 1\n", "unknown key `style`" + in + "; " + keys, 4},
      {table + "enables = \"yes\"\n",
       "`enables`" + in + " must be `true` or `false`", 4},
      {table + "\nimplied_defaults = 1\n",
       "`implied_defaults`" + in + " must be `true` or `false`", 5},
      {table + "feature_label = 1\n", "`feature_label`" + in + label_rule, 4},
      {table + "feature_label = \"x\"\n", "`feature_label`" + in + label_rule,
       4},
      {table + "feature_label = \"{feature}\\q\"\n",
       "`feature_label`" + in + label_rule, 4},
      {table + "enables = true\nenables = false\n",
       "`enables`" + in + " is given twice", 5},
      {table + "enables.x = true\n",
       "`enables`" + in + " must be `true` or `false`", 4},
      {kHead + "[package.metadata.varnhold.extra]\n",
       "unknown key `extra`" + in + "; " + keys, 3},
      {kHead + "[package.metadata]\nvarnhold = { enables = true, enabled = 1 "
               "}\n",
       "unknown key `enabled`" + in + "; did you mean `enables`?", 4},
      {kHead + "[package.metadata]\nvarnhold = true\n",
       "[package.metadata.varnhold] must be a table", 4},
      {kHead + "[[package.metadata.varnhold]]\n",
       "[package.metadata.varnhold] must be a table", 3},
  };
  for (const auto& c : cases) {
    const Scan scan = scan_manifest(T(c.manifest));
    EXPECT_FALSE(scan.ok) << c.manifest;
    EXPECT_EQ(S(scan.error), c.message) << c.manifest;
    EXPECT_EQ(scan.error_line, c.line) << c.manifest;
  }
}

// The result is an index in option order: 0 for feature_label, 1 for enables, 2 for
// implied_defaults. Case is ignored, so "ENABLES" gives 1, but the exact name "enables" gives
// npos, as does a name too far off, such as "enablesxyz".
TEST(ListTable, NearestOption) {
  const struct {
    const char* name;
    size_t want;
  } cases[] = {
      {"enable", 1},           {"enabled", 1},      {"ENABLES", 1},
      {"Feature_Label", 0},    {"featurelabel", 0}, {"implieddefault", 2},
      {"implied-defaults", 2}, {"enables", npos},   {"label", npos},
      {"enablesxyz", npos},    {"", npos},          {"defaults", npos},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nearest_option(T(c.name)), c.want) << c.name;
  }
}

// An option of the call wins over the table's, for that option only.
TEST(ListTable, TheCallWinsOptionByOption) {
  // The table sets the label and enables but not implied_defaults, so the cases can override a
  // value that is set and add one that isn't.
  const std::string manifest =
      kHead +
      "[package.metadata.varnhold]\nfeature_label = \"<{feature}>\"\n"
      "enables = true\n[features]\ndefault = [\"a\"]\n## A\na = [\"b\"]\n"
      "## B\nb = []\n";
  const Scan scan = scan_manifest(T(manifest));
  ASSERT_TRUE(scan.ok);
  // Named because the cases below keep its address.
  const Text mine = T("[{feature}]");
  const struct {
    // Null means that the call gives no label, and the table's is used.
    const Text* label;
    // A switch has three states here: its own bit turns it on, its VH_OFF bit turns it off, and
    // neither leaves the table's value. VH_IMPLIED_DEFAULTS alone thus ends with both switches on,
    // as enables still comes from the table.
    unsigned flags;
    std::string label_want;
    // Compared with the whole mask, so the expected values also rely on every switch not named
    // here being off by default.
    unsigned switches;
  } cases[] = {
      {nullptr, 0, "<{feature}>", VH_ENABLES},
      {&mine, 0, "[{feature}]", VH_ENABLES},
      {nullptr, VH_OFF(VH_ENABLES), "<{feature}>", 0},
      {nullptr, VH_IMPLIED_DEFAULTS, "<{feature}>",
       VH_ENABLES | VH_IMPLIED_DEFAULTS},
      {&mine, VH_OFF(VH_ENABLES) | VH_OFF(VH_IMPLIED_DEFAULTS), "[{feature}]",
       0},
  };
  for (const auto& c : cases) {
    const RenderOptions o = render_options(scan, c.label, c.flags);
    EXPECT_EQ(S(label_of(o)), c.label_want) << c.flags;
    EXPECT_EQ(o.switches, c.switches) << c.flags;
  }
  // The list of the table's options is that of the same options given.
  const Text label = T("<{feature}>");
  // With null and 0 the call gives nothing, so the left side gets its options from the table
  // alone, and the right side gets the same ones spelled out.
  EXPECT_EQ(
      S(expand_manifest(T(manifest), nullptr, 0).text),
      S(process_toml(T(manifest), render_options(&label, VH_ENABLES)).text));
  // Shows that enables changes the list for this manifest; otherwise the equality above would hold
  // even if the table's switch were ignored.
  EXPECT_NE(S(expand_manifest(T(manifest), nullptr, 0).text),
            S(expand_manifest(T(manifest), nullptr, VH_OFF(VH_ENABLES)).text));
  // Without the table, the list is that of no options at all.
  const std::string plain = "[features]\n## A\na = [\"b\"]\nb = []\n";
  EXPECT_EQ(S(expand_manifest(T(plain), nullptr, 0).text),
            S(process_toml(T(plain), RenderOptions{}).text));
}

// A table error ends the expansion as any manifest error does.
TEST(ListTable, AnErrorEndsTheExpansion) {
  // The call itself gives VH_ENABLES, yet the bad value of the same key in the table is still an
  // error: overriding an option doesn't excuse it.
  const Result r = expand_manifest(
      T(kHead + "[features]\n## A\na = []\n[package.metadata.varnhold]\n"
                "enables = \"yes\"\n"),
      nullptr, VH_ENABLES);
  EXPECT_FALSE(r.ok);
  // On failure the text holds the message in place of the list.
  EXPECT_EQ(S(r.text),
            "`enables` in [package.metadata.varnhold] must be `true` or "
            "`false`");
  // Two lines of kHead, three of features and the table header come before the bad key.
  EXPECT_EQ(r.line, 7u);
}

}  // namespace
}  // namespace varnhold

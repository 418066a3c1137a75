// The options' table as the core reads it (core/options.h): a switch given
// on, given off or not given across the C ABI, and the rows against the
// Rust table, core/options.rs, that the macro and the command read.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "command.h"
#include "texts.h"
#include "varnhold.h"

namespace varnhold {
namespace {

using testing_texts::S;
using testing_texts::T;

// The rows of options.h.
struct Row {
  const char* name;
  unsigned flag;
  const char* default_value;
};
const Row kRows[] = {
#define VH_ROW(name, flag, value) {#name, flag, value},
    VH_LIST_OPTIONS(VH_ROW)
#undef VH_ROW
};

TEST(ListOptions, ASwitchInThreeStates) {
  // Two switches that are off by default, and what the flags make of them.
  const unsigned both = VH_ENABLES | VH_IMPLIED_DEFAULTS;
  ASSERT_EQ(kDefaultSwitches & both, 0u);
  const struct {
    unsigned flags, on;
  } cases[] = {
      {0, 0},  // not given: their defaults
      {VH_ENABLES, VH_ENABLES},
      {VH_OFF(VH_ENABLES), 0},
      {VH_ENABLES | VH_OFF(VH_IMPLIED_DEFAULTS), VH_ENABLES},
      {both, both},
      {VH_OFF(VH_ENABLES) | VH_OFF(VH_IMPLIED_DEFAULTS), 0},
      // given on wins over the same switch given off
      {VH_ENABLES | VH_OFF(VH_ENABLES), VH_ENABLES},
      // the command's own flags are no switches
      {VH_COLOR_OUT | VH_QUIET | VH_DENY_WARNINGS | VH_IMPLIED_DEFAULTS,
       VH_IMPLIED_DEFAULTS},
  };
  for (const auto& c : cases) {
    const unsigned switches = render_options(nullptr, c.flags).switches;
    EXPECT_EQ(switches & both, c.on) << c.flags;
    // every other switch keeps its default
    EXPECT_EQ(switches & ~both, kDefaultSwitches & ~both) << c.flags;
  }
  // A switch that is on by default, given off; and the default, not given.
  for (const Row& o : kRows) {
    EXPECT_EQ(render_options(nullptr, VH_OFF(o.flag)).switches & o.flag, 0u)
        << o.name;
    EXPECT_EQ(render_options(nullptr, o.flag).switches & o.flag, o.flag)
        << o.name;
  }
  EXPECT_EQ(RenderOptions{}.switches, kDefaultSwitches);
  unsigned on = 0, all = 0;
  for (const Row& o : kRows) {
    all |= o.flag;
    if (std::string(o.default_value) == "true") on |= o.flag;
  }
  EXPECT_EQ(kSwitches, all);
  EXPECT_EQ(kDefaultSwitches, on);
  const Text label = T("<{feature}>");
  EXPECT_EQ(render_options(&label, 0).label, &label);
  EXPECT_EQ(render_options(nullptr, 0).label, nullptr);
}

// Not given, a switch is its default; given off, it is off: the same list
// as without it, byte for byte.
TEST(ListOptions, NotGivenIsTheDefault) {
  const char manifest[] =
      "[features]\ndefault = [\"a\"]\n## A\na = [\"b\"]\n## B\nb = []\n";
  const auto list = [&](unsigned flags) {
    return S(process_toml(T(manifest), render_options(nullptr, flags)).text);
  };
  EXPECT_EQ(list(0), list(VH_OFF(VH_ENABLES) | VH_OFF(VH_IMPLIED_DEFAULTS)));
  EXPECT_EQ(list(0), S(process_toml(T(manifest), RenderOptions{}).text));
  EXPECT_NE(list(0), list(VH_ENABLES));
  const Text label = T(kRows[0].default_value);
  EXPECT_EQ(list(0),
            S(process_toml(T(manifest), render_options(&label, 0)).text));
  EXPECT_NE(list(0), list(VH_IMPLIED_DEFAULTS));
}

TEST(ListOptions, TheRowsKeepTheRules) {
  EXPECT_STREQ(kRows[0].name, "feature_label");
  EXPECT_EQ(kRows[0].flag, 0u);
  unsigned seen = 0;
  for (const Row& o : kRows) {
    if (o.flag == 0) continue;
    // one bit each, below the command's flags, and its "off" bit too
    EXPECT_EQ(o.flag & (o.flag - 1), 0u) << o.name;
    EXPECT_LT(o.flag, VH_COLOR_OUT) << o.name;
    EXPECT_GE(VH_OFF(o.flag), 1u << VH_OFF_SHIFT) << o.name;
    EXPECT_EQ(seen & o.flag, 0u) << o.name;
    seen |= o.flag;
    const std::string value = o.default_value;
    EXPECT_TRUE(value == "true" || value == "false") << o.name;
  }
}

// Each row of options.h is a row of options.rs, in the same order: the
// name, the flag's constant and the default as the Rust table writes them.
TEST(ListOptions, TheRowsAreThoseOfOptionsRs) {
  std::ifstream file(VARNHOLD_CORE_DIR "/options.rs");
  ASSERT_TRUE(file) << VARNHOLD_CORE_DIR "/options.rs";
  std::stringstream text;
  text << file.rdbuf();
  const std::string rust = text.str();
  const std::string table = "pub const LIST_OPTIONS: [ListOption; ";
  size_t at = rust.find(table);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(rust.substr(at + table.size(),
                        std::to_string(std::size(kRows)).size() + 1),
            std::to_string(std::size(kRows)) + "]");
  // The value of a row's `flag: NAME,`: a number, or a constant of the file.
  const auto flag_of = [&](const std::string& row) -> std::string {
    const size_t from = row.find("flag: ");
    if (from == std::string::npos) return "";
    const std::string word =
        row.substr(from + 6, row.find(',', from) - (from + 6));
    if (word.find_first_not_of("0123456789") == std::string::npos) return word;
    const std::string constant = "pub const " + word + ": c_uint = ";
    const size_t c = rust.find(constant);
    if (c == std::string::npos) return "";
    const size_t v = c + constant.size();
    return rust.substr(v, rust.find(';', v) - v);
  };
  for (const Row& o : kRows) {
    const std::string name = std::string("name: \"") + o.name + "\",";
    at = rust.find(name, at);
    ASSERT_NE(at, std::string::npos) << o.name;
    const size_t end = rust.find("\n    },", at);  // the row's own brace
    const std::string row = rust.substr(at, end - at);
    EXPECT_NE(row.find(std::string("default: \"") + o.default_value + "\","),
              std::string::npos)
        << o.name;
    EXPECT_EQ(flag_of(row), std::to_string(o.flag)) << o.name;
    at = end;
  }
}

}  // namespace
}  // namespace varnhold

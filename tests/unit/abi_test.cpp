// Unit tests of the C ABI that the Rust binding calls: every kind of answer,
// texts read by their length, and texts handed out NUL-terminated for
// `vh_free`.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "abi.h"
#include "varnhold.h"

namespace {

// All the bytes of a string literal, NUL bytes inside it included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// The answer's fields, with its text copied out and freed.
struct Answer {
  bool ok;
  std::string text;
};

Answer take(vh_result r) {
  EXPECT_NE(r.text, nullptr);
  Answer a{r.ok != 0, std::string(r.text, r.len)};
  EXPECT_EQ(r.text[r.len], '\0') << "the text is not NUL-terminated";
  vh_free(r.text);
  return a;
}

int choose(const std::string& cargo_toml, const char* orig) {
  return vh_choose_manifest(cargo_toml.data(), cargo_toml.size(), orig,
                            orig ? std::strlen(orig) : 0);
}

TEST(VhChooseManifest, Answers) {
  const std::string documented = "[features]\n## A\na = []\n";
  const std::string stripped = "[features]\na = []\n";
  EXPECT_EQ(choose(documented, nullptr), VH_SCAN_CARGO_TOML);
  EXPECT_EQ(choose(documented, "## other\n"), VH_SCAN_CARGO_TOML);
  EXPECT_EQ(choose(stripped, nullptr), VH_READ_ORIG);
  EXPECT_EQ(choose(stripped, documented.c_str()), VH_SCAN_ORIG);
  EXPECT_EQ(choose(stripped, "[features]\n##bare\n"), VH_SCAN_CARGO_TOML);
  // An empty Cargo.toml.orig that was read is not a missing one.
  EXPECT_EQ(vh_choose_manifest(stripped.data(), stripped.size(), "", 0),
            VH_SCAN_CARGO_TOML);
  EXPECT_EQ(choose("", nullptr), VH_READ_ORIG);
}

TEST(VhIsFeatureLabel, ReadByLength) {
  EXPECT_EQ(vh_is_feature_label("<{feature}>", 11), 1);
  EXPECT_EQ(vh_is_feature_label("{feature}", 8), 0);
  EXPECT_EQ(vh_is_feature_label("", 0), 0);
  EXPECT_EQ(vh_is_feature_label(nullptr, 0), 0);
}

Answer process(const std::string& text, const char* label = nullptr) {
  return take(vh_process_toml(text.data(), text.size(), label,
                              label ? std::strlen(label) : 0, 0));
}

TEST(VhProcessToml, Answers) {
  const std::string manifest =
      "[features]\ndefault = [\"a\"]\n## Alpha \xE2\x9C\x93\na = []\n##\nb = "
      "[]\n";
  const Answer plain = process(manifest);
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(plain.text,
            "* **`a`** *(enabled by default)* \xE2\x80\x94  Alpha \xE2\x9C\x93"
            "\n* **`b`**\n");
  const Answer labelled = process(manifest, "<{feature}>");
  EXPECT_TRUE(labelled.ok);
  EXPECT_EQ(labelled.text,
            "* <a> *(enabled by default)* \xE2\x80\x94  Alpha \xE2\x9C\x93\n"
            "* <b>\n");
  const Answer nothing = process("[package]\nname = \"x\"\n");
  EXPECT_TRUE(nothing.ok);
  EXPECT_EQ(nothing.text, "*No documented features in Cargo.toml*");
  const Answer empty = process("");
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.text, "*No documented features in Cargo.toml*");
  const Answer failed = process("[package]\n## Not here\nname = \"x\"\n");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text,
            "Comment cannot be associated with a feature: \"Not here\"");
  const Answer left = process("[features]\n## dangling\n", "{feature}");
  EXPECT_FALSE(left.ok);
  EXPECT_EQ(left.text, "Found comment not associated with a feature");
}

// The manifest and the label are read by their lengths, NUL bytes included.
TEST(VhProcessToml, TextsReadByLength) {
  const std::string manifest =
      bytes("[features]\n## a\0b\nn\0m = []\n## c\nc = []");
  const Answer whole = process(manifest);
  EXPECT_TRUE(whole.ok);
  EXPECT_EQ(whole.text, bytes("* **`n\0m`** \xE2\x80\x94  a\0b\n"
                              "* **`c`** \xE2\x80\x94  c\n"));
  // Up to the end of the line of `n\0m`, and a label cut before "xyz".
  const std::size_t first = manifest.find("## c");
  const Answer cut =
      take(vh_process_toml(manifest.data(), first, "[{feature}]xyz", 11, 0));
  EXPECT_TRUE(cut.ok);
  EXPECT_EQ(cut.text, bytes("* [n\0m] \xE2\x80\x94  a\0b\n"));
}

TEST(VhProcessToml, Flags) {
  const std::string manifest =
      "[features]\ndefault = [\"a\"]\na = [\"b\"]\n## B\nb = []\n## C\nc = "
      "[\"b\"]\n";
  const auto with = [&](unsigned flags) {
    return take(vh_process_toml(manifest.data(), manifest.size(), nullptr, 0,
                                flags))
        .text;
  };
  EXPECT_EQ(with(0), "* **`b`** \xE2\x80\x94  B\n* **`c`** \xE2\x80\x94  C\n");
  EXPECT_EQ(with(VH_IMPLIED_DEFAULTS),
            "* **`b`** *(enabled by default via `a`)* \xE2\x80\x94  B\n"
            "* **`c`** \xE2\x80\x94  C\n");
  EXPECT_EQ(with(VH_ENABLES),
            "* **`b`** \xE2\x80\x94  B\n"
            "* **`c`** \xE2\x80\x94  C\n\n  Enables `b`.\n");
  EXPECT_EQ(with(VH_ENABLES | VH_IMPLIED_DEFAULTS),
            "* **`b`** *(enabled by default via `a`)* \xE2\x80\x94  B\n"
            "* **`c`** \xE2\x80\x94  C\n\n  Enables `b`.\n");
}

TEST(VhFree, NullIsIgnored) { vh_free(nullptr); }

}  // namespace

// Unit tests of the C ABI that the Rust binding and the command call: the
// choice of the manifest text, every kind of answer, texts read by their
// length, and texts handed out NUL-terminated for `vh_free`.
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
  int status;
  std::string text;
  std::size_t line;
};

Answer take(vh_result r) {
  EXPECT_NE(r.text, nullptr);
  Answer a{r.status, std::string(r.text, r.len), r.line};
  EXPECT_EQ(r.text[r.len], '\0') << "the text is not NUL-terminated";
  vh_free(r.text);
  return a;
}

// The expansion of Cargo.toml's text beside Cargo.toml.orig's (null: none).
Answer expand(const std::string& cargo_toml, const char* orig,
              const char* label = nullptr, unsigned flags = 0) {
  return take(vh_expand(cargo_toml.data(), cargo_toml.size(), orig,
                        orig ? std::strlen(orig) : 0, label,
                        label ? std::strlen(label) : 0, flags));
}

// Which text the expansion scanned: the list of Cargo.toml.orig's text is
// "* **`o`** ..." and Cargo.toml's is anything else.
const char* const kOrig = "[features]\n## O\no = []\n";
const char* const kOrigList = "* **`o`** \xE2\x80\x94  O\n";

bool scans_orig(const std::string& cargo_toml, const char* orig) {
  return expand(cargo_toml, orig).text == kOrigList;
}

TEST(VhExpand, ChoosesTheManifestText) {
  const std::string documented = "[features]\n## A\na = []\n";
  const std::string stripped = "[features]\na = []\n";
  EXPECT_FALSE(scans_orig(documented, nullptr));
  EXPECT_FALSE(scans_orig(documented, kOrig));
  EXPECT_FALSE(scans_orig(stripped, nullptr));
  EXPECT_TRUE(scans_orig(stripped, kOrig));
  EXPECT_TRUE(scans_orig("", kOrig));
  EXPECT_FALSE(scans_orig(stripped, "[features]\n##bare\no = []\n"));
  // An empty Cargo.toml.orig that was read is not a documented one.
  EXPECT_EQ(
      take(vh_expand(stripped.data(), stripped.size(), "", 0, nullptr, 0, 0))
          .text,
      "*No documented features in Cargo.toml*");
  // An original that does not parse counts only when it is chosen: a plain
  // Cargo.toml beside it gives its own answer.
  const Answer plain = expand(stripped, "[features]\ndefault = \"std\"\n");
  EXPECT_EQ(plain.status, VH_OK);
  EXPECT_EQ(plain.text, "*No documented features in Cargo.toml*");
  const Answer chosen =
      expand(stripped, "[features]\n## A\ndefault = \"std\"\n");
  EXPECT_EQ(chosen.status, VH_ERROR);
  EXPECT_EQ(chosen.text, "Parse error while parsing dependency default");
  EXPECT_EQ(chosen.line, 3u);
}

TEST(VhIsFeatureLabel, ReadByLength) {
  EXPECT_EQ(vh_is_feature_label("<{feature}>", 11), 1);
  EXPECT_EQ(vh_is_feature_label("{feature}", 8), 0);
  EXPECT_EQ(vh_is_feature_label("", 0), 0);
  EXPECT_EQ(vh_is_feature_label(nullptr, 0), 0);
}

Answer process(const std::string& text, const char* label = nullptr) {
  return take(vh_expand(text.data(), text.size(), nullptr, 0, label,
                        label ? std::strlen(label) : 0, 0));
}

TEST(VhExpand, Answers) {
  const std::string manifest =
      "[features]\ndefault = [\"a\"]\n## Alpha \xE2\x9C\x93\na = []\n##\nb = "
      "[]\n";
  const Answer plain = process(manifest);
  EXPECT_EQ(plain.status, VH_OK);
  EXPECT_EQ(plain.text,
            "* **`a`** *(enabled by default)* \xE2\x80\x94  Alpha \xE2\x9C\x93"
            "\n* **`b`**\n");
  const Answer labelled = process(manifest, "<{feature}>");
  EXPECT_EQ(labelled.status, VH_OK);
  EXPECT_EQ(labelled.text,
            "* <a> *(enabled by default)* \xE2\x80\x94  Alpha \xE2\x9C\x93\n"
            "* <b>\n");
  const Answer nothing = process("[package]\nname = \"x\"\n");
  EXPECT_EQ(nothing.status, VH_OK);
  EXPECT_EQ(nothing.text, "*No documented features in Cargo.toml*");
  const Answer empty = process("");
  EXPECT_EQ(empty.status, VH_OK);
  EXPECT_EQ(empty.text, "*No documented features in Cargo.toml*");
  const Answer failed = process("[package]\n## Not here\nname = \"x\"\n");
  EXPECT_EQ(failed.status, VH_ERROR);
  EXPECT_EQ(failed.text,
            "Comment cannot be associated with a feature: \"Not here\"");
  EXPECT_EQ(failed.line, 3u);
  const Answer left = process("[features]\n## dangling\n", "{feature}");
  EXPECT_EQ(left.status, VH_ERROR);
  EXPECT_EQ(left.text, "Found comment not associated with a feature");
  EXPECT_EQ(left.line, 2u);
  EXPECT_EQ(nothing.line, 0u);
}

// The manifest and the label are read by their lengths, NUL bytes included.
TEST(VhExpand, TextsReadByLength) {
  const std::string manifest =
      bytes("[features]\n## a\0b\nn\0m = []\n## c\nc = []");
  const Answer whole = process(manifest);
  EXPECT_EQ(whole.status, VH_OK);
  EXPECT_EQ(whole.text, bytes("* **`n\0m`** \xE2\x80\x94  a\0b\n"
                              "* **`c`** \xE2\x80\x94  c\n"));
  // Up to the end of the line of `n\0m`, and a label cut before "xyz".
  const std::size_t first = manifest.find("## c");
  const Answer cut = take(
      vh_expand(manifest.data(), first, nullptr, 0, "[{feature}]xyz", 11, 0));
  EXPECT_EQ(cut.status, VH_OK);
  EXPECT_EQ(cut.text, bytes("* [n\0m] \xE2\x80\x94  a\0b\n"));
}

TEST(VhExpand, Flags) {
  const std::string manifest =
      "[features]\ndefault = [\"a\"]\na = [\"b\"]\n## B\nb = []\n## C\nc = "
      "[\"b\"]\n";
  const auto with = [&](unsigned flags) {
    return take(vh_expand(manifest.data(), manifest.size(), nullptr, 0, nullptr,
                          0, flags))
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

// The command's calls (command.h) are tested with its outputs, in
// output_test.cpp.

TEST(VhFree, NullIsIgnored) { vh_free(nullptr); }

}  // namespace

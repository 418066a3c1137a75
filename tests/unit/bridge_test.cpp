// Unit tests of the C ABI that the Rust binding calls: every kind of answer,
// texts read by their length, and texts handed out NUL-terminated for
// `vh_free`.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge.h"
#include "varnhold.h"

namespace {

// The token kinds are the numbers of varnhold::TokenKind.
constexpr uint32_t kind(varnhold::TokenKind k) {
  return static_cast<uint32_t>(k);
}
constexpr uint32_t VH_IDENT = kind(varnhold::TokenKind::Ident);
constexpr uint32_t VH_PUNCT = kind(varnhold::TokenKind::Punct);
constexpr uint32_t VH_LITERAL = kind(varnhold::TokenKind::Literal);
constexpr uint32_t VH_GROUP = kind(varnhold::TokenKind::Group);

vh_token ident(const char* text) {
  return {VH_IDENT, 0, text, std::strlen(text)};
}
vh_token punct(char c) {
  return {VH_PUNCT, static_cast<uint32_t>(c), nullptr, 0};
}
vh_token literal(const char* text) {
  return {VH_LITERAL, 0, text, std::strlen(text)};
}
vh_token group() { return {VH_GROUP, 0, nullptr, 0}; }

// All the bytes of a string literal, NUL bytes inside it included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// The answer's fields, with its text copied out and freed.
struct Answer {
  bool ok;
  int token;
  bool has_text;
  std::string text;
};

Answer take(vh_result r) {
  Answer a{r.ok != 0, r.token, r.text != nullptr, ""};
  if (r.text != nullptr) {
    a.text.assign(r.text, r.len);
    EXPECT_EQ(r.text[r.len], '\0') << "the text is not NUL-terminated";
  } else {
    EXPECT_EQ(r.len, 0u);
  }
  vh_free(&r);
  EXPECT_EQ(r.text, nullptr);
  EXPECT_EQ(r.len, 0u);
  vh_free(&r);  // a freed answer holds no text; freeing it again is harmless
  return a;
}

const char* const kKey = "expected `feature_label`";
const char* const kEquals = "expected `=`";
const char* const kString =
    "expected a string literal containing the substring \"{feature}\"";
const char* const kUnexpected = "unexpected token after the format string";

TEST(VhParseArgs, Answers) {
  const struct {
    const char* what;
    std::vector<vh_token> tokens;
    Answer answer;
  } cases[] = {
      {"no arguments", {}, {true, -1, false, ""}},
      {"a label",
       {ident("feature_label"), punct('='), literal("r#\"<b>{feature}</b>\"#")},
       {true, -1, true, "<b>{feature}</b>"}},
      {"an escaped label",
       {ident("feature_label"), punct('='),
        literal("\"\\u{7b}feature}\\n\"sfx")},
       {true, -1, true, "{feature}\n"}},
      {"another key", {ident("label")}, {false, 0, true, kKey}},
      {"a group", {group()}, {false, 0, true, kKey}},
      {"key alone", {ident("feature_label")}, {false, -1, true, kEquals}},
      {"colon",
       {ident("feature_label"), punct(':')},
       {false, 1, true, kEquals}},
      {"no value",
       {ident("feature_label"), punct('=')},
       {false, -1, true, kString}},
      {"byte string",
       {ident("feature_label"), punct('='), literal("b\"{feature}\"")},
       {false, 2, true, kString}},
      {"surplus",
       {ident("feature_label"), punct('='), literal("\"{feature}\""),
        punct(',')},
       {false, 3, true, kUnexpected}},
      {"more than four tokens",
       {ident("feature_label"), punct('='), literal("\"{feature}\""),
        punct(','), group(), group()},
       {false, 3, true, kUnexpected}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = take(vh_parse_args(c.tokens.data(), c.tokens.size()));
    EXPECT_EQ(a.ok, c.answer.ok);
    EXPECT_EQ(a.token, c.answer.token);
    EXPECT_EQ(a.has_text, c.answer.has_text);
    EXPECT_EQ(a.text, c.answer.text);
  }
}

// Token texts are read by their length: they need no NUL and may be pieces
// of a longer text.
TEST(VhParseArgs, TokenTextsReadByLength) {
  const char* source = "feature_labelx\"{feature}\"\"";
  const vh_token tokens[] = {
      {VH_IDENT, 0, source, 13}, punct('='), {VH_LITERAL, 0, source + 14, 11}};
  const Answer a = take(vh_parse_args(tokens, 3));
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "{feature}");
}

Answer process(const std::string& text, const char* label = nullptr) {
  return take(vh_process_toml(text.data(), text.size(), label,
                              label ? std::strlen(label) : 0));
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
  EXPECT_EQ(failed.token, -1);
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
      take(vh_process_toml(manifest.data(), first, "[{feature}]xyz", 11));
  EXPECT_TRUE(cut.ok);
  EXPECT_EQ(cut.text, bytes("* [n\0m] \xE2\x80\x94  a\0b\n"));
}

TEST(VhFree, NullIsIgnored) { vh_free(nullptr); }

}  // namespace

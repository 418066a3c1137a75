// The argument grammar: every step, every message and where it is located.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "literal.h"
#include "texts.h"
#include "varnhold.h"

using testing_texts::S;
using testing_texts::T;
using varnhold::parse_args;
using varnhold::Token;
using varnhold::TokenKind;

namespace {

// The third field holds a character only for a Punct. The other kinds get 0 there, so a case that
// wants a stray character in another kind has to spell out its Token by hand.
Token ident(std::string_view text) { return {TokenKind::Ident, T(text), 0}; }
Token punct(char32_t c) { return {TokenKind::Punct, {}, c}; }
// The text is the literal as it stands in source, with its prefix, quotes, escapes and suffix.
// Nothing is decoded here; that is left to the string_literal_value function that each test hands
// to parse_args.
Token literal(std::string_view text) {
  return {TokenKind::Literal, T(text), 0};
}
// A group carries neither text nor character, so its kind is all that parse_args can refuse it by.
Token group() { return {TokenKind::Group, {}, 0}; }

// Each message belongs to one step of the grammar and so to one position: kKey to token 0, kEquals
// to 1, kString to 2 and kUnexpected to 3. The tests compare the whole text, so a reworded message
// has to be changed here too.
const char* const kKey = "expected `feature_label`";
const char* const kEquals = "expected `=`";
// One message serves every way the third step can fail: no token, a token that is no literal, a
// literal that is not a plain or raw string, a malformed one, and a string without the substring.
const char* const kString =
    "expected a string literal containing the substring \"{feature}\"";
const char* const kUnexpected = "unexpected token after the format string";

// has_label is kept apart from label because an empty argument list is valid and has no label at
// all, which an empty string alone would not tell.
struct Valid {
  const char* name;
  std::vector<Token> tokens;
  bool has_label;
  std::string label;
};

TEST(ParseArgs, ValidArgumentLists) {
  const Valid cases[] = {
      {"empty", {}, false, ""},
      {"plain string",
       {ident("feature_label"), punct('='), literal(R"("{feature}")")},
       true,
       "{feature}"},
      {"raw string with quotes",
       {ident("feature_label"), punct('='),
        literal(R"x(r##"<span class="a">{feature}</span>"##)x")},
       true,
       R"(<span class="a">{feature}</span>)"},
      {"suffix dropped",
       {ident("feature_label"), punct('='), literal(R"("x{feature}"sfx)")},
       true,
       "x{feature}"},
      {"brace as unicode escape",
       {ident("feature_label"), punct('='), literal(R"("\u{7B}feature}")")},
       true,
       "{feature}"},
      {"letter as unicode escape",
       {ident("feature_label"), punct('='), literal(R"("{feat\u{75}re}")")},
       true,
       "{feature}"},
      {"twice",
       {ident("feature_label"), punct('='),
        literal(R"("{feature} and {feature}")")},
       true,
       "{feature} and {feature}"},
  };
  for (const Valid& c : cases) {
    SCOPED_TRACE(c.name);
    // For the empty list the count is 0 and data() may be null, so parse_args must not look at a
    // token before it has checked the count.
    const auto result = parse_args(c.tokens.data(), c.tokens.size(),
                                   varnhold::string_literal_value);
    // An ASSERT ends the whole test, so after the first refused list the remaining rows are not
    // tried.
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.has_label, c.has_label);
    // This also runs for the empty list, where the label has to be empty as well as has_label
    // false.
    EXPECT_EQ(S(result.feature_label), c.label);
  }
}

TEST(ParseArgs, ReadsNoMoreThanCountTokens) {
  // The fourth token is a trap: with a count of 4 this same list fails with kUnexpected at token
  // 3.
  const Token tokens[] = {ident("feature_label"), punct('='),
                          literal(R"("{feature}")"), punct(',')};
  const auto result = parse_args(tokens, 3, varnhold::string_literal_value);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(result.has_label);
  EXPECT_EQ(S(result.feature_label), "{feature}");
}

// The key is compared as a whole: a text that only begins like it, or a
// view that ends early inside a longer buffer, is another key.
TEST(ParseArgs, KeyComparedByItsLength) {
  // The text has 14 characters and its first 13 are exactly the key. In the cut token the next
  // byte in memory is still the "s", so a comparison that ran on to a NUL would refuse a good key.
  const std::string longer = "feature_labels";
  const Token cut[] = {{TokenKind::Ident, T(longer).sub(0, 13), 0},
                       punct('='),
                       literal(R"("{feature}")")};
  const auto ok = parse_args(cut, 3, varnhold::string_literal_value);
  EXPECT_TRUE(ok.ok) << ok.message;
  // This is the opposite mistake: comparing only the key's 13 characters would accept the longer
  // word.
  const Token whole[] = {ident(longer), punct('='), literal(R"("{feature}")")};
  const auto bad = parse_args(whole, 3, varnhold::string_literal_value);
  EXPECT_FALSE(bad.ok);
  EXPECT_STREQ(bad.message, kKey);
  EXPECT_EQ(bad.token, 0);
}

// The token is a zero-based index, or -1 when the list ended before the token that was needed,
// since there is then nothing to point at.
struct Invalid {
  const char* name;
  std::vector<Token> tokens;
  const char* message;
  int token;
};

// The steps run in order and the first failure is the one reported. With both an empty string at 2
// and a comma at 3, the answer is kString at 2, and the comma is never mentioned.
TEST(ParseArgs, ErrorsAndTheirLocation) {
  // To trace two rows of step 2: the key followed by a colon passes token 0 and fails on the
  // colon, giving 1; the key alone passes token 0 and finds no token 1, giving -1.
  const Invalid cases[] = {
      // step 1: the key
      {"other ident", {ident("label")}, kKey, 0},
      {"other case", {ident("Feature_label")}, kKey, 0},
      {"raw ident",
       {ident("r#feature_label"), punct('='), literal(R"("{feature}")")},
       kKey,
       0},
      {"string alone", {literal(R"("{feature}")")}, kKey, 0},
      {"literal with the key's text", {literal("feature_label")}, kKey, 0},
      {"punct first", {punct('='), literal(R"("{feature}")")}, kKey, 0},
      {"wrapped in a group", {group()}, kKey, 0},
      {"bad key with more after",
       {ident("x"), punct('='), literal(R"("{feature}")"), punct(',')},
       kKey,
       0},
      // step 2: the equals sign
      {"key alone", {ident("feature_label")}, kEquals, -1},
      {"colon", {ident("feature_label"), punct(':')}, kEquals, 1},
      {"ident", {ident("feature_label"), ident("is")}, kEquals, 1},
      {"literal", {ident("feature_label"), literal(R"("=")")}, kEquals, 1},
      {"group", {ident("feature_label"), group()}, kEquals, 1},
      // only a Punct's character counts, not a stray field of another kind
      {"literal carrying '='",
       {ident("feature_label"), Token{TokenKind::Literal, "'='", U'='}},
       kEquals,
       1},
      // step 3: the value
      {"ends after =", {ident("feature_label"), punct('=')}, kString, -1},
      {"double equals",
       {ident("feature_label"), punct('='), punct('='),
        literal(R"("{feature}")")},
       kString,
       2},
      {"fat arrow",
       {ident("feature_label"), punct('='), punct('>'),
        literal(R"("{feature}")")},
       kString,
       2},
      {"empty string",
       {ident("feature_label"), punct('='), literal(R"("")")},
       kString,
       2},
      {"other case",
       {ident("feature_label"), punct('='), literal(R"("{Feature}")")},
       kString,
       2},
      {"spaces in braces",
       {ident("feature_label"), punct('='), literal(R"("{ feature }")")},
       kString,
       2},
      {"no braces",
       {ident("feature_label"), punct('='), literal(R"("feature")")},
       kString,
       2},
      {"byte string",
       {ident("feature_label"), punct('='), literal(R"(b"{feature}")")},
       kString,
       2},
      {"C string",
       {ident("feature_label"), punct('='), literal(R"(c"{feature}")")},
       kString,
       2},
      {"malformed string",
       {ident("feature_label"), punct('='), literal(R"("{feature}\q")")},
       kString,
       2},
      {"integer",
       {ident("feature_label"), punct('='), literal("1")},
       kString,
       2},
      {"group", {ident("feature_label"), punct('='), group()}, kString, 2},
      {"ident with a string's text",
       {ident("feature_label"), punct('='), ident(R"("{feature}")")},
       kString,
       2},
      {"bad value before a surplus token",
       {ident("feature_label"), punct('='), literal(R"("")"), punct(',')},
       kString,
       2},
      // step 4: the end
      {"comma after",
       {ident("feature_label"), punct('='), literal(R"("{feature}")"),
        punct(',')},
       kUnexpected,
       3},
      {"second run",
       {ident("feature_label"), punct('='), literal(R"("{feature}")"),
        ident("feature_label")},
       kUnexpected,
       3},
      {"group after",
       {ident("feature_label"), punct('='), literal(R"("{feature}")"), group()},
       kUnexpected,
       3},
  };
  for (const Invalid& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = parse_args(c.tokens.data(), c.tokens.size(),
                                   varnhold::string_literal_value);
    EXPECT_FALSE(result.ok);
    EXPECT_STREQ(result.message, c.message);
    EXPECT_EQ(result.token, c.token);
    // This matters most for step 4, where a good label has already been read when the surplus
    // token is met. A failed result must not offer it.
    EXPECT_FALSE(result.has_label);
  }
}

// The test is a plain, case-sensitive substring search, not a match of balanced braces:
// {feat{feature}ure} passes because the exact text stands in its middle, while {featur}e} has all
// the letters but a brace in between.
TEST(IsFeatureLabel, Table) {
  const struct {
    const char* value;
    bool answer;
  } cases[] = {
      {"{feature}", true},    {"<b>{feature}</b>", true},
      {"{{feature}}", true},  {"{feat{feature}ure}", true},
      {"x{feature}", true},   {"", false},
      {"feature", false},     {"{feature", false},
      {"feature}", false},    {"{Feature}", false},
      {"{ feature }", false}, {"{featur}e}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The value goes in already decoded, without quotes, unlike the literals given to parse_args.
    EXPECT_EQ(varnhold::is_feature_label(T(c.value)), c.answer);
  }
}

}  // namespace

// Fuzz target: the macro argument grammar, `parse_args`, over token records
// decoded from the input, and the same tokens through the C ABI,
// `vh_parse_args`.
//
// Beyond "no crash": the answer is the grammar's (an empty list, or exactly
// `feature_label`, `=` and a string literal whose value holds "{feature}"),
// each error carries its message and the index of the offending token (or
// none at the end of the input), and the C ABI gives the same answer; on
// success the label it hands out gives the same list through
// `vh_process_toml` as the parsed label through `process_toml`.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "invariants.h"
#include "literal.h"
#include "varnhold.h"

using namespace fuzzcheck;

namespace {

// Texts worth trying, picked by the input instead of spelt out by it.
constexpr std::string_view kWords[] = {
    "feature_label",
    "r#feature_label",
    "Feature_label",
    "\"{feature}\"",
    "r##\"<\"{feature}\">\"##",
    "\"\\u{7b}feature}\"",
    "\"{feature}\"suffix",
    "\"{Feature}\"",
    "b\"{feature}\"",
    "c\"{feature}\"",
    "'{'",
    "\"\"",
    "\"a\\\"{feature}\\n\"",
};

constexpr std::string_view kManifest =
    "[features]\n"
    "default = [\"std\"]\n"
    "## Standard library\n"
    "std = []\n"
    "## Extra\n"
    "extra = []\n";

varnhold::Text text_of(std::string_view s) {
  return varnhold::Text(s.data(), s.size());
}

std::optional<std::string> value_of(varnhold::Text source) {
  varnhold::String value;
  if (!varnhold::string_literal_value(source, value)) return std::nullopt;
  return std::string(value.text().data, value.size());
}

struct Decoded {
  std::vector<std::string> texts;  // owns what the tokens point into
  std::vector<varnhold::Token> tokens;
};

Decoded decode(std::string_view in) {
  Decoded d;
  d.texts.reserve(8);
  std::size_t i = 0;
  auto byte = [&]() -> unsigned char {
    return i < in.size() ? static_cast<unsigned char>(in[i++]) : 0;
  };
  while (i < in.size() && d.tokens.size() < 6) {
    unsigned char b = byte();
    varnhold::Token t;
    t.kind = static_cast<varnhold::TokenKind>(b & 3);
    const bool pick = (b & 4) != 0;
    switch (t.kind) {
      case varnhold::TokenKind::Ident:
      case varnhold::TokenKind::Literal:
        if (pick) {
          d.texts.emplace_back(kWords[byte() % std::size(kWords)]);
        } else {
          std::size_t len = byte() % 48;
          d.texts.emplace_back(in.substr(i, len));
          i += std::min(len, in.size() - i);
        }
        t.text = text_of(d.texts.back());
        break;
      case varnhold::TokenKind::Punct:
        t.punct = pick ? U'=' : static_cast<char32_t>(byte());
        break;
      case varnhold::TokenKind::Group:
        break;
    }
    d.tokens.push_back(t);
  }
  return d;
}

struct Expected {
  bool ok;
  const char* message;
  int token;
};

// The grammar, step by step over the first four tokens.
Expected grammar(const std::vector<varnhold::Token>& t, std::string* label) {
  const char* key = "expected `feature_label`";
  const char* eq = "expected `=`";
  const char* str =
      "expected a string literal containing the substring \"{feature}\"";
  const char* surplus = "unexpected token after the format string";
  if (t.empty()) return {true, "", -1};
  if (t[0].kind != varnhold::TokenKind::Ident ||
      t[0].text != varnhold::Text("feature_label")) {
    return {false, key, 0};
  }
  if (t.size() < 2) return {false, eq, -1};
  if (t[1].kind != varnhold::TokenKind::Punct || t[1].punct != U'=') {
    return {false, eq, 1};
  }
  if (t.size() < 3) return {false, str, -1};
  std::optional<std::string> value;
  if (t[2].kind == varnhold::TokenKind::Literal) {
    value = value_of(t[2].text);
  }
  if (!value || value->find("{feature}") == std::string::npos) {
    return {false, str, 2};
  }
  if (t.size() > 3) return {false, surplus, 3};
  *label = *value;
  return {true, "", -1};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Decoded d =
      decode(std::string_view(reinterpret_cast<const char*>(data), size));
  std::size_t count = std::min<std::size_t>(d.tokens.size(), 4);
  varnhold::ArgsResult got = varnhold::parse_args(
      d.tokens.data(), count, varnhold::string_literal_value);

  std::vector<varnhold::Token> first(d.tokens.begin(),
                                     d.tokens.begin() + count);
  std::string label;
  Expected want = grammar(first, &label);
  check(got.ok == want.ok, "accepted or rejected against the grammar");
  const std::string got_label(got.feature_label.text().data,
                              got.feature_label.size());
  if (got.ok) {
    check(got.has_label == (count == 3),
          "a label present without arguments or absent with them");
    check(got.has_label || got_label.empty(), "a label text without a label");
    if (count == 3) {
      check(got_label == label, "the label is not the value", got_label);
    }
  } else {
    check(std::string_view(got.message) == want.message, "wrong message",
          got.message);
    check(got.token == want.token, "wrong offending token", got.message);
    check(!got.has_label, "a failure with a label", got.message);
  }

  // The C ABI takes all the tokens and reads at most four of them.
  std::vector<vh_token> abi;
  for (const varnhold::Token& t : d.tokens) {
    abi.push_back(vh_token{static_cast<std::uint32_t>(t.kind),
                           static_cast<std::uint32_t>(t.punct), t.text.data,
                           t.text.size});
  }
  vh_result r = vh_parse_args(abi.data(), abi.size());
  const std::string text(r.text ? r.text : "", r.text ? r.len : 0);
  check(r.text == nullptr || r.text[r.len] == '\0',
        "the C ABI's text is not NUL-terminated");
  check((r.ok != 0) == got.ok, "the C ABI accepted or rejected otherwise",
        text);
  if (got.ok) {
    check((r.text != nullptr) == got.has_label && text == got_label &&
              r.token == -1,
          "the C ABI's label differs", text);
    // The label as the binding hands it on gives the list that the parsed
    // label gives.
    const varnhold::Text format = got.feature_label.text();
    varnhold::Result list = varnhold::process_toml(
        text_of(kManifest), got.has_label ? &format : nullptr);
    vh_result abi_list =
        vh_process_toml(kManifest.data(), kManifest.size(), r.text, r.len);
    check(list.ok && abi_list.ok &&
              std::string(abi_list.text, abi_list.len) ==
                  std::string(list.text.text().data, list.text.size()),
          "the C ABI's list differs", text);
    vh_free(&abi_list);
  } else {
    check(text == got.message && r.token == got.token,
          "the C ABI's argument error differs", text);
  }
  vh_free(&r);
  check(r.text == nullptr && r.len == 0, "vh_free left the text");
  return 0;
}

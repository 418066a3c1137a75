// Fuzz target: the macro argument grammar, `parse_args`, over token records
// decoded from the input, and the same tokens through the C ABI,
// `vh_expand`.
//
// Beyond "no crash": the answer is the grammar's (an empty list, or exactly
// `feature_label`, `=` and a string literal whose value holds "{feature}"),
// each error carries its message and the index of the offending token (or
// none at the end of the input), and the C ABI gives the same answer; on
// success its literal is the list of the manifest that CARGO_MANIFEST_DIR
// points at.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "invariants.h"
#include "literal_api.h"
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

constexpr const char* kManifest =
    "[features]\n"
    "default = [\"std\"]\n"
    "## Standard library\n"
    "std = []\n"
    "## Extra\n"
    "extra = []\n";

std::string manifest_dir;

void remove_manifest_dir() {
  std::string file = manifest_dir + "/Cargo.toml";
  ::unlink(file.c_str());
  ::rmdir(manifest_dir.c_str());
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
        t.text = d.texts.back();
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
  if (t[0].kind != varnhold::TokenKind::Ident || t[0].text != "feature_label") {
    return {false, key, 0};
  }
  if (t.size() < 2) return {false, eq, -1};
  if (t[1].kind != varnhold::TokenKind::Punct || t[1].punct != U'=') {
    return {false, eq, 1};
  }
  if (t.size() < 3) return {false, str, -1};
  std::optional<std::string> value;
  if (t[2].kind == varnhold::TokenKind::Literal) {
    value = varnhold::string_literal_value(t[2].text);
  }
  if (!value || value->find("{feature}") == std::string::npos) {
    return {false, str, 2};
  }
  if (t.size() > 3) return {false, surplus, 3};
  *label = *value;
  return {true, "", -1};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/varnhold-fuzz-XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  manifest_dir = tmpl;
  std::string file = manifest_dir + "/Cargo.toml";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  std::fputs(kManifest, f);
  std::fclose(f);
  ::setenv("CARGO_MANIFEST_DIR", manifest_dir.c_str(), 1);
  std::atexit(remove_manifest_dir);
  return 0;
}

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
  if (got.ok) {
    check(got.args.feature_label.has_value() == (count == 3),
          "a label present without arguments or absent with them");
    if (count == 3) {
      check(*got.args.feature_label == label, "the label is not the value",
            *got.args.feature_label);
    }
  } else {
    check(got.message == want.message, "wrong message", got.message);
    check(got.token == want.token, "wrong offending token", got.message);
  }

  // The C ABI takes all the tokens and reads at most four of them.
  std::vector<vh_token> abi;
  for (const varnhold::Token& t : d.tokens) {
    abi.push_back(vh_token{static_cast<std::uint32_t>(t.kind),
                           static_cast<std::uint32_t>(t.punct), t.text.data(),
                           t.text.size()});
  }
  vh_result r = vh_expand(abi.data(), abi.size());
  std::string text(r.text ? r.text : "", r.text ? r.len : 0);
  if (got.ok) {
    varnhold::TextResult list = varnhold::process_toml(kManifest, got.args);
    check(r.kind == VH_RESULT_LITERAL, "the C ABI did not expand", text);
    check(text == list.text, "the C ABI's literal is not the list", text);
  } else {
    check(r.kind == VH_RESULT_ARG_ERROR, "the C ABI gave no argument error",
          text);
    check(text == got.message && r.token == got.token,
          "the C ABI's argument error differs", text);
  }
  check(r.text != nullptr && r.text[r.len] == '\0',
        "the C ABI's text is not NUL-terminated");
  vh_result_free(&r);
  check(r.text == nullptr && r.len == 0, "vh_result_free left the text");
  return 0;
}

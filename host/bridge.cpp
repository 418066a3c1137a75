// The C ABI over the core. Nothing is thrown across it, and every text it
// hands out is allocated here and freed by `vh_free`.
#include "bridge.h"

#include "literal.h"

using varnhold::String;
using varnhold::Text;
using varnhold::TokenKind;

// The build script passes the numbers of host/abi.rs; the two sides must
// agree.
#ifdef VH_RUST_IDENT
static_assert(static_cast<uint32_t>(TokenKind::Ident) == VH_RUST_IDENT &&
                  static_cast<uint32_t>(TokenKind::Punct) == VH_RUST_PUNCT &&
                  static_cast<uint32_t>(TokenKind::Literal) ==
                      VH_RUST_LITERAL &&
                  static_cast<uint32_t>(TokenKind::Group) == VH_RUST_GROUP,
              "host/abi.rs and core/varnhold.h number the token kinds apart");
#endif

namespace {

vh_result answer(bool ok, int32_t token, String& text) {
  const size_t len = text.size();
  return vh_result{ok ? 1u : 0u, token, text.release(), len};
}

}  // namespace

extern "C" vh_result vh_parse_args(const vh_token* tokens, size_t count) {
  // The grammar reads at most four tokens.
  varnhold::Token args[4];
  if (count > 4) count = 4;
  for (size_t i = 0; i < count; ++i) {
    args[i].kind = static_cast<TokenKind>(tokens[i].kind);
    args[i].text = Text(tokens[i].text, tokens[i].len);
    args[i].punct = tokens[i].punct;
  }
  varnhold::ArgsResult parsed =
      varnhold::parse_args(args, count, varnhold::string_literal_value);
  if (!parsed.ok) {
    String message;
    message.append(Text(parsed.message, strlen(parsed.message)));
    return answer(false, parsed.token, message);
  }
  if (!parsed.has_label) return vh_result{1, -1, nullptr, 0};
  return answer(true, -1, parsed.feature_label);
}

extern "C" int vh_has_doc_comments(const char* text, size_t len) {
  return varnhold::has_doc_comments(Text(text, len)) ? 1 : 0;
}

extern "C" vh_result vh_process_toml(const char* text, size_t len,
                                     const char* label, size_t label_len) {
  const Text format(label, label_len);
  varnhold::Result result =
      varnhold::process_toml(Text(text, len), label ? &format : nullptr);
  return answer(result.ok, -1, result.text);
}

extern "C" void vh_free(vh_result* result) {
  if (!result) return;
  free(result->text);
  result->text = nullptr;
  result->len = 0;
}

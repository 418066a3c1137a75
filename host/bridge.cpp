// The C ABI over the core: one call per expansion, nothing thrown across it,
// and every text handed out allocated here and freed by `vh_result_free`.
#include "bridge.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "literal.h"
#include "varnhold.h"

namespace {

vh_result make_result(uint32_t kind, int32_t token, const std::string& text) {
  vh_result result{kind, token, nullptr, 0};
  // malloc(0) may answer null; one byte more keeps a null text meaning
  // "no memory" only.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return vh_result{VH_RESULT_ABORT, -1, nullptr, 0};
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  result.text = copy;
  result.len = text.size();
  return result;
}

vh_result expand(const vh_token* tokens, size_t count) {
  varnhold::Token args[4];
  if (count > 4) count = 4;
  for (size_t i = 0; i < count; ++i) {
    args[i].kind = static_cast<varnhold::TokenKind>(tokens[i].kind);
    args[i].text = std::string_view(tokens[i].text, tokens[i].len);
    args[i].punct = static_cast<char32_t>(tokens[i].punct);
  }
  varnhold::ArgsResult parsed =
      varnhold::parse_args(args, count, varnhold::string_literal_value);
  if (!parsed.ok) {
    return make_result(VH_RESULT_ARG_ERROR, parsed.token, parsed.message);
  }
  varnhold::Expansion expansion = varnhold::varnhold_impl(parsed.args);
  switch (expansion.kind) {
    case varnhold::ExpansionKind::Literal:
      return make_result(VH_RESULT_LITERAL, -1, expansion.text);
    case varnhold::ExpansionKind::ErrorSource:
      return make_result(VH_RESULT_SOURCE, -1, expansion.text);
    case varnhold::ExpansionKind::Abort:
      break;
  }
  return make_result(VH_RESULT_ABORT, -1, expansion.text);
}

}  // namespace

extern "C" vh_result vh_expand(const vh_token* tokens, size_t count) {
  try {
    return expand(tokens, count);
  } catch (...) {
    // Only exhausted memory can be thrown here; the Rust side reports it.
    return vh_result{VH_RESULT_ABORT, -1, nullptr, 0};
  }
}

extern "C" void vh_result_free(vh_result* result) {
  if (!result) return;
  std::free(result->text);
  result->text = nullptr;
  result->len = 0;
}

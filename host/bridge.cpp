// The C ABI over the core: one call per expansion, nothing thrown across it,
// and every text handed out allocated here and freed by `vh_result_free`.
#include "bridge.h"

#include "literal.h"
#include "plain.h"

namespace {

using varnhold::plain::Buffer;
using varnhold::plain::Text;

// Hands a text out; no memory at all is answered as an abort with no text.
vh_result make_result(uint32_t kind, int32_t token, Buffer& text) {
  // The size without the NUL that `release` adds.
  const size_t len = text.size();
  char* out = text.failed() ? nullptr : text.release();
  if (!out) return vh_result{VH_RESULT_ABORT, -1, nullptr, 0};
  return vh_result{kind, token, out, len};
}

bool literal_value(void*, Text source, Buffer& value) {
  return varnhold::plain::string_literal_value(source, value);
}

}  // namespace

extern "C" vh_result vh_expand(const vh_token* tokens, size_t count) {
  namespace plain = varnhold::plain;
  plain::Token args[4];
  if (count > 4) count = 4;
  for (size_t i = 0; i < count; ++i) {
    args[i].kind = static_cast<plain::TokenKind>(tokens[i].kind);
    if (tokens[i].text) args[i].text = Text(tokens[i].text, tokens[i].len);
    args[i].punct = tokens[i].punct;
  }
  plain::ArgsResult parsed;
  plain::parse_args(args, count, literal_value, nullptr, parsed);
  if (parsed.outcome == plain::Outcome::Failed) {
    Buffer message;
    message.append(Text(parsed.message, std::strlen(parsed.message)));
    return make_result(VH_RESULT_ARG_ERROR, parsed.token, message);
  }
  if (parsed.outcome == plain::Outcome::OutOfMemory) {
    return vh_result{VH_RESULT_ABORT, -1, nullptr, 0};
  }
  const Text label = parsed.feature_label.text();
  plain::Expansion expansion;
  plain::varnhold_impl(parsed.has_label ? &label : nullptr, expansion);
  switch (expansion.kind) {
    case plain::ExpansionKind::Literal:
      return make_result(VH_RESULT_LITERAL, -1, expansion.text);
    case plain::ExpansionKind::ErrorSource:
      return make_result(VH_RESULT_SOURCE, -1, expansion.text);
    case plain::ExpansionKind::Abort:
      return make_result(VH_RESULT_ABORT, -1, expansion.text);
    case plain::ExpansionKind::OutOfMemory:
      break;
  }
  return vh_result{VH_RESULT_ABORT, -1, nullptr, 0};
}

extern "C" void vh_result_free(vh_result* result) {
  if (!result) return;
  std::free(result->text);
  result->text = nullptr;
  result->len = 0;
}

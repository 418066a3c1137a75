// The macro's argument grammar: nothing at all, or exactly `feature_label`,
// `=` and a string literal whose value contains "{feature}".
#include "varnhold.h"

namespace varnhold {

namespace {

ArgsResult failure(const char* message, int token) {
  ArgsResult result;
  result.ok = false;
  result.message = message;
  result.token = token;
  return result;
}

}  // namespace

ArgsResult parse_args(const Token* tokens, size_t count,
                      StringValueFn string_value) {
  // Each step reads one more token; an input that ends before a step that
  // needs a token is reported at the call site.
  const char* const expected_string =
      "expected a string literal containing the substring \"{feature}\"";
  if (count == 0) return ArgsResult();

  const Token& key = tokens[0];
  if (key.kind != TokenKind::Ident || key.text != Text("feature_label")) {
    return failure("expected `feature_label`", 0);
  }

  if (count < 2) return failure("expected `=`", -1);
  // Only the character counts, so the `=` of `==` or `=>` passes here.
  if (tokens[1].kind != TokenKind::Punct || tokens[1].punct != '=') {
    return failure("expected `=`", 1);
  }

  if (count < 3) return failure(expected_string, -1);
  ArgsResult result;
  const Token& literal = tokens[2];
  // The test is on the value with escapes resolved, not on the source text.
  if (literal.kind != TokenKind::Literal ||
      !string_value(literal.text, result.feature_label) ||
      !is_feature_label(result.feature_label.text())) {
    return failure(expected_string, 2);
  }

  if (count > 3) return failure("unexpected token after the format string", 3);
  result.has_label = true;
  return result;
}

}  // namespace varnhold

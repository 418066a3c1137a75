// The macro's argument grammar: nothing at all, or exactly `feature_label`,
// `=` and a string literal whose value contains "{feature}".
#include "varnhold.h"

#include <utility>

namespace varnhold {
namespace {

constexpr const char* kExpectedKey = "expected `feature_label`";
constexpr const char* kExpectedEquals = "expected `=`";
constexpr const char* kExpectedString =
    "expected a string literal containing the substring \"{feature}\"";
constexpr const char* kUnexpected = "unexpected token after the format string";

ArgsResult failure(const char* message, int token) {
  ArgsResult result;
  result.message = message;
  result.token = token;
  return result;
}

}  // namespace

ArgsResult parse_args(const Token* tokens, std::size_t count,
                      StringValueFn string_value) {
  // Each step reads one more token; the end of the input before a step that
  // needs a token is reported at the call site.
  if (count == 0) {
    ArgsResult result;
    result.ok = true;
    return result;
  }

  const Token& key = tokens[0];
  if (key.kind != TokenKind::Ident || key.text != "feature_label") {
    return failure(kExpectedKey, 0);
  }

  if (count < 2) return failure(kExpectedEquals, -1);
  const Token& equals = tokens[1];
  // Only the character counts, so the `=` of `==` or `=>` passes here.
  if (equals.kind != TokenKind::Punct || equals.punct != U'=') {
    return failure(kExpectedEquals, 1);
  }

  if (count < 3) return failure(kExpectedString, -1);
  const Token& literal = tokens[2];
  std::optional<std::string> value;
  if (literal.kind == TokenKind::Literal && string_value != nullptr) {
    value = string_value(literal.text);
  }
  // The test is on the value with escapes resolved, not on the source text.
  if (!value || value->find("{feature}") == std::string::npos) {
    return failure(kExpectedString, 2);
  }

  if (count > 3) return failure(kUnexpected, 3);

  ArgsResult result;
  result.ok = true;
  result.args.feature_label = std::move(value);
  return result;
}

}  // namespace varnhold

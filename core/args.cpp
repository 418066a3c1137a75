// The macro's argument grammar: nothing at all, or exactly `feature_label`,
// `=` and a string literal whose value contains "{feature}".
#include "plain.h"

namespace varnhold {
namespace plain {
namespace {

constexpr const char* kExpectedKey = "expected `feature_label`";
constexpr const char* kExpectedEquals = "expected `=`";
constexpr const char* kExpectedString =
    "expected a string literal containing the substring \"{feature}\"";
constexpr const char* kUnexpected = "unexpected token after the format string";

void failure(ArgsResult& result, const char* message, int token) {
  result.outcome = Outcome::Failed;
  result.has_label = false;
  result.feature_label.clear();
  result.message = message;
  result.token = token;
}

}  // namespace

void parse_args(const Token* tokens, std::size_t count, StringValueFn value,
                void* context, ArgsResult& result) {
  // Each step reads one more token; the end of the input before a step that
  // needs a token is reported at the call site.
  result.outcome = Outcome::Ok;
  result.has_label = false;
  result.feature_label.clear();
  if (count == 0) return;

  const Token& key = tokens[0];
  if (key.kind != TokenKind::Ident || key.text != Text("feature_label")) {
    return failure(result, kExpectedKey, 0);
  }

  if (count < 2) return failure(result, kExpectedEquals, -1);
  const Token& equals = tokens[1];
  // Only the character counts, so the `=` of `==` or `=>` passes here.
  if (equals.kind != TokenKind::Punct || equals.punct != U'=') {
    return failure(result, kExpectedEquals, 1);
  }

  if (count < 3) return failure(result, kExpectedString, -1);
  const Token& literal = tokens[2];
  Buffer& label = result.feature_label;
  const bool is_string = literal.kind == TokenKind::Literal &&
                         value != nullptr &&
                         value(context, literal.text, label);
  if (label.failed()) {
    result.outcome = Outcome::OutOfMemory;
    return;
  }
  // The test is on the value with escapes resolved, not on the source text.
  if (!is_string || label.text().find("{feature}") == npos) {
    return failure(result, kExpectedString, 2);
  }

  if (count > 3) return failure(result, kUnexpected, 3);
  result.has_label = true;
}

}  // namespace plain
}  // namespace varnhold

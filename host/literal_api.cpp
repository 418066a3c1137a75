// The standard-library form of the literal parser.
#include "literal_api.h"

#include <new>

#include "literal.h"

namespace varnhold {

std::optional<std::string> string_literal_value(std::string_view source) {
  plain::Buffer value;
  const bool ok = plain::string_literal_value(
      plain::Text(source.data(), source.size()), value);
  if (value.failed()) throw std::bad_alloc();
  if (!ok) return std::nullopt;
  return std::string(value.data(), value.size());
}

}  // namespace varnhold

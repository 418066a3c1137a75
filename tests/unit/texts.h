// Conversions between the core's views and strings and std::string, for
// readable tables and messages in the tests.
#pragma once

#include <string>
#include <string_view>

#include "varnhold.h"

namespace testing_texts {

inline varnhold::Text T(std::string_view s) {
  return varnhold::Text(s.data(), s.size());
}
inline std::string S(varnhold::Text t) { return std::string(t.data, t.size); }
inline std::string S(const varnhold::String& s) { return S(s.text()); }

}  // namespace testing_texts

// One package as the command hands it to the core's C ABI (command.h), for
// the fuzzers, benchmarks and checks that call the command's outputs on a
// manifest text of their own.
#pragma once

#include <string_view>

#include "command.h"

// `text` as Cargo.toml, and `orig` (when not null) as the Cargo.toml.orig
// beside it, both shown by their names; a package without a name of
// cargo's and that cargo's TOML reader accepts.
inline vh_package package_of(std::string_view text,
                             const std::string_view* orig = nullptr) {
  const vh_text none{nullptr, 0};
  return vh_package{{text.data(), text.size()},
                    none,
                    orig ? vh_text{orig->data(), orig->size()} : none,
                    {"Cargo.toml", 10},
                    {"Cargo.toml.orig", 15},
                    {"Cargo.toml", 10},
                    {"Cargo.toml.orig", 15},
                    none,
                    none,
                    none,
                    0,
                    0};
}

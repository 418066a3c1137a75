// Many answers at once, from many threads, over the same manifest texts and
// argument tokens: every result must equal the one that a single thread got
// first. The calls are the core's own (process_toml, has_doc_comments,
// parse_args) and the C ABI's that the binding makes (vh_parse_args,
// vh_has_doc_comments, vh_process_toml). Built with ThreadSanitizer by
// tests/reliability/run, which also reports any data race between the calls.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge.h"
#include "literal.h"
#include "varnhold.h"

namespace {

const char* const kManifests[] = {
    "[features]\ndefault = [\"std\"]\n#! Flags \xE2\x80\x94 \"quoted\"\n"
    "## Standard library\nstd = []\n## JSON \\ C:\\dir\njson = []\n"
    "[dependencies]\n## Optional\nd = { version = \"1\", optional = true }\n",
    "\xEF\xBB\xBF[features]\n## After a byte-order mark\na = []\n",
    "[features]\na = []\n",
    "[package]\n## Not here\nname = \"x\"\n",
    "[features]\nlist = [\n  \"a\",\n",
    "",
};

struct Outcome {
  int ok;
  int token;
  std::string text;
  bool operator==(const Outcome& o) const {
    return ok == o.ok && token == o.token && text == o.text;
  }
};

Outcome from_abi(vh_result r) {
  Outcome o{static_cast<int>(r.ok), r.token,
            std::string(r.text ? r.text : "", r.len)};
  vh_free(&r);
  return o;
}

varnhold::Text text_of(const std::string& s) {
  return varnhold::Text(s.data(), s.size());
}

vh_token abi_token(const varnhold::Token& t) {
  return vh_token{static_cast<uint32_t>(t.kind), t.punct, t.text.data,
                  t.text.size};
}

}  // namespace

int main() {
  const std::string label = "<code>{feature}</code>";
  const varnhold::Text format = text_of(label);
  static const char kLabel[] = "\"<code>{feature}</code>\"";
  const varnhold::Token label_tokens[] = {
      {varnhold::TokenKind::Ident, "feature_label", 0},
      {varnhold::TokenKind::Punct, {}, '='},
      {varnhold::TokenKind::Literal, kLabel, 0}};
  const varnhold::Token bad_tokens[] = {
      {varnhold::TokenKind::Ident, "label", 0}};
  std::vector<vh_token> abi_label, abi_bad;
  for (const varnhold::Token& t : label_tokens)
    abi_label.push_back(abi_token(t));
  for (const varnhold::Token& t : bad_tokens) abi_bad.push_back(abi_token(t));

  // Every operation that an expansion is made of, each yielding an outcome.
  std::vector<std::function<Outcome()>> ops;
  for (const char* m : kManifests) {
    const std::string text = m;
    ops.push_back([text] {
      varnhold::Result r = varnhold::process_toml(text_of(text), nullptr);
      return Outcome{r.ok, static_cast<int>(r.line),
                     std::string(r.text.text().data, r.text.size())};
    });
    ops.push_back([text, &format] {
      varnhold::Result r = varnhold::process_toml(text_of(text), &format);
      return Outcome{r.ok, static_cast<int>(r.line),
                     std::string(r.text.text().data, r.text.size())};
    });
    ops.push_back([text, &label] {
      return from_abi(vh_process_toml(text.data(), text.size(), label.data(),
                                      label.size()));
    });
    ops.push_back([text] {
      return Outcome{varnhold::has_doc_comments(text_of(text)),
                     vh_has_doc_comments(text.data(), text.size()), ""};
    });
  }
  ops.push_back([] { return from_abi(vh_parse_args(nullptr, 0)); });
  ops.push_back([&] { return from_abi(vh_parse_args(abi_label.data(), 3)); });
  ops.push_back([&] { return from_abi(vh_parse_args(abi_bad.data(), 1)); });
  ops.push_back([&] {
    varnhold::ArgsResult r =
        varnhold::parse_args(label_tokens, 3, varnhold::string_literal_value);
    return Outcome{
        r.ok, r.token,
        std::string(r.feature_label.text().data, r.feature_label.size())};
  });

  std::vector<Outcome> baseline;
  for (auto& op : ops) baseline.push_back(op());
  // The single-thread results are the answers' own, not failures alike.
  // Four operations per manifest: the list, the labelled list, the same
  // through the C ABI, and the probe (ok: the core's answer, token: the C
  // ABI's).
  const auto at = [&](std::size_t manifest, std::size_t op) -> const Outcome& {
    return baseline[4 * manifest + op];
  };
  const std::size_t n = ops.size();
  const bool sane =
      at(0, 0).ok == 1 &&
      at(0, 0).text.find("* **`std`** *(enabled by default)*") !=
          std::string::npos &&
      at(0, 1).text.find("* <code>std</code>") != std::string::npos &&
      at(0, 2).ok == 1 && at(0, 2).text == at(0, 1).text && at(0, 3).ok == 1 &&
      at(0, 3).token == 1 &&
      at(1, 0).text == "* **`a`** \xE2\x80\x94  After a byte-order mark\n" &&
      at(2, 0).text == "*No documented features in Cargo.toml*" &&
      at(2, 3).ok == 0 && at(2, 3).token == 0 && at(3, 0).ok == 0 &&
      at(3, 0).token == 3 &&
      at(3, 0).text ==
          "Comment cannot be associated with a feature: \"Not here\"" &&
      at(3, 2).ok == 0 && at(3, 2).text == at(3, 0).text && at(4, 0).ok == 0 &&
      at(4, 0).token == 2 &&
      at(5, 0).text == "*No documented features in Cargo.toml*" &&
      baseline[n - 4].ok == 1 && baseline[n - 4].text.empty() &&
      baseline[n - 3].text == label && baseline[n - 2].ok == 0 &&
      baseline[n - 2].token == 0 && baseline[n - 1].text == label;
  if (!sane) {
    std::fprintf(stderr,
                 "the single-thread answers are not the expected ones\n");
    return 1;
  }

  const unsigned threads = 16;
  const unsigned rounds = 1000;
  std::atomic<bool> go{false};
  std::atomic<unsigned> mismatches{0};
  std::atomic<unsigned> calls{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (unsigned round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < ops.size(); ++k) {
          // Each thread walks the operations in its own order.
          std::size_t i = (k * (2 * t + 1) + round) % ops.size();
          if (!(ops[i]() == baseline[i])) ++mismatches;
          ++calls;
        }
      }
    });
  }
  go = true;
  for (std::thread& th : pool) th.join();

  std::printf(
      "%u calls from %u threads over %zu operations: %u differ from one "
      "thread's\n",
      calls.load(), threads, ops.size(), mismatches.load());
  return mismatches == 0 ? 0 : 1;
}

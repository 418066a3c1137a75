// Many answers at once, from many threads, over the same manifest texts:
// every result must equal the one that a single thread got first. The calls
// are the core's own (process_toml, has_doc_comments, scans_orig,
// is_feature_label) and the C ABI's that the binding and the command make
// (vh_expand with and without Cargo.toml.orig and with its flags,
// vh_is_feature_label, vh_print_json).
// Built with ThreadSanitizer by tests/reliability/run, which also reports
// any data race between the calls.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../package.h"
#include "command.h"
#include "varnhold.h"

namespace {

const char* const kManifests[] = {
    "[features]\ndefault = [\"std\"]\n#! Flags \xE2\x80\x94 \"quoted\"\n"
    "## Standard library\nstd = [\"json\"]\n## JSON \\ C:\\dir\njson = []\n"
    "[dependencies]\n## Optional\nd = { version = \"1\", optional = true }\n",
    "\xEF\xBB\xBF[features]\n## After a byte-order mark\na = []\n",
    "[features]\na = []\n",
    "[package]\n## Not here\nname = \"x\"\n",
    "[features]\nlist = [\n  \"a\",\n",
    "",
};
const char kOrig[] = "[features]\n## From the original\na = []\n";

struct Outcome {
  int ok;
  int line;
  std::string text;
  bool operator==(const Outcome& o) const {
    return ok == o.ok && line == o.line && text == o.text;
  }
};

Outcome from_abi(vh_result r) {
  Outcome o{r.status == VH_OK, static_cast<int>(r.line),
            std::string(r.text, r.len)};
  vh_free(r.text);
  return o;
}

Outcome from_core(const varnhold::Result& r) {
  return Outcome{r.ok, static_cast<int>(r.line),
                 std::string(r.text.text().data, r.text.size())};
}

// The JSON document of the command, of one package beside its original;
// its two texts as one.
Outcome json_of(const std::string& text, const std::string& orig) {
  const std::string_view original = orig;
  const vh_package p = package_of(text, &original);
  const vh_output r = vh_print_json(&p, 1, nullptr);
  Outcome o{r.status == 0, 0,
            std::string(r.out, r.out_len) + std::string(r.err, r.err_len)};
  vh_free(r.out);
  vh_free(r.err);
  return o;
}

varnhold::Text text_of(const std::string& s) {
  return varnhold::Text(s.data(), s.size());
}

}  // namespace

int main() {
  const std::string label = "<code>{feature}</code>";
  const varnhold::Text format = text_of(label);
  const std::string orig = kOrig;
  const varnhold::Text orig_text = text_of(orig);

  // Every operation that an expansion is made of, each yielding an outcome.
  std::vector<std::function<Outcome()>> ops;
  for (const char* m : kManifests) {
    const std::string text = m;
    ops.push_back([text] {
      return from_core(varnhold::process_toml(text_of(text), {}));
    });
    ops.push_back([text, &format] {
      return from_core(varnhold::process_toml(text_of(text), {&format}));
    });
    ops.push_back([text, &label] {
      return from_abi(vh_expand(text.data(), text.size(), nullptr, 0,
                                label.data(), label.size(), 0));
    });
    // The probe: ok is the core's answer, line the core's choice beside a
    // documented original, text the C ABI's expansion beside it.
    ops.push_back([text, &orig, &orig_text] {
      Outcome o = from_abi(vh_expand(text.data(), text.size(), orig.data(),
                                     orig.size(), nullptr, 0, 0));
      o.ok = varnhold::has_doc_comments(text_of(text));
      o.line = varnhold::scans_orig(text_of(text), &orig_text);
      return o;
    });
    ops.push_back([text] {
      return from_abi(vh_expand(text.data(), text.size(), nullptr, 0, nullptr,
                                0, VH_ENABLES | VH_IMPLIED_DEFAULTS));
    });
    ops.push_back([text, &orig] { return json_of(text, orig); });
  }
  ops.push_back([&label] {
    return Outcome{vh_is_feature_label(label.data(), label.size()),
                   varnhold::is_feature_label(text_of(label)), ""};
  });
  ops.push_back([&orig] {
    return Outcome{vh_is_feature_label(orig.data(), orig.size()), 0, ""};
  });
  ops.push_back([&orig] {
    const char plain[] = "[features]\na = []\n";
    return from_abi(vh_expand(plain, sizeof plain - 1, orig.data(), orig.size(),
                              nullptr, 0, 0));
  });

  std::vector<Outcome> baseline;
  for (auto& op : ops) baseline.push_back(op());
  // The single-thread results are the answers' own, not failures alike.
  // Six operations per manifest: the list, the labelled list, the same
  // through the C ABI, the probe, the list with both flags, and the JSON.
  const auto at = [&](std::size_t manifest, std::size_t op) -> const Outcome& {
    return baseline[6 * manifest + op];
  };
  const std::string orig_list = "* **`a`** \xE2\x80\x94  From the original\n";
  const std::size_t n = ops.size();
  const bool sane =
      at(0, 0).ok == 1 &&
      at(0, 0).text.find("* **`std`** *(enabled by default)*") !=
          std::string::npos &&
      at(0, 1).text.find("* <code>std</code>") != std::string::npos &&
      at(0, 2).ok == 1 && at(0, 2).text == at(0, 1).text && at(0, 3).ok == 1 &&
      at(0, 3).line == 0 && at(0, 3).text == at(0, 0).text &&
      at(0, 4).text.find("* **`json`** *(enabled by default via `std`)*") !=
          std::string::npos &&
      at(0, 4).text.find("\n\n  Enables `json`.\n") != std::string::npos &&
      at(1, 0).text == "* **`a`** \xE2\x80\x94  After a byte-order mark\n" &&
      at(2, 0).text == "*No documented features in Cargo.toml*" &&
      at(2, 3).ok == 0 && at(2, 3).line == 1 && at(2, 3).text == orig_list &&
      at(2, 5).text.find("\"manifest_path\": \"Cargo.toml.orig\",") !=
          std::string::npos &&
      at(0, 5).text.find(
          "\"name\": \"d\",\n          \"kind\": "
          "\"dependency\"") != std::string::npos &&
      at(3, 0).ok == 0 && at(3, 0).line == 3 &&
      at(3, 0).text ==
          "Comment cannot be associated with a feature: \"Not here\"" &&
      at(3, 2).ok == 0 && at(3, 2).text == at(3, 0).text &&
      at(3, 2).line == 3 && at(4, 0).ok == 0 && at(4, 0).line == 2 &&
      at(4, 4).text == at(4, 0).text &&
      at(5, 0).text == "*No documented features in Cargo.toml*" &&
      baseline[n - 3].ok == 1 && baseline[n - 3].line == 1 &&
      baseline[n - 2].ok == 0 && baseline[n - 1].text == orig_list;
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

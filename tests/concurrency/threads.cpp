// Many expansions at once, from many threads, over the same manifest files:
// every result must equal the one that a single thread got first. Built
// with ThreadSanitizer by tests/reliability/run, which also reports any
// data race between the calls.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge.h"
#include "varnhold.h"

namespace {

struct Fixture {
  const char* name;
  const char* cargo_toml;  // nullptr: no file; "/": a directory
  const char* orig;        // nullptr: no file
};

const Fixture kFixtures[] = {
    {"documented",
     "[features]\ndefault = [\"std\"]\n#! Flags \xE2\x80\x94 \"quoted\"\n"
     "## Standard library\nstd = []\n## JSON \\ C:\\dir\njson = []\n"
     "[dependencies]\n## Optional\nd = { version = \"1\", optional = true }\n",
     nullptr},
    {"fallback", "[features]\na = []\n",
     "[features]\n## From the original\na = []\n"},
    {"bad-fallback", "[features]\na = []\n", "[features]\n## \xFF\na = []\n"},
    {"scan-error", "[package]\n## Not here\nname = \"x\"\n", nullptr},
    {"not-utf8", "[features]\n## caf\xE9\na = []\n", nullptr},
    {"missing", nullptr, nullptr},
    {"directory", "/", nullptr},
};

void write_file(const std::string& path, const char* data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(2);
  }
  std::fputs(data, f);
  std::fclose(f);
}

struct Outcome {
  int kind;
  std::string text;
  bool operator==(const Outcome& o) const {
    return kind == o.kind && text == o.text;
  }
};

Outcome abi(const std::vector<vh_token>& tokens) {
  vh_result r = vh_expand(tokens.data(), tokens.size());
  Outcome o{static_cast<int>(r.kind), std::string(r.text ? r.text : "", r.len)};
  vh_result_free(&r);
  return o;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/varnhold-threads-XXXXXX";
  if (!::mkdtemp(tmpl)) return 2;
  const std::string root = tmpl;
  std::vector<std::string> dirs;
  std::vector<std::string> texts;
  for (const Fixture& f : kFixtures) {
    std::string dir = root + "/" + f.name;
    ::mkdir(dir.c_str(), 0755);
    if (f.cargo_toml && std::string(f.cargo_toml) == "/") {
      ::mkdir((dir + "/Cargo.toml").c_str(), 0755);
    } else if (f.cargo_toml) {
      write_file(dir + "/Cargo.toml", f.cargo_toml);
      texts.emplace_back(f.cargo_toml);
    }
    if (f.orig) write_file(dir + "/Cargo.toml.orig", f.orig);
    dirs.push_back(dir);
  }
  // Read by every call that goes through the environment; set before any
  // thread starts and never changed.
  ::setenv("CARGO_MANIFEST_DIR", dirs[0].c_str(), 1);

  varnhold::Args plain;
  varnhold::Args labelled;
  labelled.feature_label = "<code>{feature}</code>";
  static const char kLabel[] = "\"<code>{feature}</code>\"";
  const std::vector<vh_token> label_tokens = {
      {VH_IDENT, 0, "feature_label", 13},
      {VH_PUNCT, '=', nullptr, 0},
      {VH_LITERAL, 0, kLabel, sizeof kLabel - 1}};
  const std::vector<vh_token> bad_tokens = {{VH_IDENT, 0, "label", 5}};

  // Every operation that an expansion is made of, each yielding an outcome.
  std::vector<std::function<Outcome()>> ops;
  for (const std::string& dir : dirs) {
    for (const varnhold::Args* args : {&plain, &labelled}) {
      ops.push_back([dir, args] {
        varnhold::Expansion e = varnhold::expand_in_dir(dir, *args);
        return Outcome{static_cast<int>(e.kind), e.text};
      });
    }
  }
  for (const std::string& text : texts) {
    ops.push_back([text, &labelled] {
      varnhold::TextResult r = varnhold::process_toml(text, labelled);
      return Outcome{r.ok ? 1 : 0, r.text};
    });
    ops.push_back([text] {
      return Outcome{varnhold::has_doc_comments(text), ""};
    });
  }
  ops.push_back([] { return abi({}); });
  ops.push_back([&] { return abi(label_tokens); });
  ops.push_back([&] { return abi(bad_tokens); });
  ops.push_back([&] {
    varnhold::Expansion e = varnhold::varnhold_impl(plain);
    return Outcome{static_cast<int>(e.kind), e.text};
  });

  std::vector<Outcome> baseline;
  for (auto& op : ops) baseline.push_back(op());
  // The single-thread results are the expansions' own, not failures alike.
  const auto literal = static_cast<int>(varnhold::ExpansionKind::Literal);
  const auto source = static_cast<int>(varnhold::ExpansionKind::ErrorSource);
  const bool sane =
      baseline[0].kind == literal &&
      baseline[0].text.find("* **`std`** *(enabled by default)*") !=
          std::string::npos &&
      baseline[1].text.find("* <code>std</code>") != std::string::npos &&
      baseline[2].text == "* **`a`** \xE2\x80\x94  From the original\n" &&
      baseline[4].text == "*No documented features in Cargo.toml*" &&
      baseline[6].kind == source && baseline[8].kind == source &&
      baseline[10].kind == source && baseline[12].kind == source &&
      baseline[ops.size() - 4].kind == VH_RESULT_LITERAL &&
      baseline[ops.size() - 3].kind == VH_RESULT_LITERAL &&
      baseline[ops.size() - 2].kind == VH_RESULT_ARG_ERROR &&
      baseline[ops.size() - 1] == baseline[0];
  if (!sane) {
    std::fprintf(stderr,
                 "the single-thread expansions are not the expected ones\n");
    return 1;
  }

  const unsigned threads = 16;
  const unsigned rounds = 40;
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

  for (const std::string& dir : dirs) {
    ::unlink((dir + "/Cargo.toml").c_str());
    ::rmdir((dir + "/Cargo.toml").c_str());
    ::unlink((dir + "/Cargo.toml.orig").c_str());
    ::rmdir(dir.c_str());
  }
  ::rmdir(root.c_str());

  std::printf(
      "%u calls from %u threads over %zu operations: %u differ from one "
      "thread's\n",
      calls.load(), threads, ops.size(), mismatches.load());
  return mismatches == 0 ? 0 : 1;
}

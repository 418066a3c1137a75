// Manifests far larger than any real one: a 100 MB manifest, values nested a
// million brackets deep, 10 MB lines, 100 000 features; and shapes that are
// timed at two sizes. Each case builds its manifest and, beside it, the
// answers that the rules give for it. The C++ is called as the binding calls
// it, through the C ABI: the choice of the text, the scan and the list in one
// call; and as the command calls it for its JSON document and lint report.
//
//   scale check [NAME...]    answers each case on a thread with a 256 KiB
//                            stack and compares with the expected answers
//                            byte for byte
//   scale memory [NAME...]   answers each case in a child process that reads
//                            the manifest from a file whole, as the binding
//                            does, and checks its peak memory against the
//                            size of the input
//   scale growth [NAME...]   times the shapes that a loop over the input
//                            for each of its parts would make quadratic, at
//                            n and 4n: the time must grow well below the
//                            square's 16 times
//   scale list               names the cases, then the growth shapes
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../package.h"
#include "command.h"

extern char** environ;

namespace {

struct Case {
  std::string text;                  // the manifest
  std::optional<std::string> label;  // feature_label, if any
  bool documented = true;            // the probe's answer
  bool ok = true;                    // the list, or else a message
  std::string expected;              // the Markdown or the message
};

struct Answer {
  bool documented = false;
  bool ok = false;
  std::string text;
};

// The text of an answer of the C ABI, released.
std::string take(vh_result r) {
  std::string text(r.text, r.len);
  vh_free(r.text);
  return text;
}

// What the binding asks of the C++ for one manifest text, through its one
// call. The probe's answer shows beside a documented Cargo.toml.orig: its
// own list comes back when the probe finds no documentation line in
// Cargo.toml's text, which is then expanded alone.
Answer answer(const char* text, std::size_t size,
              const std::optional<std::string>& label) {
  static const char orig[] = "[features]\n## O\no = []\n";
  const char* format = label ? label->data() : nullptr;
  const std::size_t format_size = label ? label->size() : 0;
  const std::string orig_list = take(
      vh_expand(orig, sizeof orig - 1, nullptr, 0, format, format_size, 0));
  Answer a;
  vh_result r =
      vh_expand(text, size, orig, sizeof orig - 1, format, format_size, 0);
  a.documented = !(r.status == VH_OK && r.len == orig_list.size() &&
                   std::memcmp(r.text, orig_list.data(), r.len) == 0);
  if (!a.documented) {
    vh_free(r.text);
    r = vh_expand(text, size, nullptr, 0, format, format_size, 0);
  }
  a.ok = r.status == VH_OK;
  a.text = take(r);
  return a;
}

using Maker = std::function<Case()>;

struct Named {
  const char* name;
  Maker make;
  double bound;  // allowed peak memory above the baseline, per input byte
};

constexpr std::size_t kMillion = 1000000;
constexpr std::size_t kMiB = 1024 * 1024;
const std::string kDefault = " *(enabled by default)*";
const std::string kDash = " \xE2\x80\x94";

Case big_manifest() {
  Case c;
  std::string& t = c.text;
  std::string& md = c.expected;
  const std::size_t target = 100 * kMiB;
  t.reserve(target + 8 * kMiB);
  md.reserve(target + 8 * kMiB);
  t += "[package]\nname = \"big\"\nversion = \"0.1.0\"\n\n[features]\n";
  std::string defaults;
  for (std::size_t i = 0; t.size() < target; ++i) {
    const std::string n = std::to_string(i);
    if (i % 1000 == 0) {
      t += "#! Group " + n + "\n";
      if (i > 0) md += '\n';
      md += " Group " + n + "\n";
    }
    t += "## Feature number " + n + "\n##\n## Needs \"quotes\" and \xC3\xBC\n";
    t += "feature-" + n + " = [\"dep-" + n + "\"]\n";
    md += "* **`feature-" + n + "`**";
    if (i % 10 == 0) {
      md += kDefault;
      defaults += "\"feature-" + n + "\", ";
    }
    md += kDash + "  Feature number " + n +
          "\n \n  Needs \"quotes\" and \xC3\xBC\n";
  }
  t += "default = [" + defaults + "]\n\n[dependencies]\n";
  t += "## An optional dependency\nhelper = { version = \"1\", optional = true "
       "}\n";
  md += "* **`helper`**" + kDash + "  An optional dependency\n";
  t += "#! The end\n";
  md += "\n The end\n";
  return c;
}

Case nested_line() {
  Case c;
  c.text = "[features]\n## Deep\ndeep = " + std::string(kMillion, '[') +
           std::string(kMillion, ']') +
           "\n## Braces\nbraces = " + std::string(kMillion / 2, '{') +
           std::string(kMillion / 2, '[') + std::string(kMillion / 2, ']') +
           std::string(kMillion / 2, '}') + "\n";
  c.expected =
      "* **`deep`**" + kDash + "  Deep\n* **`braces`**" + kDash + "  Braces\n";
  return c;
}

Case nested_lines() {
  Case c;
  c.text = "[features]\n## Over a million lines\nwide = [\n";
  for (std::size_t i = 0; i < kMillion; ++i) c.text += "[ # open\n";
  for (std::size_t i = 0; i < kMillion; ++i) c.text += "  ],\n";
  c.text += "]\n[dependencies]\n## Deep dependency\ndep = { x = " +
            std::string(kMillion, '[') + std::string(kMillion, ']') +
            ", optional = true }\n";
  c.expected = "* **`wide`**" + kDash + "  Over a million lines\n* **`dep`**" +
               kDash + "  Deep dependency\n";
  return c;
}

Case nested_unbalanced() {
  Case c;
  c.text = "[features]\n## Never closed\nopen = " + std::string(kMillion, '{') +
           "\n" + std::string(kMillion, '[') + "\n";
  c.ok = false;
  c.expected = "Parse error while parsing value open: unbalanced source";
  return c;
}

Case probe_deep_string() {
  // A million documentation lines inside a multi-line string: the probe
  // must not count them, so the binding would read Cargo.toml.orig (absent
  // here) and scan Cargo.toml. The scanner reads them as the string's
  // value, and the bare marker after the string (which the probe does not
  // count) as the comment of `x`.
  Case c;
  c.documented = false;
  c.text = "[features]\ndescription = \"\"\"\n";
  for (std::size_t i = 0; i < kMillion; ++i) c.text += "## inside \\\" \\\\\n";
  c.text += "\"\"\"\n##\nx = []\n";
  c.expected = "* **`x`**\n";
  return c;
}

Case long_lines() {
  Case c;
  const std::size_t ten = 10 * kMiB;
  std::string words;
  words.reserve(ten);
  while (words.size() < ten) words += "word \xE2\x80\x94 ";
  words.resize(ten);  // ends with a whole character: the pattern is ASCII there
  while (words.back() == ' ' ||
         static_cast<unsigned char>(words.back()) >= 0x80) {
    words.pop_back();
  }
  const std::string name(ten, 'n');
  c.text = "[features]\n## " + words + "\nlong-comment = []\n## Long name\n" +
           name + " = []\n## Long value\nlong-value = [\"" +
           std::string(ten, 'v') + "\"]\n";
  c.expected = "* **`long-comment`**" + kDash + "  " + words + "\n* **`" +
               name + "`**" + kDash + "  Long name\n* **`long-value`**" +
               kDash + "  Long value\n";
  return c;
}

Case long_header() {
  Case c;
  const std::string line = "[" + std::string(10 * kMiB, 'h');
  c.text = line;  // one line, no line feed at all
  c.documented = false;
  c.ok = false;
  c.expected = "Parse error while parsing line: " + line;
  return c;
}

Case many_features() {
  Case c;
  c.label = "<code>{feature}</code>";
  std::string defaults;
  c.text = "[features]\n";
  for (std::size_t i = 0; i < 100000; ++i) {
    const std::string n = std::to_string(i);
    c.text += "## Feature " + n + "\nf-" + n + " = []\n";
    defaults += "'f-" + n + "',";
    c.expected += "* <code>f-" + n + "</code>" + kDefault + kDash +
                  "  Feature " + n + "\n";
  }
  c.text += "default = [" + defaults + "]\n[dependencies]\n";
  for (std::size_t i = 0; i < 100000; ++i) {
    const std::string n = std::to_string(i);
    c.text += "## Dependency " + n + "\nd-" + n +
              " = { version = \"1\", optional = true }\n";
    c.expected +=
        "* <code>d-" + n + "</code>" + kDash + "  Dependency " + n + "\n";
  }
  return c;
}

Case many_defaults() {
  // The same short name listed over and over; the list holds it once.
  Case c;
  c.documented = false;
  c.text = "[features]\ndefault = [";
  while (c.text.size() < 20 * kMiB) c.text += "a,";
  c.text += "]\n";
  c.expected = "*No documented features in Cargo.toml*";
  return c;
}

Case many_short_entries() {
  // The smallest documented feature there is: three bytes of comment and
  // three of key, over and over.
  Case c;
  c.documented = false;  // bare "##" lines
  c.text = "[features]\n";
  while (c.text.size() < 20 * kMiB) c.text += "##\na=\n";
  const std::size_t n = (c.text.size() - 11) / 6;
  c.expected.reserve(n * 10);
  for (std::size_t i = 0; i < n; ++i) c.expected += "* **`a`**\n";
  return c;
}

// Peak memory above the baseline, in bytes per input byte. An expansion
// holds the whole text, the list of features and the Markdown at once, so a
// few bytes per input byte are its due; a feature costs a fixed record beside
// its texts, which the smallest features (six bytes each) make the most of.
// A name listed many times in "default" is held once ("default-repeats").
const std::vector<Named>& cases() {
  static const std::vector<Named> all = {
      {"manifest-100MB", big_manifest, 6.0},
      {"nested-line", nested_line, 4.0},
      {"nested-lines", nested_lines, 4.0},
      {"nested-unbalanced", nested_unbalanced, 4.0},
      {"probe-deep-string", probe_deep_string, 5.0},
      {"long-lines", long_lines, 5.0},
      {"long-header", long_header, 5.0},
      {"features-100000", many_features, 8.0},
      {"short-entries", many_short_entries, 32.0},
      {"default-repeats", many_defaults, 4.0},
  };
  return all;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(base && *base ? base : "/tmp") + "/varnhold-scale-XXXXXX";
  if (!::mkdtemp(&tmpl[0])) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  return tmpl;
}

void write_file(const std::string& path, const std::string& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() ||
      std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

void remove_dir(const std::string& dir) {
  ::unlink((dir + "/Cargo.toml").c_str());
  ::rmdir(dir.c_str());
}

// Runs `fn` on a thread with a small stack: a recursion that grows with the
// input would overflow it.
void on_small_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body,
                     const_cast<std::function<void()>*>(&fn)) != 0) {
    std::perror("pthread_create");
    std::exit(2);
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

bool selected(const char* name, int argc, char** argv) {
  if (argc <= 2) return true;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

int check(int argc, char** argv) {
  int failures = 0;
  for (const Named& n : cases()) {
    if (!selected(n.name, argc, argv)) continue;
    auto start = std::chrono::steady_clock::now();
    const Case c = n.make();
    const double made = seconds_since(start);

    Answer got;
    start = std::chrono::steady_clock::now();
    on_small_stack(
        [&] { got = answer(c.text.data(), c.text.size(), c.label); });
    const double took = seconds_since(start);

    const bool ok = got.documented == c.documented && got.ok == c.ok &&
                    got.text == c.expected;
    std::printf("%-20s %7.1f MB  %s  (made in %.2f s, answered in %.2f s)\n",
                n.name, c.text.size() / 1e6, ok ? "ok" : "WRONG", made, took);
    if (!ok) {
      ++failures;
      std::size_t at = 0;
      while (at < got.text.size() && at < c.expected.size() &&
             got.text[at] == c.expected[at]) {
        ++at;
      }
      std::printf(
          "  probe %d, expected %d; ok %d, expected %d; %zu bytes, expected "
          "%zu; first difference at %zu:\n"
          "  got      %.80s\n  expected %.80s\n",
          got.documented, c.documented, got.ok, c.ok, got.text.size(),
          c.expected.size(), at,
          got.text.c_str() + std::min(at, got.text.size()),
          c.expected.c_str() + std::min(at, c.expected.size()));
    }
  }
  std::printf("scale: %d failed\n", failures);
  return failures == 0 ? 0 : 1;
}

// The peak resident memory of this process image, in bytes: VmHWM belongs to
// the image that exec made, unlike the rusage figure, which also counts the
// parent's memory at the spawn.
long peak_resident() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0)
      kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(f);
  return kib * 1024;
}

// Child: reads DIR/Cargo.toml whole into one buffer of its size, as the
// binding does, answers it as the binding asks; prints its peak memory.
int expand_child(const char* dir, const char* label) {
  const std::string path = std::string(dir) + "/Cargo.toml";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  struct stat st;
  if (!f || ::fstat(fileno(f), &st) != 0) {
    std::perror(path.c_str());
    return 2;
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  char* text = static_cast<char*>(std::malloc(size ? size : 1));
  if (!text || std::fread(text, 1, size, f) != size) {
    std::perror(path.c_str());
    return 2;
  }
  std::fclose(f);
  std::optional<std::string> format;
  if (*label) format = label;
  Answer got;
  on_small_stack([&] { got = answer(text, size, format); });
  std::free(text);
  std::printf("%ld %zu\n", peak_resident(), got.text.size());
  return 0;
}

// Peak resident memory, in bytes, of one child expansion of `dir`.
long child_peak(const char* self, const std::string& dir,
                const std::string& label) {
  int out[2];
  if (::pipe(out) != 0) {
    std::perror("pipe");
    std::exit(2);
  }
  const char* argv[] = {self, "expand", dir.c_str(), label.c_str(), nullptr};
  pid_t pid;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  if (posix_spawn(&pid, self, &actions, nullptr, const_cast<char**>(argv),
                  environ) != 0) {
    std::perror("posix_spawn");
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char buf[128] = {0};
  std::size_t got = 0;
  for (ssize_t n; got < sizeof buf - 1 &&
                  (n = ::read(out[0], buf + got, sizeof buf - 1 - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  ::close(out[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the expansion of %s failed (status %d)\n",
                 dir.c_str(), status);
    std::exit(1);
  }
  long peak = std::strtol(buf, nullptr, 10);
  if (peak <= 0) {
    std::fprintf(stderr, "no peak memory from the expansion of %s\n",
                 dir.c_str());
    std::exit(1);
  }
  return peak;
}

int memory(int argc, char** argv) {
  const char* self = "/proc/self/exe";
  char path[4096];
  ssize_t len = ::readlink(self, path, sizeof path - 1);
  if (len <= 0) return 2;
  path[len] = '\0';

  const std::string empty_dir = make_temp_dir();
  write_file(empty_dir + "/Cargo.toml", "");
  const long baseline = child_peak(path, empty_dir, "");
  remove_dir(empty_dir);
  std::printf("baseline peak of an empty manifest: %.1f MB\n", baseline / 1e6);
  std::printf("%-20s %10s %12s %10s %8s\n", "case", "input MB", "peak MB",
              "per byte", "bound");
  int failures = 0;
  for (const Named& n : cases()) {
    if (!selected(n.name, argc, argv)) continue;
    std::string dir = make_temp_dir();
    std::size_t size;
    std::string label;
    {
      Case c = n.make();
      write_file(dir + "/Cargo.toml", c.text);
      size = c.text.size();
      label = c.label.value_or("");
    }
    const long peak = child_peak(path, dir, label);
    remove_dir(dir);
    const double per_byte = static_cast<double>(peak - baseline) / size;
    const bool ok = per_byte <= n.bound;
    std::printf("%-20s %10.1f %12.1f %10.2f %8.1f  %s\n", n.name, size / 1e6,
                peak / 1e6, per_byte, n.bound, ok ? "ok" : "OVER");
    if (!ok) ++failures;
  }
  std::printf("memory bounds: %d over\n", failures);
  return failures == 0 ? 0 : 1;
}

// ------------------------------------------------------------------ growth

// A shape of manifest whose cost would grow with the square of its size if a
// loop went over the input again for each of its parts, and the call that
// reads it as the binding or the command does. A call answers whether it
// got what the shape must give, so that an early error cannot pass for
// linear work.
struct Growth {
  const char* name;
  std::size_t n;  // the smaller size, compared with 4n
  std::function<std::string(std::size_t)> make;
  std::function<bool(const std::string&, std::size_t)> call;
};

// k copies of one key of `[features]`, each enabling its own name, which
// `default` enables: the default walk reaches the name once per copy.
std::string copies_of_one_key(std::size_t k) {
  std::string t = "[features]\ndefault = [\"a\"]\n";
  for (std::size_t i = 0; i < k; ++i) t += "## A\na = [\"a\"]\n";
  return t;
}

// A value that is a run of n quotes, after a documented feature.
std::string quote_run(char quote, std::size_t n) {
  return "[features]\n## Q\nq = []\nrun = " + std::string(n, quote) + "\n";
}

const std::vector<Growth>& growths() {
  // The macro's list with implied_defaults, from Cargo.toml.orig beside a
  // Cargo.toml without comments, as `cargo publish` leaves them: k entries
  // of `a`, the first named by `default`.
  const auto implied = [](const std::string& orig, std::size_t k) {
    static const char plain[] = "[features]\ndefault = [\"a\"]\na = []\n";
    const std::string list =
        take(vh_expand(plain, sizeof plain - 1, orig.data(), orig.size(),
                       nullptr, 0, VH_IMPLIED_DEFAULTS));
    const std::string entry = "* **`a`**" + kDefault + kDash + "  A\n";
    return list.size() == k * entry.size() &&
           list.compare(0, entry.size(), entry) == 0;
  };
  // The command's record of a manifest: its JSON document, which walks
  // `default`, and its lint report.
  const auto record = [](const std::string& text, std::size_t) {
    const vh_package p = package_of(text);
    const vh_output json = vh_print_json(&p, 1, nullptr);
    const vh_output lint = vh_lint(&p, 1, nullptr, VH_LINT_JSON);
    const bool ok =
        json.status == 0 && lint.status == 0 &&
        std::string(json.out, json.out_len).find("\"name\": \"a\"") !=
            std::string::npos;
    for (char* t : {json.out, json.err, lint.out, lint.err}) vh_free(t);
    return ok;
  };
  // Any answer: a run of quotes is no TOML, and the scan may stop at it with
  // an error or read it to its end; what is timed is how it gets there.
  const auto expand = [](const std::string& text, std::size_t) {
    take(vh_expand(text.data(), text.size(), nullptr, 0, nullptr, 0, 0));
    return true;
  };
  static const std::vector<Growth> all = {
      {"copies-implied-defaults", 20000, copies_of_one_key, implied},
      {"copies-record", 20000, copies_of_one_key, record},
      {"quotes-double", 64 * 1024,
       [](std::size_t n) { return quote_run('"', n); }, expand},
      {"quotes-single", 64 * 1024,
       [](std::size_t n) { return quote_run('\'', n); }, expand},
  };
  return all;
}

// The processor time of this thread, in seconds: what other processes take
// of a loaded machine is not counted.
double thread_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Seconds for `repeats` calls over one manifest; false when a call did not
// give what the shape must.
bool timed(const Growth& g, const std::string& text, std::size_t size,
           std::size_t repeats, double& seconds) {
  const double start = thread_seconds();
  bool ok = true;
  for (std::size_t i = 0; i < repeats; ++i) ok = g.call(text, size) && ok;
  seconds = thread_seconds() - start;
  return ok;
}

// Linear work grows about 4 times from n to 4n, quadratic work 16 times.
// Each figure is the least of several samples, since a busy machine only
// ever makes a sample slower; a sample repeats the call until it takes at
// least 50 ms at n, so that the clock's resolution does not count, and the
// same number of calls at 4n. At 4n, samples stop at the first within the
// bound, and there are fewer: a quadratic sample there takes seconds.
constexpr double kGrowthBound = 8.0;
constexpr double kSampleSeconds = 0.05;
constexpr int kSamples = 5, kLargeSamples = 3;

int growth(int argc, char** argv) {
  int failures = 0;
  for (const Growth& g : growths()) {
    if (!selected(g.name, argc, argv)) continue;
    const std::string small = g.make(g.n), large = g.make(4 * g.n);
    double first = 0;
    bool ok = timed(g, small, g.n, 1, first);
    const std::size_t repeats =
        first >= kSampleSeconds
            ? 1
            : static_cast<std::size_t>(kSampleSeconds / std::max(first, 1e-6)) +
                  1;
    double t_small = 0;
    for (int i = 0; i < kSamples; ++i) {
      double t = 0;
      ok = timed(g, small, g.n, repeats, t) && ok;
      t_small = i == 0 ? t : std::min(t_small, t);
    }
    double t_large = 0;
    for (int i = 0; i < kLargeSamples; ++i) {
      double t = 0;
      ok = timed(g, large, 4 * g.n, repeats, t) && ok;
      t_large = i == 0 ? t : std::min(t_large, t);
      if (t_large < kGrowthBound * t_small) break;
    }
    const double ratio = t_large / t_small;
    const bool linear = ratio < kGrowthBound;
    std::printf(
        "%-24s n %7zu: %8.2f ms, 4n: %8.2f ms (%zu calls each), growth "
        "%5.1f (bound %.0f)  %s\n",
        g.name, g.n, t_small * 1e3, t_large * 1e3, repeats, ratio, kGrowthBound,
        !ok      ? "WRONG ANSWER"
        : linear ? "ok"
                 : "STEEPER THAN LINEAR");
    if (!ok || !linear) ++failures;
  }
  std::printf("growth: %d failed\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "check";
  if (mode == "check") return check(argc, argv);
  if (mode == "memory") return memory(argc, argv);
  if (mode == "growth") return growth(argc, argv);
  if (mode == "expand" && argc == 4) return expand_child(argv[2], argv[3]);
  if (mode == "list") {
    for (const Named& n : cases()) std::printf("%s\n", n.name);
    for (const Growth& g : growths()) std::printf("%s\n", g.name);
    return 0;
  }
  std::fprintf(stderr, "usage: scale check|memory|growth|list [CASE...]\n");
  return 2;
}

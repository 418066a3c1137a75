// The varnhold command: the feature list of a crate's manifest, printed,
// synced into a README, linted or given as JSON, by the macro's own rules.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"

#ifndef VARNHOLD_VERSION
#define VARNHOLD_VERSION "unknown"
#endif

namespace varnhold::cli {
namespace {

constexpr int kOk = 0;
constexpr int kFinding = 1;
constexpr int kUsage = 2;

const char kHelp[] =
    "varnhold " VARNHOLD_VERSION
    " - the feature list of a crate's Cargo.toml, outside the compiler\n"
    "\n"
    "Usage:\n"
    "  varnhold [OPTIONS] [PATH]       print the Markdown that varnhold!() "
    "expands to\n"
    "  varnhold sync [OPTIONS] FILE    write it between the varnhold lines of "
    "FILE\n"
    "  varnhold lint [OPTIONS] [PATH]  name the features and optional "
    "dependencies\n"
    "                                  that have no ## documentation\n"
    "\n"
    "PATH is the crate: a directory or its Cargo.toml (default: the current\n"
    "directory). As for the macro, Cargo.toml.orig is read instead when only "
    "it\n"
    "holds ## or #! lines.\n"
    "\n"
    "Options:\n"
    "      --feature-label FMT   label each feature with FMT, in which "
    "{feature}\n"
    "                            stands for its name (the macro's "
    "feature_label)\n"
    "      --format FORMAT       markdown (the default) or json\n"
    "      --manifest-path PATH  the crate, for any command (sync's one "
    "argument\n"
    "                            is the file to update)\n"
    "      --check               sync: change nothing; show a diff and exit 1 "
    "when\n"
    "                            the section is out of date\n"
    "      --allow NAME          lint: accept NAME without documentation\n"
    "                            (repeatable); names beginning with _ are "
    "always\n"
    "                            accepted\n"
    "  -h, --help                print this help\n"
    "  -V, --version             print the version\n"
    "\n"
    "sync replaces what stands between these two lines of FILE:\n"
    "  <!-- varnhold:begin -->\n"
    "  <!-- varnhold:end -->\n"
    "\n"
    "Exit status: 0 on success, 1 on a finding (lint, sync --check) or a "
    "manifest\n"
    "error, 2 on a usage error. Colour only on a terminal, and never when "
    "NO_COLOR\n"
    "is set.\n";

// Colours for one output stream.
struct Style {
  bool on = false;
  const char* bold() const { return on ? "\x1b[1m" : ""; }
  const char* error() const { return on ? "\x1b[1;31m" : ""; }
  const char* warn() const { return on ? "\x1b[1;33m" : ""; }
  const char* gutter() const { return on ? "\x1b[1;34m" : ""; }
  const char* reset() const { return on ? "\x1b[0m" : ""; }
};

Style style_for(int fd) {
  const char* term = std::getenv("TERM");
  Style style;
  style.on = ::isatty(fd) == 1 && std::getenv("NO_COLOR") == nullptr &&
             !(term && std::strcmp(term, "dumb") == 0);
  return style;
}

void write_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_error(std::string_view message) {
  Style s = style_for(STDERR_FILENO);
  std::fprintf(stderr, "%serror%s: %.*s\n", s.error(), s.reset(),
               static_cast<int>(message.size()), message.data());
}

int usage_error(const std::string& message) {
  print_error(message);
  std::fputs("For the usage, run `varnhold --help`.\n", stderr);
  return kUsage;
}

// Physical line `number` (1-based) of a text, without its line end.
std::optional<std::string_view> line_of(std::string_view text,
                                        std::size_t number) {
  for (std::size_t n = 1; !text.empty(); ++n) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (n == number) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return line;
    }
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return std::nullopt;
}

// A manifest error: the macro's message, where the scan stopped, and that
// line of the manifest.
int manifest_error(std::string_view message, const std::string& path,
                   std::string_view text, std::size_t line) {
  print_error(message);
  Style s = style_for(STDERR_FILENO);
  std::optional<std::string_view> excerpt;
  if (line != 0) excerpt = line_of(text, line);
  if (!excerpt) {
    std::fprintf(stderr, "  %s-->%s %s\n", s.gutter(), s.reset(), path.c_str());
    return kFinding;
  }
  std::string number = std::to_string(line);
  if (number.size() < 2) number.insert(0, 2 - number.size(), ' ');
  std::string blank(number.size(), ' ');
  std::fprintf(stderr, "  %s-->%s %s:%zu\n", s.gutter(), s.reset(),
               path.c_str(), line);
  std::fprintf(stderr, "%s%s |%s\n", s.gutter(), blank.c_str(), s.reset());
  std::fprintf(stderr, "%s%s |%s %.*s\n", s.gutter(), number.c_str(), s.reset(),
               static_cast<int>(excerpt->size()), excerpt->data());
  return kFinding;
}

// ------------------------------------------------------------------ options

enum class Command { Print, Sync, Lint };

struct Options {
  Command command = Command::Print;
  std::optional<std::string> operand;  // PATH, or sync's FILE
  std::optional<std::string> manifest_path;
  std::optional<std::string> feature_label;
  bool json = false;
  bool format_given = false;
  bool check = false;
  std::vector<std::string> allow;
  bool help = false;
  bool version = false;
};

struct Parsed {
  bool ok = false;
  Options options;
  std::string error;
};

Parsed parse_options(int argc, char** argv) {
  Parsed parsed;
  Options& o = parsed.options;
  bool command_seen = false;
  bool positional_seen = false;
  bool options_done = false;
  auto fail = [&](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      std::string name = arg;
      std::optional<std::string> inline_value;
      if (std::size_t eq = arg.find('=');
          arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
      auto flag = [&]() { return !inline_value; };
      auto value = [&]() -> std::optional<std::string> {
        if (inline_value) return inline_value;
        if (i + 1 < argc) return std::string(argv[++i]);
        return std::nullopt;
      };
      if (name == "-h" || name == "--help") {
        if (!flag()) return fail(name + " takes no value");
        o.help = true;
      } else if (name == "-V" || name == "--version") {
        if (!flag()) return fail(name + " takes no value");
        o.version = true;
      } else if (name == "--check") {
        if (!flag()) return fail("--check takes no value");
        o.check = true;
      } else if (name == "--feature-label" || name == "--format" ||
                 name == "--manifest-path" || name == "--allow") {
        std::optional<std::string> v = value();
        if (!v) return fail(name + " needs a value");
        if (name == "--feature-label") {
          o.feature_label = *v;
        } else if (name == "--format") {
          if (*v != "markdown" && *v != "json") {
            return fail("--format is markdown or json, not `" + *v + "`");
          }
          o.json = *v == "json";
          o.format_given = true;
        } else if (name == "--manifest-path") {
          o.manifest_path = *v;
        } else {
          o.allow.push_back(*v);
        }
      } else {
        return fail("unknown option `" + arg + "`");
      }
      continue;
    }
    if (!command_seen && !positional_seen && (arg == "sync" || arg == "lint")) {
      o.command = arg == "sync" ? Command::Sync : Command::Lint;
      command_seen = true;
      continue;
    }
    if (positional_seen) return fail("unexpected argument `" + arg + "`");
    o.operand = arg;
    positional_seen = true;
  }
  if (o.help || o.version) {
    parsed.ok = true;
    return parsed;
  }

  if (o.check && o.command != Command::Sync) {
    return fail("--check belongs to `varnhold sync`");
  }
  if (!o.allow.empty() && o.command != Command::Lint) {
    return fail("--allow belongs to `varnhold lint`");
  }
  if (o.format_given && o.command != Command::Print) {
    return fail("--format belongs to the printing command, not to `varnhold " +
                std::string(o.command == Command::Sync ? "sync" : "lint") +
                "`");
  }
  if (o.feature_label) {
    if (o.command == Command::Lint || o.json) {
      return fail("--feature-label changes the Markdown list only");
    }
    if (o.feature_label->find("{feature}") == std::string::npos) {
      return fail(
          "--feature-label: expected a format string containing the "
          "substring \"{feature}\"");
    }
  }
  if (o.command == Command::Sync && !o.operand) {
    return fail(
        "`varnhold sync` needs the file to update, e.g. "
        "`varnhold sync README.md`");
  }
  if (o.command != Command::Sync && o.operand && o.manifest_path) {
    return fail("give the crate either as PATH or with --manifest-path");
  }
  parsed.ok = true;
  return parsed;
}

// ---------------------------------------------------------------- manifests

struct Loaded {
  bool ok = false;
  std::string path;  // the manifest read, or the one that failed
  std::string text;  // its text, or the error message
};

// Finds and reads the crate's manifest the way the macro does, from a
// directory, its Cargo.toml, or (named outright) any other manifest file.
Loaded load_crate(const std::string& crate) {
  Loaded loaded;
  std::string dir = crate;
  struct stat st;
  const bool exists = !crate.empty() && ::stat(crate.c_str(), &st) == 0;
  if (!exists || !S_ISDIR(st.st_mode)) {
    std::size_t slash = crate.rfind('/');
    std::string base =
        slash == std::string::npos ? crate : crate.substr(slash + 1);
    if (base == "Cargo.toml") {
      dir = slash == std::string::npos ? "" : crate.substr(0, slash + 1);
    } else if (exists) {
      FileRead read = read_text_file(crate);
      loaded.path = crate;
      loaded.ok = read.ok;
      loaded.text = read.ok ? std::move(read.text)
                            : "Can't open " + crate + ": " + read.text;
      return loaded;
    }
  }
  ManifestChoice choice = read_manifest(dir);
  loaded.ok = choice.ok;
  loaded.path = std::move(choice.path);
  loaded.text = std::move(choice.text);
  return loaded;
}

struct FileText {
  bool ok = false;
  std::string text;  // the content, or the error message
};

// Reads a file that the command updates; unlike a manifest it may hold any
// bytes.
FileText read_file(const std::string& path) {
  FileText result;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    result.text = "can't read " + path + ": " + std::strerror(errno);
    return result;
  }
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    result.text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  const int code = errno;
  std::fclose(f);
  if (failed) {
    result.text = "can't read " + path + ": " + std::strerror(code);
    return result;
  }
  result.ok = true;
  return result;
}

// ----------------------------------------------------------------- commands

int run_print(const Options& o, const std::string& crate) {
  Loaded m = load_crate(crate);
  if (!m.ok) return manifest_error(m.text, m.path, {}, 0);
  if (o.json) {
    Report report = report_manifest(m.text);
    if (!report.ok) {
      return manifest_error(report.error, m.path, m.text, report.line);
    }
    write_out(features_json(report));
    return kOk;
  }
  Args args;
  args.feature_label = o.feature_label;
  TextResult result = process_toml(m.text, args);
  if (!result.ok) {
    return manifest_error(result.text, m.path, m.text, result.line);
  }
  // Exactly the macro's literal value: no line feed of our own.
  write_out(result.text);
  return kOk;
}

int run_sync(const Options& o, const std::string& crate) {
  const std::string& file = *o.operand;
  Loaded m = load_crate(crate);
  if (!m.ok) return manifest_error(m.text, m.path, {}, 0);
  Args args;
  args.feature_label = o.feature_label;
  TextResult list = process_toml(m.text, args);
  if (!list.ok) {
    return manifest_error(list.text, m.path, m.text, list.line);
  }
  FileText before = read_file(file);
  if (!before.ok) {
    print_error(before.text);
    return kFinding;
  }
  SectionResult after = replace_section(before.text, list.text, file);
  if (!after.ok) {
    print_error(after.error);
    return kFinding;
  }
  if (o.check) {
    std::string diff = unified_diff(before.text, after.text, file,
                                    style_for(STDOUT_FILENO).on);
    if (diff.empty()) {
      std::printf("%s: the feature list is up to date\n", file.c_str());
      return kOk;
    }
    write_out(diff);
    std::fflush(stdout);
    print_error(file +
                ": the feature list is out of date; run `varnhold "
                "sync` without --check to update it");
    return kFinding;
  }
  if (after.text == before.text) {
    std::printf("%s: the feature list is up to date\n", file.c_str());
    return kOk;
  }
  WriteResult written = write_atomically(file, after.text);
  if (!written.ok) {
    print_error(written.error);
    return kFinding;
  }
  std::printf("%s: feature list updated from %s\n", file.c_str(),
              m.path.c_str());
  return kOk;
}

int run_lint(const Options& o, const std::string& crate) {
  Loaded m = load_crate(crate);
  if (!m.ok) return manifest_error(m.text, m.path, {}, 0);
  Report report = report_manifest(m.text);
  if (!report.ok) {
    return manifest_error(report.error, m.path, m.text, report.line);
  }
  Style s = style_for(STDOUT_FILENO);
  std::size_t found = 0;
  for (const Undocumented& u : report.undocumented) {
    if (!u.name.empty() && u.name[0] == '_') continue;  // internal
    bool allowed = false;
    for (const std::string& name : o.allow) allowed = allowed || name == u.name;
    if (allowed) continue;
    ++found;
    std::printf("%s%s:%zu:%s %sundocumented%s %s `%s`\n", s.bold(),
                m.path.c_str(), u.line, s.reset(), s.warn(), s.reset(),
                u.dependency ? "optional dependency" : "feature",
                u.name.c_str());
  }
  if (found == 0) {
    std::printf("%s: every feature and optional dependency is documented\n",
                m.path.c_str());
    return kOk;
  }
  std::fflush(stdout);
  print_error(std::to_string(found) +
              (found == 1 ? " feature or optional dependency has"
                          : " features or optional dependencies have") +
              " no ## documentation: write a `## ...` line above each, or "
              "accept one with --allow NAME");
  return kFinding;
}

int run(int argc, char** argv) {
  Parsed parsed = parse_options(argc, argv);
  if (!parsed.ok) return usage_error(parsed.error);
  const Options& o = parsed.options;
  if (o.help) {
    write_out(kHelp);
    return kOk;
  }
  if (o.version) {
    write_out("varnhold " VARNHOLD_VERSION "\n");
    return kOk;
  }
  std::string crate = o.manifest_path.value_or(
      o.command == Command::Sync ? std::string() : o.operand.value_or(""));
  switch (o.command) {
    case Command::Print:
      return run_print(o, crate);
    case Command::Sync:
      return run_sync(o, crate);
    case Command::Lint:
      return run_lint(o, crate);
  }
  return kUsage;
}

}  // namespace
}  // namespace varnhold::cli

int main(int argc, char** argv) {
  int status = 2;
  try {
    status = varnhold::cli::run(argc, argv);
  } catch (const std::exception& e) {
    varnhold::cli::print_error(e.what());
    return 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    varnhold::cli::print_error(std::string("can't write the output: ") +
                               std::strerror(errno));
    return 1;
  }
  return status;
}

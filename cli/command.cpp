// The varnhold command: the feature list of a crate's manifest, printed,
// synced into a README, linted or given as JSON, by the macro's own rules,
// for one package or the members of a workspace.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "cli.h"

namespace varnhold::cli {
namespace {

// Turns a command line into output and an exit status. The C entry point calls `run`, which parses
// the arguments, settles the colours, asks for the selected packages and hands them to printing,
// syncing or linting. Those commands work package by package: a manifest that fails is reported,
// the status remembers it, and the loop goes on to the next. `Context` is filled in at the start
// of `run` and only read afterwards. Results go to stdout and messages to stderr, with stdout
// flushed before a message so that the two appear in order.
constexpr int kOk = 0;
// Also the status for a manifest or README that can't be read or written, not just for lint
// findings and stale lists.
constexpr int kFinding = 1;
constexpr int kUsage = 2;

// `Auto` is settled separately for each stream, in `style_for`.
enum class Color { Auto, Always, Never };

// What every part of a run shares: the command's name, the colours and
// whether status lines are wanted.
struct Context {
  // The name that messages and suggested commands use; `run` replaces it when cargo started the
  // program.
  std::string program = "varnhold";
  Color color = Color::Auto;
  bool quiet = false;
};

// Colours for one output stream.
struct Style {
  // When off, every code is an empty string, so the same format strings serve coloured and plain
  // output.
  bool on = false;
  const char* bold() const { return on ? "\x1b[1m" : ""; }
  const char* error() const { return on ? "\x1b[1;31m" : ""; }
  const char* warn() const { return on ? "\x1b[1;33m" : ""; }
  const char* gutter() const { return on ? "\x1b[1;34m" : ""; }
  const char* reset() const { return on ? "\x1b[0m" : ""; }
};

// Decides for one file descriptor, since stdout may go to a file while stderr is still a terminal.
// An explicit choice skips the checks of the terminal and the environment.
Style style_for(const Context& ctx, int fd) {
  Style style;
  if (ctx.color != Color::Auto) {
    style.on = ctx.color == Color::Always;
    return style;
  }
  const char* term = std::getenv("TERM");
  // `NO_COLOR` counts as soon as it is set, even to an empty value. An unset `TERM` does not turn
  // colours off.
  style.on = ::isatty(fd) == 1 && std::getenv("NO_COLOR") == nullptr &&
             !(term && std::strcmp(term, "dumb") == 0);
  return style;
}

// Writes by length, so the view needs no terminating NUL. A failed write is not reported here but
// by the check of stdout at the end of `varnhold_cli_main`.
void write_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_error(const Context& ctx, std::string_view message) {
  // Without the flush, buffered results could appear after an error that came later.
  std::fflush(stdout);
  Style s = style_for(ctx, STDERR_FILENO);
  std::fprintf(stderr, "%serror%s: %.*s\n", s.error(), s.reset(),
               static_cast<int>(message.size()), message.data());
}

// Answers the usage status, so that a caller can report and return in one statement.
int usage_error(const Context& ctx, const std::string& message) {
  print_error(ctx, message);
  std::fprintf(stderr, "For the usage, run `%s --help`.\n",
               ctx.program.c_str());
  return kUsage;
}

// Physical line `number` (1-based) of a text, without its line end.
std::optional<std::string_view> line_of(std::string_view text,
                                        std::size_t number) {
  for (std::size_t n = 1; !text.empty(); ++n) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (n == number) {
      // The carriage return of a CRLF file would move the cursor back if it were printed to a
      // terminal.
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
int manifest_error(const Context& ctx, std::string_view message,
                   const std::string& path, std::string_view text,
                   std::size_t line) {
  // The result is the same status on every path, so callers can assign or return it directly.
  print_error(ctx, message);
  Style s = style_for(ctx, STDERR_FILENO);
  const std::string shown = display_path(path);
  std::optional<std::string_view> excerpt;
  if (line != 0) excerpt = line_of(text, line);
  if (!excerpt) {
    std::fprintf(stderr, "  %s-->%s %s\n", s.gutter(), s.reset(),
                 shown.c_str());
    return kFinding;
  }
  std::string number = std::to_string(line);
  if (number.size() < 2) number.insert(0, 2 - number.size(), ' ');
  std::string blank(number.size(), ' ');
  std::fprintf(stderr, "  %s-->%s %s:%zu\n", s.gutter(), s.reset(),
               shown.c_str(), line);
  std::fprintf(stderr, "%s%s |%s\n", s.gutter(), blank.c_str(), s.reset());
  std::fprintf(stderr, "%s%s |%s %.*s\n", s.gutter(), number.c_str(), s.reset(),
               static_cast<int>(excerpt->size()), excerpt->data());
  return kFinding;
}

// ------------------------------------------------------------------ options

enum class Command { Print, Sync, Lint, Help };

// What `lint` prints.
enum class LintFormat { Text, Json, Github };

// What the arguments said, filled in any order; `parse_options` checks the combinations once all
// of them are read.
struct Options {
  Command command = Command::Print;
  // For printing and linting, the parser moves this into `selection.manifest_path`; for sync it
  // stays here as the file to update.
  std::optional<std::string> operand;  // PATH, sync's FILE or help's COMMAND
  Selection selection;
  std::optional<std::string> feature_label;
  bool enables = false;           // --enables
  bool implied_defaults = false;  // --implied-defaults
  // Kept as written until the command is known, because `--format json lint` is allowed and each
  // command accepts different words.
  std::optional<std::string> format;
  bool json = false;  // the printing command's --format json
  LintFormat lint_format = LintFormat::Text;
  bool check = false;
  bool quiet = false;
  std::optional<std::string> color;
  std::vector<std::string> allow;
  bool help = false;
  bool version = false;
};

// After a failure, `options` still holds what was read before it, and `run` takes the colour
// setting from there.
struct Parsed {
  bool ok = false;
  Options options;
  std::string error;
};

// Printing has no name of its own; the empty string also selects the general help in `run`.
const char* command_name(Command c) {
  return c == Command::Sync   ? "sync"
         : c == Command::Lint ? "lint"
         : c == Command::Help ? "help"
                              : "";
}

// The colour setting: --color, else CARGO_TERM_COLOR, else auto.
bool color_choice(const std::optional<std::string>& flag, Color& color,
                  std::string& error) {
  // `color` is left as it was when neither source gives a value. An empty variable counts as
  // unset, and the flag wins, so a bad value in the environment does no harm beside it.
  const char* env = std::getenv("CARGO_TERM_COLOR");
  std::string value;
  std::string origin;
  if (flag) {
    value = *flag;
    origin = "--color";
  } else if (env && *env) {
    value = env;
    origin = "CARGO_TERM_COLOR";
  } else {
    return true;
  }
  if (value == "auto") {
    color = Color::Auto;
  } else if (value == "always") {
    color = Color::Always;
  } else if (value == "never") {
    color = Color::Never;
  } else {
    // Names the source, since a bad value may come from the environment and not from the command
    // line.
    error = origin + " is auto, always or never, not `" + value + "`";
    return false;
  }
  return true;
}

// Works in two steps: the loop collects options and positional arguments, then the checks below it
// look at the combinations. They have to wait, because an option may stand before the command it
// belongs to.
Parsed parse_options(const std::string& program, int argc, char** argv) {
  Parsed parsed;
  Options& o = parsed.options;
  bool command_seen = false;
  bool positional_seen = false;
  bool options_done = false;
  // Hands back a copy of `parsed` whose `ok` is still false, so every failure is a plain `return
  // fail(...)`.
  auto fail = [&](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };
  // Cargo runs `cargo-varnhold varnhold ARGS` for `cargo varnhold ARGS`.
  int first = argc > 1 && std::strcmp(argv[1], "varnhold") == 0 ? 2 : 1;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    // Only the first `--` ends the options; a second one is an ordinary argument.
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    // A lone `-` is too short to be an option and counts as a positional argument.
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      std::string name = arg;
      std::optional<std::string> inline_value;
      // Splits at the first `=` only, so `--feature-label=a=b` has the value `a=b`. `-pfoo` is
      // read as `-p` with the value `foo`.
      if (std::size_t eq = arg.find('=');
          arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      } else if (arg.rfind("-p", 0) == 0 && arg.size() > 2) {
        name = "-p";
        inline_value = arg.substr(2);
      }
      auto flag = [&]() { return !inline_value; };
      // Takes the next argument whatever it looks like, even one that starts with a dash, and
      // advances `i` past it. It must therefore be called once per option at most.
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
      } else if (name == "--check" || name == "--workspace" ||
                 name == "--enables" || name == "--implied-defaults" ||
                 name == "-q" || name == "--quiet") {
        if (!flag()) return fail(name + " takes no value");
        // The last arm stands for `-q` and `--quiet`; a name added to the condition above needs an
        // arm of its own, or it would set `quiet`.
        bool& set = name == "--check"              ? o.check
                    : name == "--workspace"        ? o.selection.workspace
                    : name == "--enables"          ? o.enables
                    : name == "--implied-defaults" ? o.implied_defaults
                                                   : o.quiet;
        set = true;
      } else if (name == "--locked" || name == "--frozen" ||
                 name == "--offline") {
        if (!flag()) return fail(name + " takes no value");
        o.selection.cargo_flags.push_back(name);
      } else if (name == "--feature-label" || name == "--format" ||
                 name == "--manifest-path" || name == "--allow" ||
                 name == "-p" || name == "--package" || name == "--color" ||
                 name == "--exclude") {
        // Of a repeated option with a single value the last one wins, while `--exclude`, `--allow`
        // and `--package` collect all their values.
        std::optional<std::string> v = value();
        if (!v) return fail(name + " needs a value");
        if (name == "--feature-label") {
          o.feature_label = *v;
        } else if (name == "--format") {
          o.format = *v;
        } else if (name == "--exclude") {
          o.selection.exclude.push_back(*v);
        } else if (name == "--manifest-path") {
          o.selection.manifest_path = *v;
        } else if (name == "--allow") {
          o.allow.push_back(*v);
        } else if (name == "--color") {
          o.color = *v;
        } else {
          // Reached by `-p` and `--package`, the two names that the chain above leaves over.
          o.selection.packages.push_back(*v);
        }
      } else {
        return fail("unknown option `" + arg + "`");
      }
      continue;
    }
    // Only the first positional argument can be a command: in `help sync` the second word becomes
    // the operand. A path called `lint` can be given as `./lint`.
    if (!command_seen && !positional_seen &&
        (arg == "sync" || arg == "lint" || arg == "help")) {
      o.command = arg == "sync"   ? Command::Sync
                  : arg == "lint" ? Command::Lint
                                  : Command::Help;
      command_seen = true;
      continue;
    }
    if (positional_seen) return fail("unexpected argument `" + arg + "`");
    o.operand = arg;
    positional_seen = true;
  }
  // Help and version are answered whatever else was given, so `--check --help` is no error. An
  // unknown option has already failed in the loop.
  if (o.help || o.version || o.command == Command::Help) {
    parsed.ok = true;
    return parsed;
  }

  const std::string command = command_name(o.command);
  if (o.check && o.command != Command::Sync) {
    return fail("--check belongs to `" + program + " sync`");
  }
  if (!o.allow.empty() && o.command != Command::Lint) {
    return fail("--allow belongs to `" + program + " lint`");
  }
  if (o.format && o.command == Command::Sync) {
    return fail("--format belongs to the printing command and to `" + program +
                " lint`, not to `" + program + " " + command + "`");
  }
  // Printing and linting check the value separately, because they accept different words.
  if (o.format && o.command == Command::Print) {
    if (*o.format != "markdown" && *o.format != "json") {
      return fail("--format is markdown or json, not `" + *o.format + "`");
    }
    o.json = *o.format == "json";
  }
  if (o.format && o.command == Command::Lint) {
    if (*o.format == "text") {
      o.lint_format = LintFormat::Text;
    } else if (*o.format == "json") {
      o.lint_format = LintFormat::Json;
    } else if (*o.format == "github") {
      o.lint_format = LintFormat::Github;
    } else {
      return fail("--format of `" + program +
                  " lint` is text, json or github, not `" + *o.format + "`");
    }
  }
  // Pairs each option that shapes the Markdown list with its name for the message. Lint and JSON
  // output make no such list, so the option would have no effect there.
  const std::pair<bool, const char*> list_options[] = {
      {o.feature_label.has_value(), "--feature-label"},
      {o.enables, "--enables"},
      {o.implied_defaults, "--implied-defaults"}};
  for (const auto& [given, flag] : list_options) {
    if (given && (o.command == Command::Lint || o.json)) {
      return fail(std::string(flag) + " changes the Markdown list only");
    }
  }
  if (!o.selection.exclude.empty() && !o.selection.workspace) {
    return fail("--exclude can only be used together with --workspace");
  }
  if (o.feature_label) {
    // Checked before a manifest is read, so a bad label is a usage error and not a failure
    // repeated for each package.
    if (!is_feature_label(text_of(*o.feature_label))) {
      return fail(
          "--feature-label: expected a format string containing the "
          "substring \"{feature}\"");
    }
  }
  if (o.selection.workspace && !o.selection.packages.empty()) {
    return fail("choose the packages either with --package or --workspace");
  }
  // Here PATH is another way to write `--manifest-path`, so giving both would leave two answers.
  // For sync the operand names the output file, and the two go together.
  if (o.command != Command::Sync && o.operand) {
    if (!o.selection.manifest_path.empty()) {
      return fail("give the crate either as PATH or with --manifest-path");
    }
    o.selection.manifest_path = *o.operand;
  }
  parsed.ok = true;
  return parsed;
}

// ----------------------------------------------------------------- packages

// Loads a package's manifest; reports why it could not be read and answers
// false.
bool load(const Context& ctx, const Package& p, Manifest& m) {
  // `m` is filled in either case; after a failure its `text` holds the message and not a manifest.
  m = load_manifest(p.manifest);
  if (!m.ok) print_error(ctx, m.text);
  return m.ok;
}

// The package's name for the messages: ` (package `a`)`, or nothing.
std::string of_package(const std::string& name) {
  // The leading blank belongs to the result, so it can be appended to a sentence whether or not
  // there is a name.
  return name.empty() ? std::string() : " (package `" + name + "`)";
}

// The name found when the packages were selected comes first; the one in the manifest text fills
// in when that is empty.
std::string name_of(const Package& p, const Report& r) {
  return p.name.empty() ? r.package_name : p.name;
}

// The list of a package, as the macro makes it with the options of the
// command line; reports a manifest that cannot be read or that the macro
// rejects, and answers false.
bool list_of(const Context& ctx, const Options& o, const Package& p,
             Manifest& m, Result& list) {
  // `m` is a result too: callers go on to use its path and text once the list is made.
  if (!load(ctx, p, m)) return false;
  // `render.label` points to `label`, which views `label_text`, so both must live until
  // `process_toml` returns. A null pointer tells the core that no label was given.
  const std::string label_text = o.feature_label.value_or("");
  const Text label = text_of(label_text);
  RenderOptions render;
  render.label = o.feature_label ? &label : nullptr;
  render.enables = o.enables;
  render.implied_defaults = o.implied_defaults;
  list = process_toml(text_of(m.text), render);
  if (list.ok) return true;
  manifest_error(ctx, view_of(list.text.text()), m.path, m.text, list.line);
  return false;
}

// ----------------------------------------------------------------- commands

int run_print(const Context& ctx, const Options& o,
              const std::vector<Package>& packages) {
  int status = kOk;
  if (o.json) {
    // One document for all, or none at all.
    std::vector<Loaded> loaded;
    // Goes through all packages even after a failure, so that one run reports every bad manifest;
    // the document is then held back.
    for (const Package& p : packages) {
      Manifest m;
      if (!load(ctx, p, m)) {
        status = kFinding;
        continue;
      }
      Report report = report_manifest(m.text);
      if (!report.ok) {
        status = manifest_error(ctx, report.error, m.path, *report.text,
                                report.line);
        continue;
      }
      // Taken before the report is moved into the list, while its package name can still be read.
      std::string name = name_of(p, report);
      loaded.push_back(Loaded{std::move(name), m.path, std::move(report)});
    }
    if (status == kOk) write_out(features_json(loaded));
    return status;
  }
  // Cleared only once a package has been printed, so a failure of the first one leaves no blank
  // line at the top.
  bool first = true;
  for (const Package& p : packages) {
    Manifest m;
    Result result;
    if (!list_of(ctx, o, p, m, result)) {
      status = kFinding;
      continue;
    }
    const std::string_view list = view_of(result.text.text());
    if (packages.size() == 1) {
      // Exactly the macro's literal value: no line feed of our own.
      write_out(list);
      continue;
    }
    const std::string head =
        std::string(first ? "" : "\n") + "==> " + display_path(m.path) +
        (p.name.empty() ? "" : " (" + p.name + ")") + " <==\n";
    write_out(head);
    write_out(list);
    // The next heading has to start on a line of its own, even after a list without a final line
    // feed.
    if (list.empty() || list.back() != '\n') write_out("\n");
    first = false;
  }
  return status;
}

// The README of a package: cargo's answer, else the manifest's `readme`,
// else the first of README.md, README.txt and README beside it.
std::string readme_of(const Package& p, const Report& report) {
  // An empty path from cargo is an answer as well: the package has no README, and none is looked
  // for.
  if (p.readme_known) return p.readme;
  if (report.readme_off) return {};
  const std::string dir = parent_dir(p.manifest);
  if (!report.readme.empty()) {
    // A relative `readme` counts from the manifest's directory, not from the current one.
    return report.readme[0] == '/' ? report.readme : dir + "/" + report.readme;
  }
  for (const char* name : {"README.md", "README.txt", "README"}) {
    std::string path = dir + "/" + name;
    if (is_file(path)) return path;
  }
  return {};
}

int run_sync(const Context& ctx, const Options& o,
             const std::vector<Package>& packages) {
  // One file can take the list of one package; with several, each would overwrite the section of
  // the one before.
  if (o.operand && packages.size() != 1) {
    return usage_error(
        ctx, "`" + ctx.program + " sync " + *o.operand + "` updates one " +
                 "file, and " + std::to_string(packages.size()) +
                 " packages are chosen: name one with --package, or leave " +
                 "the file out to update each package's README");
  }
  // A lone package must have its section; of several, those whose README
  // has one are synced.
  const bool strict = packages.size() == 1;
  int status = kOk;
  // Counts the READMEs in which a section was found, changed or not.
  std::size_t acted = 0;
  std::vector<std::string> stale;
  for (const Package& p : packages) {
    Manifest m;
    Result list;
    if (!list_of(ctx, o, p, m, list)) {
      status = kFinding;
      continue;
    }
    std::string file;
    if (o.operand) {
      // A file named on the command line is relative to the current directory, unlike a `readme`
      // setting.
      file = absolute_path(*o.operand);
    } else {
      file = readme_of(p, report_manifest(m.text));
      if (file.empty()) {
        if (strict) {
          print_error(ctx, display_path(m.path) +
                               ": the package has no README; name the file " +
                               "to update, e.g. `" + ctx.program +
                               " sync README.md`");
          status = kFinding;
        }
        continue;
      }
    }
    const std::string shown = display_path(file);
    // Repeats the operand, so that the suggested command updates the same file as this run.
    const std::string rerun =
        ctx.program + " sync" + (o.operand ? " " + *o.operand : "");
    FileText before = read_plain_file(file);
    if (!before.ok) {
      // Among several packages, a README that does not exist is passed over, but one that exists
      // and can't be read is an error.
      if (strict || is_file(file)) {
        print_error(ctx, before.text);
        status = kFinding;
      }
      continue;
    }
    SectionResult after = replace_section(
        before.text, view_of(list.text.text()), shown, rerun, syntax_of(file));
    if (!after.ok) {
      // Having no markers is fine for one package of several. Any other failure to replace the
      // section is reported in every case.
      if (strict || !after.no_section) {
        print_error(ctx, after.error);
        status = kFinding;
      }
      continue;
    }
    // Stands before the test for an up-to-date section; otherwise a run in which nothing had
    // changed would end with the message that no README has one.
    ++acted;
    if (after.current) {
      if (!ctx.quiet) {
        std::printf("%s: the feature list is up to date\n", shown.c_str());
      }
      continue;
    }
    if (o.check) {
      // With `--check` nothing is written to the file: the diff goes to stdout, with colours
      // chosen for that stream, and the message to stderr.
      write_out(unified_diff(before.text, after.text, shown,
                             style_for(ctx, STDOUT_FILENO).on));
      std::string message = shown;
      message += ": the feature list is out of date; run `" + rerun;
      message += "` without --check to update it";
      print_error(ctx, message);
      stale.push_back(shown);
      status = kFinding;
      continue;
    }
    WriteResult written = write_atomically(file, after.text);
    if (!written.ok) {
      print_error(ctx, written.error);
      status = kFinding;
      continue;
    }
    if (!ctx.quiet) {
      std::printf("%s: feature list updated from %s\n", shown.c_str(),
                  display_path(m.path).c_str());
    }
  }
  // For a single stale file the message above has already said everything.
  if (stale.size() > 1) {
    std::string files;
    for (const std::string& f : stale) files += (files.empty() ? "" : ", ") + f;
    print_error(
        ctx, std::to_string(stale.size()) + " files are out of date: " + files);
  }
  // After an earlier error this advice could mislead, since the package that failed may be the one
  // with a section.
  if (acted == 0 && !strict && status == kOk) {
    print_error(ctx, "none of the " + std::to_string(packages.size()) +
                         " packages has a README with a varnhold section; "
                         "put these two lines where a README's feature "
                         "list belongs:\n\n    " +
                         std::string(kBeginMarker) + "\n    " +
                         std::string(kEndMarker));
    status = kFinding;
  }
  return status;
}

// How lint names a file: as the other output does; for GitHub, relative to
// the checkout that GITHUB_WORKSPACE names when the file is inside it, as an
// annotation names a file of the repository.
std::string lint_file_name(const std::string& path, LintFormat format) {
  const char* root = std::getenv("GITHUB_WORKSPACE");
  if (format == LintFormat::Github && root && *root == '/') {
    // Trailing slashes go, so that the character right after the base is the separator tested
    // below.
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // With the base `/w/repo`, `/w/repo/a/Cargo.toml` becomes `a/Cargo.toml`, while
    // `/w/repo2/Cargo.toml` has a `2` where the slash must be and is not inside.
    if (path.size() > base.size() + 1 &&
        path.compare(0, base.size(), base) == 0 && path[base.size()] == '/') {
      return path.substr(base.size() + 1);
    }
  }
  return display_path(path);
}

// A finding that --allow or the `_` rule accepts. The rule is for what has
// no documentation; a documented entry is accepted by name only.
bool allowed(const Finding& f, const std::vector<std::string>& allow) {
  // Findings without a name, such as near misses, can't be accepted this way. The test also has to
  // come before the first character is read.
  if (f.name.empty()) return false;
  if (f.name[0] == '_' && (f.kind == Finding::UndocumentedFeature ||
                           f.kind == Finding::UndocumentedDependency)) {
    return true;  // internal
  }
  // Names are compared exactly; patterns have no meaning here.
  for (const std::string& name : allow) {
    if (name == f.name) return true;
  }
  return false;
}

void print_warning(const Context& ctx, std::string_view message) {
  std::fflush(stdout);
  Style s = style_for(ctx, STDERR_FILENO);
  std::fprintf(stderr, "%swarning%s: %.*s\n", s.warn(), s.reset(),
               static_cast<int>(message.size()), message.data());
}

// Text output prints each finding as it comes and sums up at the end. The machine formats collect
// everything, failures included, and print it once, so that their output is a single document or
// block.
int run_lint(const Context& ctx, const Options& o,
             const std::vector<Package>& packages) {
  const bool text = o.lint_format == LintFormat::Text;
  Style s = style_for(ctx, STDOUT_FILENO);
  int status = kOk;
  // Totals over all packages, for the closing messages and the exit status.
  std::size_t undocumented = 0, not_optional = 0, hidden = 0, near_misses = 0;
  std::vector<LintItem> items;  // what the machine formats give
  for (const Package& p : packages) {
    Manifest m;
    if (text) {
      if (!load(ctx, p, m)) {
        status = kFinding;
        continue;
      }
    } else {
      // Calls `load_manifest` directly and not `load`, which would print the error; here it
      // becomes an item without a line number.
      m = load_manifest(p.manifest);
      if (!m.ok) {
        Finding f{Finding::ManifestError, 0, {}, m.text};
        items.push_back(LintItem{lint_file_name(m.path, o.lint_format), 0,
                                 p.name, std::move(f)});
        status = kFinding;
        continue;
      }
    }
    const Report report = report_manifest(m.text);
    const std::string shown = lint_file_name(m.path, o.lint_format);
    const std::string package = name_of(p, report);
    if (!report.ok) {
      status = kFinding;
      if (text) {
        manifest_error(ctx, report.error, m.path, *report.text, report.line);
      } else {
        Finding f{Finding::ManifestError, report.line, {}, report.error};
        items.push_back(LintItem{shown, report.line, package, std::move(f)});
      }
      continue;
    }
    const std::string of = of_package(package);
    // Counts for this package alone and leaves out warnings, so the confirmation below still
    // appears beside a near miss.
    std::size_t errors = 0;
    for (const Finding& f : report.findings) {
      // An accepted finding is dropped before the counters, so it affects neither the output nor
      // the status.
      if (allowed(f, o.allow)) continue;
      switch (f.kind) {
        case Finding::UndocumentedFeature:
        case Finding::UndocumentedDependency:
          ++undocumented;
          break;
        case Finding::NotOptional:
          ++not_optional;
          break;
        case Finding::HiddenDependency:
          ++hidden;
          break;
        case Finding::NearMissMarker:
          ++near_misses;
          break;
        case Finding::ManifestError:
          break;
      }
      if (!is_warning(f.kind)) ++errors;
      // Comes after the counting, so that the exit status is the same in every format.
      if (!text) {
        items.push_back(LintItem{shown, f.line, package, f});
        continue;
      }
      const Wording w = wording_of(f);
      std::printf("%s%s:%zu:%s %s%s%s%s%s\n", s.bold(), shown.c_str(), f.line,
                  s.reset(), s.warn(), w.lead.c_str(), s.reset(),
                  w.rest.c_str(), of.c_str());
    }
    if (text && errors == 0 && !ctx.quiet) {
      std::printf("%s: every feature and optional dependency is documented\n",
                  shown.c_str());
    }
  }
  // Printed without findings too, so that a program reading the output still gets a document.
  if (o.lint_format == LintFormat::Json) write_out(lint_json(items));
  if (o.lint_format == LintFormat::Github) write_out(github_commands(items));
  if (text && undocumented > 0) {
    print_error(
        ctx, std::to_string(undocumented) +
                 (undocumented == 1 ? " feature or optional dependency has"
                                    : " features or optional dependencies "
                                      "have") +
                 " no ## documentation: write a `## ...` line above each, or "
                 "accept one with --allow NAME");
  }
  if (text && not_optional > 0) {
    print_error(
        ctx, std::to_string(not_optional) +
                 (not_optional == 1 ? " dependency is" : " dependencies are") +
                 " documented but not optional: add `optional = "
                 "true`, or take its ## lines away");
  }
  if (text && hidden > 0) {
    print_error(ctx,
                std::to_string(hidden) +
                    (hidden == 1 ? " documented dependency has no feature: a "
                                   "feature enables it"
                                 : " documented dependencies have no feature: "
                                   "features enable them") +
                    " as `dep:NAME`, so cargo makes none; write `NAME` instead "
                    "of `dep:NAME` in [features], or take the ## lines away");
  }
  // A warning and not an error: near misses are missing from the sum that sets the status below.
  if (text && near_misses > 0) {
    print_warning(
        ctx, near_misses == 1
                 ? std::string("1 line looks like documentation, but the "
                               "macro reads it as a plain comment: put a "
                               "blank after its `##` or `#!`")
                 : std::to_string(near_misses) +
                       " lines look like documentation, but the macro reads "
                       "them as plain comments: put a blank after their `##` "
                       "or `#!`");
  }
  // Any counted finding gives the failing status; otherwise `status` still tells of manifests that
  // could not be read or scanned.
  return undocumented + not_optional + hidden > 0 ? kFinding : status;
}

// Help and version come before the package selection, so they work where there is no manifest at
// all.
int run(int argc, char** argv) {
  Context ctx;
  if (argc > 0) {
    const std::string_view self = argv[0];
    const std::size_t slash = self.rfind('/');
    const std::string_view base =
        slash == std::string_view::npos ? self : self.substr(slash + 1);
    // Cargo runs `cargo varnhold` as a program called `cargo-varnhold`, so messages show the form
    // that the user typed. This is set before parsing, because parse errors contain the name.
    if (base.rfind("cargo-varnhold", 0) == 0) ctx.program = "cargo varnhold";
  }
  Parsed parsed = parse_options(ctx.program, argc, argv);
  std::string color_error;
  // Settled before a parse error is reported, so that this message already follows the colour
  // setting. When both are wrong, the colour error is the one shown.
  if (!color_choice(parsed.options.color, ctx.color, color_error)) {
    return usage_error(ctx, color_error);
  }
  if (!parsed.ok) return usage_error(ctx, parsed.error);
  const Options& o = parsed.options;
  ctx.quiet = o.quiet;
  if (o.help || o.command == Command::Help) {
    // `help COMMAND`, `COMMAND --help`, or the whole help.
    std::string topic = command_name(o.command);
    // `help sync` takes its topic from the operand and `sync --help` from the command; a bare
    // `help` leaves it empty, which gives the general text.
    if (o.command == Command::Help) topic = o.operand.value_or("");
    if (topic == "sync") {
      write_out(help_text(ctx.program, HelpTopic::Sync));
    } else if (topic == "lint") {
      write_out(help_text(ctx.program, HelpTopic::Lint));
    } else if (topic.empty() || topic == "help") {
      write_out(help_text(ctx.program, HelpTopic::General));
    } else {
      return usage_error(ctx, "no such command `" + topic +
                                  "`: the commands are sync, lint and help");
    }
    return kOk;
  }
  if (o.version) {
    // The version is joined to the literals around it at compile time, so the macro must expand to
    // a string literal.
    write_out(ctx.program + " " VARNHOLD_VERSION "\n");
    return kOk;
  }
  Selected selected = select_packages(o.selection);
  if (!selected.ok) {
    // A selection can fail because of its arguments or for another reason, and only the first case
    // gets the hint about `--help`.
    if (selected.status == kUsage) return usage_error(ctx, selected.error);
    print_error(ctx, selected.error);
    return kFinding;
  }
  // A pattern that matches nothing is worth a warning, but the run goes on with the packages
  // selected.
  for (const std::string& pattern : selected.unmatched_excludes) {
    if (!ctx.quiet) {
      print_warning(
          ctx, "--exclude " + pattern + " names no member of the workspace");
    }
  }
  switch (o.command) {
    case Command::Print:
      return run_print(ctx, o, selected.packages);
    case Command::Sync:
      return run_sync(ctx, o, selected.packages);
    case Command::Lint:
      return run_lint(ctx, o, selected.packages);
    // Help has returned above; the case keeps the switch complete for the enum.
    case Command::Help:
      break;
  }
  return kUsage;
}

}  // namespace
}  // namespace varnhold::cli

// Exceptions have to end here: the caller is Rust, and one that left a `noexcept` function would
// terminate the process.
extern "C" int varnhold_cli_main(int argc, char** argv) noexcept {
  // Output into a closed pipe ends the command quietly, as for other tools;
  // Rust's runtime has the signal ignored.
  std::signal(SIGPIPE, SIG_DFL);
  int status = 2;
  try {
    status = varnhold::cli::run(argc, argv);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fflush(stdout);
    std::fputs("error: the command failed\n", stderr);
    return 1;
  }
  // Output is buffered, so a full disk may show up only at this last flush; `ferror` also catches
  // a write that failed earlier. Either one replaces the status of a run that otherwise went well.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "error: can't write the output: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return status;
}

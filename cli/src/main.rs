//! `cargo-varnhold`: the feature list that varnhold!() makes of a crate's
//! Cargo.toml, printed, synced into a README, linted or given as JSON, for
//! one package or the members of a workspace. Every rule about text is the
//! core's (abi.rs); this is the command line, cargo, the files and the
//! terminal.
mod abi;
mod diff;
mod replace;
mod workspace;

use abi::{Record, Spliced};
use clap::parser::ValueSource;
use clap::{ArgAction, CommandFactory, FromArgMatches, Parser};
use serde::Serialize;
use std::collections::HashMap;
use std::env;
use std::ffi::OsString;
use std::io::{self, Write};
use std::os::raw::c_uint;
use std::path::{Path, PathBuf};
use std::rc::Rc;
use workspace::{display_path, Package, Selection};

const BEGIN: &str = "<!-- varnhold:begin -->";
const END: &str = "<!-- varnhold:end -->";
const BOLD: &str = "\x1b[1m";
const RED: &str = "\x1b[1;31m";
const YELLOW: &str = "\x1b[1;33m";
const BLUE: &str = "\x1b[1;34m";
const RESET: &str = "\x1b[0m";

#[derive(Parser, Default)]
#[command(disable_help_flag = true, disable_version_flag = true)]
#[command(args_override_self = true, disable_help_subcommand = true)]
struct Args {
    /// the package's Cargo.toml (or its directory)
    #[arg(long, value_name = "PATH", allow_hyphen_values = true)]
    manifest_path: Option<PathBuf>,
    /// act on this member of the workspace (repeatable)
    #[arg(short, long, value_name = "NAME", allow_hyphen_values = true)]
    package: Vec<String>,
    /// act on every member of the workspace
    #[arg(long)]
    workspace: bool,
    /// with --workspace: leave out the members that PATTERN names, by name or
    /// by a glob pattern such as 'xtask*' (repeatable)
    #[arg(long, value_name = "PATTERN", allow_hyphen_values = true)]
    exclude: Vec<String>,
    /// label each feature with FMT, in which {feature} stands for its name
    /// (the macro's feature_label)
    #[arg(long, value_name = "FMT", allow_hyphen_values = true)]
    feature_label: Option<String>,
    /// add to each feature a paragraph naming what it enables (the macro's
    /// enables)
    #[arg(long)]
    enables: bool,
    /// mark the entries that are on by default through another feature (the
    /// macro's implied_defaults)
    #[arg(long)]
    implied_defaults: bool,
    /// markdown (the default) or json; for lint: text (the default), json or
    /// github
    #[arg(long, value_name = "FORMAT", allow_hyphen_values = true)]
    format: Option<String>,
    /// change nothing; show a diff and exit 1 when a section is out of date
    #[arg(long)]
    check: bool,
    /// accept NAME without documentation (repeatable); names beginning with _
    /// are always accepted
    #[arg(long, value_name = "NAME", allow_hyphen_values = true)]
    allow: Vec<String>,
    /// warnings fail the run too (exit status 1), as clippy's -D warnings
    #[arg(short = 'D', long, value_name = "warnings", allow_hyphen_values = true)]
    deny: Vec<String>,
    /// passed on to cargo metadata, which lists a workspace's members:
    /// Cargo.lock must be up to date
    #[arg(long)]
    locked: bool,
    /// passed on to cargo metadata: --locked and --offline
    #[arg(long)]
    frozen: bool,
    /// passed on to cargo metadata: it may not use the network
    #[arg(long)]
    offline: bool,
    /// print no status lines (errors and findings are still shown)
    #[arg(short, long)]
    quiet: bool,
    /// auto (the default), always or never
    #[arg(long, value_name = "WHEN", allow_hyphen_values = true)]
    color: Option<String>,
    /// print this help
    #[arg(short, long)]
    help: bool,
    /// print the version
    #[arg(short = 'V', long)]
    version: bool,
    /// the package: a directory, or its Cargo.toml
    #[arg(value_name = "PATH")]
    words: Vec<OsString>,
    #[arg(skip)]
    job: Job,
    #[arg(skip)]
    operand: Option<OsString>,
    #[arg(skip)]
    cargo_flags: Vec<&'static str>,
}

#[derive(Clone, Copy, PartialEq, Default)]
enum Job {
    #[default]
    Print,
    Sync,
    Lint,
    Help,
}

impl Job {
    fn name(self) -> &'static str {
        match self {
            Job::Print => "",
            Job::Sync => "sync",
            Job::Lint => "lint",
            Job::Help => "help",
        }
    }
}

/// The arguments as clap reads them, its errors worded as the command's.
fn parse_args(argv: &[OsString]) -> Result<Args, String> {
    let clap_error = |e: clap::Error| {
        use clap::error::{ContextKind, ContextValue, ErrorKind};
        let get = |kind| match e.get(kind) {
            Some(ContextValue::String(s)) => s.clone(),
            _ => String::new(),
        };
        let arg = get(ContextKind::InvalidArg);
        match e.kind() {
            ErrorKind::UnknownArgument => match e.get(ContextKind::SuggestedArg) {
                Some(ContextValue::String(s)) => {
                    format!("unknown option `{}`; did you mean `{}`?", arg, s)
                }
                _ => format!("unknown option `{}`", arg),
            },
            // The option as written is the last argument.
            ErrorKind::InvalidValue if get(ContextKind::InvalidValue).is_empty() => {
                let last = argv
                    .last()
                    .map(|a| a.to_string_lossy().into_owned())
                    .unwrap_or_default();
                format!("{} needs a value", last.split('=').next().unwrap_or(""))
            }
            ErrorKind::TooManyValues => format!("{} takes no value", arg),
            kind => kind
                .as_str()
                .unwrap_or("the arguments cannot be read")
                .to_string(),
        }
    };
    let matches = Args::command()
        .try_get_matches_from(argv)
        .map_err(clap_error)?;
    let mut args = Args::from_arg_matches(&matches).map_err(clap_error)?;
    // Passed on to cargo in the order given.
    let mut flags: Vec<(usize, &'static str)> = Vec::new();
    for (id, flag) in [
        ("locked", "--locked"),
        ("frozen", "--frozen"),
        ("offline", "--offline"),
    ] {
        if matches.value_source(id) == Some(ValueSource::CommandLine) {
            flags.push((matches.index_of(id).unwrap_or(0), flag));
        }
    }
    flags.sort_unstable();
    args.cargo_flags = flags.into_iter().map(|(_, flag)| flag).collect();
    Ok(args)
}

/// The job and its operand from the words; then the rules that tie options
/// to jobs.
fn check_args(prog: &str, a: &mut Args) -> Result<(), String> {
    let mut words = std::mem::take(&mut a.words).into_iter();
    let first = words.next();
    a.job = match first.as_ref().and_then(|w| w.to_str()) {
        Some("sync") => Job::Sync,
        Some("lint") => Job::Lint,
        Some("help") => Job::Help,
        _ => Job::Print,
    };
    a.operand = if a.job == Job::Print {
        first
    } else {
        words.next()
    };
    if let Some(extra) = words.next() {
        return Err(format!("unexpected argument `{}`", extra.to_string_lossy()));
    }
    if a.help || a.version || a.job == Job::Help {
        return Ok(());
    }
    // A PATH that is not there, but is close to a command's name, is most
    // likely that command misspelt.
    if let Some(word) = a.operand.as_ref().filter(|_| a.job == Job::Print) {
        let word = word.to_string_lossy();
        if let Some(near) = nearest_command(&word).filter(|_| !Path::new(&*word).exists()) {
            return Err(format!(
                "no such command: `{}`; did you mean `{}`?",
                word, near
            ));
        }
    }
    let job = a.job;
    if a.check && job != Job::Sync {
        return Err(format!("--check belongs to `{} sync`", prog));
    }
    if !a.allow.is_empty() && job != Job::Lint {
        return Err(format!("--allow belongs to `{} lint`", prog));
    }
    if !a.deny.is_empty() && job != Job::Lint {
        return Err(format!("--deny belongs to `{} lint`", prog));
    }
    if let Some(other) = a.deny.iter().find(|d| *d != "warnings") {
        return Err(format!("--deny takes warnings, not `{}`", other));
    }
    if let Some(format) = &a.format {
        let (formats, accepted): (String, &[&str]) = match job {
            Job::Print => (
                "--format is markdown or json".to_string(),
                &["markdown", "json"],
            ),
            Job::Lint => (
                format!("--format of `{} lint` is text, json or github", prog),
                &["text", "json", "github"],
            ),
            _ => {
                let message = "--format belongs to the printing command and to";
                return Err(format!(
                    "{} `{} lint`, not to `{} sync`",
                    message, prog, prog
                ));
            }
        };
        if !accepted.contains(&format.as_str()) {
            return Err(format!("{}, not `{}`", formats, format));
        }
    }
    let markdown = match job {
        Job::Print => a.format.as_deref() != Some("json"),
        _ => job == Job::Sync,
    };
    for (given, flag) in [
        (a.feature_label.is_some(), "--feature-label"),
        (a.enables, "--enables"),
        (a.implied_defaults, "--implied-defaults"),
    ] {
        if given && !markdown {
            return Err(format!("{} changes the Markdown list only", flag));
        }
    }
    if !a.exclude.is_empty() && !a.workspace {
        return Err("--exclude can only be used together with --workspace".to_string());
    }
    if !a
        .feature_label
        .as_deref()
        .map_or(true, abi::is_feature_label)
    {
        return Err(
            "--feature-label: expected a format string containing the substring \"{feature}\""
                .to_string(),
        );
    }
    if a.workspace && !a.package.is_empty() {
        return Err("choose the packages either with --package or --workspace".to_string());
    }
    if job != Job::Sync {
        if let Some(operand) = a.operand.take() {
            if a.manifest_path.is_some() {
                return Err("give the crate either as PATH or with --manifest-path".to_string());
            }
            a.manifest_path = Some(operand.into());
        }
    }
    Ok(())
}

/// The command whose name `word` is closest to, when it is close.
fn nearest_command(word: &str) -> Option<&'static str> {
    let score = |name: &str| strsim::jaro(word, name);
    let best = ["sync", "lint", "help"]
        .into_iter()
        .max_by(|a, b| score(a).total_cmp(&score(b)))?;
    (score(best) > 0.7).then_some(best)
}

/// The help of a command, or the general one, in clap's layout.
fn help_text(prog: &'static str, topic: Job) -> String {
    let version = env!("CARGO_PKG_VERSION");
    let markers = format!("  {}\n  {}", BEGIN, END);
    let (about, usage, hidden, after) = match topic {
        Job::Sync => (
            format!("{} sync - the feature list, written into a README or a Rust file", prog),
            format!("{} sync [OPTIONS] [FILE]", prog),
            &["format", "allow", "deny", "version"][..],
            format!(
                "Replaces what stands between these two lines of FILE with the list that `{prog}` prints \
                 with the same options:\n{markers}\n\n\
                 FILE may be a Rust file (its name ends in .rs) whose //! or /// lines hold the two \
                 lines, as in `//! {BEGIN}`: each line of the list is then written after that prefix, \
                 and rustdoc renders the block as it renders the macro's expansion.\n\n\
                 Without FILE, each chosen package's README: the one that its manifest names, else \
                 README.md, README.txt or README beside it. Of several packages, those whose README \
                 has no such lines are passed over. The file is replaced whole, through a temporary \
                 file beside it, and keeps its owner, group and mode; a read-only file is left as it \
                 is, with an error.\n\n\
                 Exit status: 0 when every section is current or updated, 1 when one is out of date \
                 (--check) or on an error, 2 on a usage error."
            ),
        ),
        Job::Lint => (
            format!("{} lint - what the feature list leaves out or gets wrong", prog),
            format!("{} lint [OPTIONS] [PATH]", prog),
            &["check", "feature_label", "enables", "implied_defaults", "version"][..],
            "Reports, each with its manifest line:\n\
             \x20 - a feature or optional dependency without ## documentation;\n\
             \x20 - a dependency documented as a feature that cargo has no feature for:\n\
             \x20   one that is not optional, or one that a feature enables as `dep:NAME`;\n\
             \x20 - a manifest error, as the macro gives it;\n\
             \x20 - as a warning, a line such as `##text`, `#!text` or `##` and a tab,\n\
             \x20   which the macro takes for a plain comment.\n\
             Names beginning with _ are internal and need no documentation; --allow accepts \
             others.\n\n\
             Exit status: 0 when nothing but warnings is found (with -D warnings: nothing at all), \
             1 on any other finding or an error, 2 on a usage error."
                .to_string(),
        ),
        _ => (
            format!("{} {} - the feature list of a Cargo.toml, outside the compiler", prog, version),
            format!(
                "{p} [OPTIONS] [PATH]\n       {p} sync [OPTIONS] [FILE]\n       \
                 {p} lint [OPTIONS] [PATH]\n       {p} help [COMMAND]",
                p = prog
            ),
            &[][..],
            format!(
                "Without a command, the Markdown that varnhold!() expands to. The package is the one \
                 whose Cargo.toml is found from the current directory up, or PATH (a directory, or \
                 its Cargo.toml). At a workspace root without a package of its own, every member. As \
                 for the macro, Cargo.toml.orig is read instead when only it holds ## or #! lines.\n\n\
                 sync replaces what stands between these two lines of FILE:\n{markers}\n\n\
                 Exit status: 0 on success, 1 on a finding (lint, sync --check) or a manifest error, 2 \
                 on a usage error. Colour on a terminal unless NO_COLOR is set; --color or \
                 CARGO_TERM_COLOR decide first."
            ),
        ),
    };
    let mut cmd = Args::command()
        .name(prog)
        .bin_name(prog)
        .term_width(80)
        .about(about)
        .override_usage(usage)
        .after_help(after)
        .mut_arg("words", |a| a.action(ArgAction::Set).num_args(1));
    for id in hidden {
        cmd = cmd.mut_arg(id, |a| a.hide(true));
    }
    match topic {
        Job::Sync => {
            let file = "the file to update: Markdown, or Rust (a name ending in .rs); default: each package's README";
            cmd = cmd.mut_arg("words", |a| a.value_name("FILE").help(file));
        }
        Job::Lint => {
            let format =
                "text (the default), json (one document with every finding) or github (a GitHub \
                          Actions annotation for each finding)";
            cmd = cmd.mut_arg("format", |a| a.help(format));
        }
        _ => {
            for (id, job) in [("check", "sync"), ("allow", "lint"), ("deny", "lint")] {
                cmd = cmd.mut_arg(id, |a| {
                    let text = a.get_help().map(ToString::to_string).unwrap_or_default();
                    a.help(format!("{}: {}", job, text))
                });
            }
            cmd = cmd
                .subcommand(
                    clap::Command::new("sync")
                        .about("write the list between the varnhold lines of a file"),
                )
                .subcommand(
                    clap::Command::new("lint")
                        .about("name what the feature list leaves out or gets wrong"),
                )
                .subcommand(
                    clap::Command::new("help")
                        .about("print this help, or the help of sync or lint"),
                );
        }
    }
    // Each description wrapped to end by the 80th column, after the widest
    // option as clap lays them out.
    let spec = |a: &clap::Arg| {
        let names = a
            .get_value_names()
            .filter(|_| a.get_action().takes_values());
        let values = names.map_or(0, |v| v.iter().map(|n| n.len() + 3).sum());
        a.get_long().map_or(0, |l| l.len() + 2) + values
    };
    let shown: Vec<&clap::Arg> = cmd.get_arguments().filter(|a| !a.is_hide_set()).collect();
    let widest = shown
        .iter()
        .filter(|a| !a.is_positional())
        .map(|a| spec(a))
        .max()
        .unwrap_or(0);
    let helps: Vec<(String, String, usize)> = shown
        .iter()
        .map(|a| {
            let column = if a.is_positional() { 10 } else { widest + 8 };
            let help = a.get_help().map(ToString::to_string).unwrap_or_default();
            (a.get_id().to_string(), help, column)
        })
        .collect();
    for (id, help, column) in helps {
        cmd = cmd.mut_arg(id, |a| a.help(wrap(&help, 80 - column)));
    }
    let about = cmd
        .get_about()
        .map(|a| wrap(&a.to_string(), 80))
        .unwrap_or_default();
    let after = cmd
        .get_after_help()
        .map(|a| wrap(&a.to_string(), 80))
        .unwrap_or_default();
    cmd.about(about).after_help(after).render_help().to_string()
}

/// `text` wrapped at its blanks into lines of at most `width` characters.
fn wrap(text: &str, width: usize) -> String {
    let mut out = String::new();
    for (i, line) in text.split('\n').enumerate() {
        if i > 0 {
            out.push('\n');
        }
        let mut column = 0;
        for (k, word) in line.split(' ').enumerate() {
            let size = word.chars().count();
            if column > 0 && column + 1 + size > width {
                out.push('\n');
                column = 0;
            } else if k > 0 {
                out.push(' ');
                column += 1;
            }
            out.push_str(word);
            column += size;
        }
    }
    out
}

#[derive(Clone, Copy)]
struct Paint(bool);

impl Paint {
    fn on(self, code: &'static str) -> &'static str {
        if self.0 {
            code
        } else {
            ""
        }
    }
}

#[cfg(unix)]
fn is_terminal(stderr: bool) -> bool {
    // SAFETY: isatty only looks at the descriptor.
    unsafe { libc::isatty(if stderr { 2 } else { 1 }) == 1 }
}

/// Colours in `auto` need a terminal that reads them, which a Windows
/// console does only once asked to: there, only --color always colours.
#[cfg(not(unix))]
fn is_terminal(_stderr: bool) -> bool {
    false
}

/// The colour setting: --color, else CARGO_TERM_COLOR, else auto (None).
fn color_choice(flag: Option<&str>) -> Result<Option<bool>, String> {
    let env = env::var("CARGO_TERM_COLOR").ok().filter(|v| !v.is_empty());
    let (value, origin) = match (flag, env) {
        (Some(flag), _) => (flag.to_string(), "--color"),
        (None, Some(env)) => (env, "CARGO_TERM_COLOR"),
        (None, None) => return Ok(None),
    };
    match value.as_str() {
        "auto" => Ok(None),
        "always" => Ok(Some(true)),
        "never" => Ok(Some(false)),
        _ => Err(format!(
            "{} is auto, always or never, not `{}`",
            origin, value
        )),
    }
}

/// A manifest as the macro reads it, with its record.
struct Manifest {
    /// The file read (absolute): Cargo.toml, or the Cargo.toml.orig beside it.
    path: PathBuf,
    text: String,
    record: Record,
}

type Loaded = Result<Rc<Manifest>, String>;

/// What every part of a run shares.
struct Ctx {
    prog: &'static str,
    color: Option<bool>,
    quiet: bool,
    out: io::BufWriter<io::Stdout>,
    out_error: Option<io::Error>,
    label: Option<String>,
    flags: c_uint,
    /// Each manifest is read and recorded once in a run.
    manifests: HashMap<PathBuf, Loaded>,
}

impl Ctx {
    fn paint(&self, stderr: bool) -> Paint {
        Paint(self.color.unwrap_or_else(|| {
            is_terminal(stderr)
                && env::var_os("NO_COLOR").is_none()
                && env::var_os("TERM").map_or(true, |t| t != "dumb")
        }))
    }

    fn print(&mut self, text: &[u8]) {
        if let Err(e) = self.out.write_all(text) {
            self.out_error.get_or_insert(e);
        }
    }

    /// A line on standard error, after what standard output holds so far.
    fn say(&mut self, level: &str, color: &'static str, message: &str) {
        if let Err(e) = self.out.flush() {
            self.out_error.get_or_insert(e);
        }
        let p = self.paint(true);
        let line = format!("{}{}{}: {}\n", p.on(color), level, p.on(RESET), message);
        let _ = io::stderr().write_all(line.as_bytes());
    }

    fn error(&mut self, message: &str) {
        self.say("error", RED, message);
    }

    fn usage_error(&mut self, message: &str) -> i32 {
        self.error(message);
        let _ = writeln!(io::stderr(), "For the usage, run `{} --help`.", self.prog);
        2
    }

    /// A manifest error: the macro's message, where the scan stopped and
    /// that line of the manifest.
    fn manifest_error(&mut self, m: &Manifest, message: &str, line: Option<usize>) -> i32 {
        self.error(message);
        let p = self.paint(true);
        let shown = display_path(&m.path);
        let (g, r) = (p.on(BLUE), p.on(RESET));
        let excerpt = line.filter(|n| *n > 0).and_then(|n| {
            let body = m.text.strip_suffix('\n').unwrap_or(&m.text);
            let text = body.split('\n').nth(n - 1).filter(|_| !m.text.is_empty())?;
            Some((n, text.strip_suffix('\r').unwrap_or(text)))
        });
        let text = match excerpt {
            None => format!("  {}-->{} {}\n", g, r, shown),
            Some((n, text)) => {
                let blank = " ".repeat(n.to_string().len().max(2));
                format!("  {g}-->{r} {shown}:{n}\n{g}{blank} |{r}\n{g}{n:>2} |{r} {text}\n")
            }
        };
        let _ = io::stderr().write_all(text.as_bytes());
        1
    }

    /// The manifest of a package, read and recorded once in a run.
    fn load(&mut self, cargo_toml: &Path) -> Loaded {
        if let Some(loaded) = self.manifests.get(cargo_toml) {
            return loaded.clone();
        }
        let loaded = self.read(cargo_toml).map(Rc::new);
        self.manifests
            .insert(cargo_toml.to_path_buf(), loaded.clone());
        loaded
    }

    /// Reads Cargo.toml and the Cargo.toml.orig beside it (passed over when
    /// it cannot be read); the core chooses which one counts.
    fn read(&self, cargo_toml: &Path) -> Result<Manifest, String> {
        let text = workspace::read_manifest(cargo_toml)?;
        let mut orig_path = cargo_toml.as_os_str().to_owned();
        orig_path.push(".orig");
        let orig_path = PathBuf::from(orig_path);
        let orig = match cargo_toml.file_name() {
            Some(name) if name == "Cargo.toml" => workspace::read_manifest(&orig_path).ok(),
            _ => None,
        };
        let record = abi::record(&text, orig.as_deref(), self.label.as_deref(), self.flags)?;
        Ok(match orig {
            Some(orig) if record.manifest == "Cargo.toml.orig" => Manifest {
                path: orig_path,
                text: orig,
                record,
            },
            _ => Manifest {
                path: cargo_toml.to_path_buf(),
                text,
                record,
            },
        })
    }

    /// The manifest of a package; says why it cannot be read.
    fn manifest(&mut self, p: &Package) -> Option<Rc<Manifest>> {
        self.load(&p.manifest)
            .map_err(|message| self.error(&message))
            .ok()
    }

    /// The manifest of a package whose list the macro makes; says what
    /// stops it.
    fn listed(&mut self, p: &Package) -> Option<Rc<Manifest>> {
        let m = self.manifest(p)?;
        match &m.record.error {
            Some(e) => {
                self.manifest_error(&m, &e.message, e.line);
                None
            }
            None => Some(m),
        }
    }
}

fn main() {
    // Output into a closed pipe ends the command quietly, as for other
    // tools; Rust's runtime has the signal ignored.
    #[cfg(unix)]
    // SAFETY: the disposition is set before anything else runs.
    unsafe {
        libc::signal(libc::SIGPIPE, libc::SIG_DFL);
    }
    std::process::exit(run());
}

fn run() -> i32 {
    let mut argv: Vec<OsString> = env::args_os().collect();
    let own = argv.first().and_then(|a| Path::new(a).file_name());
    let prog = match own {
        Some(name) if name.to_string_lossy().starts_with("cargo-varnhold") => "cargo varnhold",
        _ => "varnhold",
    };
    // Cargo runs `cargo-varnhold varnhold ARGS` for `cargo varnhold ARGS`.
    if argv.get(1).map_or(false, |a| a == "varnhold") {
        argv.remove(1);
    }
    let mut ctx = Ctx {
        prog,
        color: None,
        quiet: false,
        out: io::BufWriter::new(io::stdout()),
        out_error: None,
        label: None,
        flags: 0,
        manifests: HashMap::new(),
    };
    let parsed = parse_args(&argv);
    match color_choice(parsed.as_ref().ok().and_then(|a| a.color.as_deref())) {
        Ok(color) => ctx.color = color,
        Err(message) => return ctx.usage_error(&message),
    }
    let mut args = match parsed {
        Ok(args) => args,
        Err(message) => return ctx.usage_error(&message),
    };
    if let Err(message) = check_args(prog, &mut args) {
        return ctx.usage_error(&message);
    }
    let status = act(&mut ctx, args);
    if let Err(e) = ctx.out.flush() {
        ctx.out_error.get_or_insert(e);
    }
    match ctx.out_error.take() {
        Some(e) => {
            let message = format!("error: can't write the output: {}\n", workspace::reason(&e));
            let _ = io::stderr().write_all(message.as_bytes());
            1
        }
        None => status,
    }
}

fn act(ctx: &mut Ctx, a: Args) -> i32 {
    if a.help || a.job == Job::Help {
        // `help COMMAND`, `COMMAND --help`, or the whole help.
        let topic = match a.job {
            Job::Help => a
                .operand
                .as_ref()
                .map(|o| o.to_string_lossy().into_owned())
                .unwrap_or_default(),
            job => job.name().to_string(),
        };
        let job = match topic.as_str() {
            "sync" => Job::Sync,
            "lint" => Job::Lint,
            "" | "help" => Job::Print,
            _ => {
                let near = nearest_command(&topic).map(|n| format!("; did you mean `{}`?", n));
                let message = format!(
                    "no such command `{}`: the commands are sync, lint and help",
                    topic
                );
                return ctx.usage_error(&(message + &near.unwrap_or_default()));
            }
        };
        let text = help_text(ctx.prog, job);
        ctx.print(text.as_bytes());
        return 0;
    }
    if a.version {
        let text = format!("{} {}\n", ctx.prog, env!("CARGO_PKG_VERSION"));
        ctx.print(text.as_bytes());
        return 0;
    }
    ctx.quiet = a.quiet;
    ctx.label = a.feature_label.clone();
    ctx.flags = if a.enables { abi::VH_ENABLES } else { 0 }
        | if a.implied_defaults {
            abi::VH_IMPLIED_DEFAULTS
        } else {
            0
        };
    let selection = Selection {
        manifest_path: a.manifest_path.clone(),
        packages: a.package.clone(),
        workspace: a.workspace,
        exclude: a.exclude.clone(),
        cargo_flags: a.cargo_flags.clone(),
    };
    let mut kind = |path: &Path| match ctx.load(path) {
        Ok(m) => {
            let p = &m.record.package;
            workspace::Kind {
                package: p.has_package,
                workspace: p.has_workspace,
                default_members: p.default_members,
            }
        }
        Err(_) => workspace::Kind::default(),
    };
    let (packages, unmatched) = match workspace::select(&selection, &mut kind) {
        Ok(selected) => selected,
        Err((2, message)) => return ctx.usage_error(&message),
        Err((status, message)) => {
            ctx.error(&message);
            return status;
        }
    };
    for pattern in unmatched.iter().filter(|_| !a.quiet) {
        ctx.say(
            "warning",
            YELLOW,
            &format!("--exclude {} names no member of the workspace", pattern),
        );
    }
    match a.job {
        Job::Sync => sync(ctx, &a, &packages),
        Job::Lint => lint(ctx, &a, &packages),
        _ if a.format.as_deref() == Some("json") => print_json(ctx, &packages),
        _ => print(ctx, &packages),
    }
}

fn print(ctx: &mut Ctx, packages: &[Package]) -> i32 {
    let mut status = 0;
    let mut first = true;
    for p in packages {
        let m = match ctx.listed(p) {
            Some(m) => m,
            None => {
                status = 1;
                continue;
            }
        };
        let list = m.record.list.as_deref().unwrap_or("");
        if packages.len() == 1 {
            // Exactly the macro's literal value: no line feed of our own.
            ctx.print(list.as_bytes());
            continue;
        }
        let name = if p.name.is_empty() {
            String::new()
        } else {
            format!(" ({})", p.name)
        };
        let gap = if first { "" } else { "\n" };
        let end = if list.ends_with('\n') { "" } else { "\n" };
        let text = format!(
            "{}==> {}{} <==\n{}{}",
            gap,
            display_path(&m.path),
            name,
            list,
            end
        );
        ctx.print(text.as_bytes());
        first = false;
    }
    status
}

/// The package's name: cargo's, else the manifest's.
fn name_of(p: &Package, m: &Manifest) -> Option<String> {
    Some(p.name.clone())
        .filter(|n| !n.is_empty())
        .or_else(|| m.record.package.name.clone())
}

fn print_json(ctx: &mut Ctx, packages: &[Package]) -> i32 {
    #[derive(Serialize)]
    struct Entry<'a> {
        name: Option<String>,
        manifest_path: String,
        features: &'a [abi::Feature],
        end_doc: &'a str,
    }
    // One document for all, or none at all.
    let mut status = 0;
    let manifests: Vec<(&Package, Rc<Manifest>)> = packages
        .iter()
        .filter_map(|p| {
            let m = ctx.listed(p);
            status |= i32::from(m.is_none());
            m.map(|m| (p, m))
        })
        .collect();
    if status != 0 {
        return status;
    }
    let entries: Vec<Entry> = manifests
        .iter()
        .map(|(p, m)| Entry {
            name: name_of(p, m),
            manifest_path: m.path.to_string_lossy().into_owned(),
            features: &m.record.features,
            end_doc: &m.record.end_doc,
        })
        .collect();
    #[derive(Serialize)]
    struct Document<'a> {
        packages: Vec<Entry<'a>>,
    }
    let text =
        serde_json::to_string_pretty(&Document { packages: entries }).unwrap_or_default() + "\n";
    ctx.print(text.as_bytes());
    0
}

/// The README of a package: cargo's answer, else the manifest's `readme`,
/// else the first of README.md, README.txt and README beside it.
fn readme_of(p: &Package, m: &Manifest) -> Option<PathBuf> {
    if let Some(readme) = &p.readme {
        return readme.clone();
    }
    let info = &m.record.package;
    let dir = p.manifest.parent().unwrap_or(Path::new(""));
    match &info.readme {
        _ if info.readme_off => None,
        Some(readme) => Some(dir.join(readme)),
        None => ["README.md", "README.txt", "README"]
            .iter()
            .map(|n| dir.join(n))
            .find(|f| workspace::is_file(f)),
    }
}

fn sync(ctx: &mut Ctx, a: &Args, packages: &[Package]) -> i32 {
    let prog = ctx.prog;
    if let (Some(file), true) = (&a.operand, packages.len() != 1) {
        let message = format!(
            "`{} sync {}` updates one file, and {} packages are chosen: name one with --package, or \
             leave the file out to update each package's README",
            prog,
            file.to_string_lossy(),
            packages.len()
        );
        return ctx.usage_error(&message);
    }
    // A lone package must have its section; of several, those whose README
    // has one are synced.
    let strict = packages.len() == 1;
    let mut status = 0;
    let mut acted = 0;
    let mut stale = Vec::new();
    for p in packages {
        let m = match ctx.listed(p) {
            Some(m) => m,
            None => {
                status = 1;
                continue;
            }
        };
        let file = match (&a.operand, readme_of(p, &m)) {
            (Some(operand), _) => workspace::absolute_path(Path::new(operand)),
            (None, Some(readme)) => readme,
            (None, None) => {
                if strict {
                    let shown = display_path(&m.path);
                    let message = format!(
                        "{}: the package has no README; name the file to update, e.g. `{} sync README.md`",
                        shown, prog
                    );
                    ctx.error(&message);
                    status = 1;
                }
                continue;
            }
        };
        let shown = display_path(&file);
        let operand = a
            .operand
            .as_ref()
            .map(|o| format!(" {}", o.to_string_lossy()));
        let rerun = format!("{} sync{}", prog, operand.unwrap_or_default());
        let before = match workspace::read_file(&file) {
            Ok(before) => before,
            Err(message) => {
                if strict || workspace::is_file(&file) {
                    ctx.error(&message);
                    status = 1;
                }
                continue;
            }
        };
        let rust = file.extension().map_or(false, |x| x == "rs");
        let list = m.record.list.as_deref().unwrap_or("");
        let after = match abi::splice(&before, list, &shown, &rerun, rust) {
            Spliced::New(after) => after,
            Spliced::Current => {
                acted += 1;
                if !ctx.quiet {
                    ctx.print(format!("{}: the feature list is up to date\n", shown).as_bytes());
                }
                continue;
            }
            Spliced::NoSection(message) => {
                if strict {
                    ctx.error(&message);
                    status = 1;
                }
                continue;
            }
            Spliced::Error(message) => {
                ctx.error(&message);
                status = 1;
                continue;
            }
        };
        acted += 1;
        if a.check {
            let color = ctx.paint(false).0;
            let diff = diff::unified_diff_bytes(&before, &after, &shown, color);
            ctx.print(&diff);
            let message = format!(
                "{}: the feature list is out of date; run `{}` without --check to update it",
                shown, rerun
            );
            ctx.error(&message);
            stale.push(shown);
            status = 1;
            continue;
        }
        match replace::replace_file(&file, &after) {
            Err(message) => {
                ctx.error(&message);
                status = 1;
                continue;
            }
            Ok(Some(warning)) => ctx.say("warning", YELLOW, &warning),
            Ok(None) => {}
        }
        if !ctx.quiet {
            let text = format!(
                "{}: feature list updated from {}\n",
                shown,
                display_path(&m.path)
            );
            ctx.print(text.as_bytes());
        }
    }
    if stale.len() > 1 {
        ctx.error(&format!(
            "{} files are out of date: {}",
            stale.len(),
            stale.join(", ")
        ));
    }
    if acted == 0 && !strict && status == 0 {
        let message = format!(
            "none of the {} packages has a README with a varnhold section; put these two lines where \
             a README's feature list belongs:\n\n    {}\n    {}",
            packages.len(),
            BEGIN,
            END
        );
        ctx.error(&message);
        status = 1;
    }
    status
}

/// One finding of lint as the machine formats give it.
#[derive(Serialize)]
struct Item {
    file: String,
    line: Option<usize>,
    package: Option<String>,
    kind: String,
    level: String,
    name: Option<String>,
    message: String,
    #[serde(skip)]
    title: String,
}

impl Item {
    fn manifest_error(
        file: String,
        line: Option<usize>,
        package: Option<String>,
        message: &str,
    ) -> Item {
        Item {
            file,
            line: line.filter(|n| *n > 0),
            package,
            kind: "manifest-error".to_string(),
            level: "error".to_string(),
            name: None,
            message: message.to_string(),
            title: "manifest error".to_string(),
        }
    }
}

/// The escapes of a GitHub workflow command's message; a property's value
/// escapes `:` and `,` too.
fn github_escape(text: &str, property: bool) -> String {
    let mut out = String::new();
    for c in text.chars() {
        match c {
            '%' => out.push_str("%25"),
            '\r' => out.push_str("%0D"),
            '\n' => out.push_str("%0A"),
            ':' if property => out.push_str("%3A"),
            ',' if property => out.push_str("%2C"),
            c => out.push(c),
        }
    }
    out
}

fn lint(ctx: &mut Ctx, a: &Args, packages: &[Package]) -> i32 {
    let format = a.format.as_deref().unwrap_or("text");
    let text = format == "text";
    let deny = !a.deny.is_empty();
    // How lint names a file: as the other output does; for GitHub, relative
    // to the checkout that GITHUB_WORKSPACE names when it holds the file.
    let root = env::var_os("GITHUB_WORKSPACE")
        .map(PathBuf::from)
        .filter(|r| r.is_absolute());
    let file_name = |path: &Path| match root.as_deref().map(|r| path.strip_prefix(r)) {
        Some(Ok(rest)) if format == "github" && !rest.as_os_str().is_empty() => {
            rest.display().to_string()
        }
        _ => display_path(path),
    };
    let p = ctx.paint(false);
    let mut status = 0;
    let (mut undocumented, mut not_optional, mut hidden, mut near_misses, mut warnings) =
        (0, 0, 0, 0, 0);
    let mut items = Vec::new();
    for pkg in packages {
        let loaded = if text {
            ctx.manifest(pkg).ok_or_else(String::new)
        } else {
            ctx.load(&pkg.manifest)
        };
        let m = match loaded {
            Ok(m) => m,
            Err(message) => {
                if !text {
                    let name = Some(pkg.name.clone()).filter(|n| !n.is_empty());
                    items.push(Item::manifest_error(
                        file_name(&pkg.manifest),
                        None,
                        name,
                        &message,
                    ));
                }
                status = 1;
                continue;
            }
        };
        let shown = file_name(&m.path);
        let package = name_of(pkg, &m);
        if let Some(e) = &m.record.error {
            status = 1;
            if text {
                ctx.manifest_error(&m, &e.message, e.line);
            } else {
                items.push(Item::manifest_error(shown, e.line, package, &e.message));
            }
            continue;
        }
        let of = package
            .as_ref()
            .map(|n| format!(" (package `{}`)", n))
            .unwrap_or_default();
        let mut errors = 0;
        for f in &m.record.findings {
            if f.name.as_ref().map_or(false, |n| a.allow.contains(n)) {
                continue;
            }
            match f.kind.as_str() {
                "undocumented-feature" | "undocumented-dependency" => undocumented += 1,
                "not-optional" => not_optional += 1,
                "hidden-dependency" => hidden += 1,
                "near-miss-marker" => near_misses += 1,
                _ => {}
            }
            if f.level == "warning" {
                warnings += 1;
            } else {
                errors += 1;
                status = 1;
            }
            if text {
                let rest = f
                    .message
                    .strip_prefix(f.lead.as_str())
                    .unwrap_or(&f.message);
                let (b, y, r) = (p.on(BOLD), p.on(YELLOW), p.on(RESET));
                let line = format!(
                    "{b}{shown}:{}:{r} {y}{}{r}{rest}{of}\n",
                    f.line.unwrap_or(0),
                    f.lead
                );
                ctx.print(line.as_bytes());
            } else {
                items.push(Item {
                    file: shown.clone(),
                    line: f.line,
                    package: package.clone(),
                    kind: f.kind.clone(),
                    level: f.level.clone(),
                    name: f.name.clone(),
                    message: f.message.clone(),
                    title: f.title.clone(),
                });
            }
        }
        if text && errors == 0 && !ctx.quiet {
            ctx.print(
                format!(
                    "{}: every feature and optional dependency is documented\n",
                    shown
                )
                .as_bytes(),
            );
        }
    }
    if format == "json" {
        #[derive(Serialize)]
        struct Document<'a> {
            findings: &'a [Item],
        }
        let doc = serde_json::to_string_pretty(&Document { findings: &items }).unwrap_or_default();
        ctx.print((doc + "\n").as_bytes());
    }
    if format == "github" {
        for item in &items {
            let level = if item.level == "warning" {
                "warning"
            } else {
                "error"
            };
            let line = item
                .line
                .map(|n| format!(",line={}", n))
                .unwrap_or_default();
            let title = github_escape(&format!("varnhold: {}", item.title), true);
            let package = item
                .package
                .as_ref()
                .map(|n| format!(" (package `{}`)", n))
                .unwrap_or_default();
            let message = github_escape(&(item.message.clone() + &package), false);
            let command = format!(
                "::{} file={}{},title={}::{}\n",
                level,
                github_escape(&item.file, true),
                line,
                title,
                message
            );
            ctx.print(command.as_bytes());
        }
    }
    if text {
        let plural =
            |n: usize, one: &str, many: &str| format!("{} {}", n, if n == 1 { one } else { many });
        if undocumented > 0 {
            let what = plural(
                undocumented,
                "feature or optional dependency has",
                "features or optional dependencies have",
            );
            let message = format!(
                "{} no ## documentation: write a `## ...` line above each, or accept one with --allow NAME",
                what
            );
            ctx.error(&message);
        }
        if not_optional > 0 {
            let what = plural(not_optional, "dependency is", "dependencies are");
            ctx.error(&format!(
                "{} documented but not optional: add `optional = true`, or take its ## lines away",
                what
            ));
        }
        if hidden > 0 {
            let what = plural(
                hidden,
                "documented dependency has no feature: a feature enables it",
                "documented dependencies have no feature: features enable them",
            );
            let message = format!(
                "{} as `dep:NAME`, so cargo makes none; write `NAME` instead of `dep:NAME` in [features], or \
                 take the ## lines away",
                what
            );
            ctx.error(&message);
        }
        if near_misses > 0 {
            let message = if near_misses == 1 {
                "1 line looks like documentation, but the macro reads it as a plain comment: put a blank after \
                 its `##` or `#!`"
                    .to_string()
            } else {
                format!(
                    "{} lines look like documentation, but the macro reads them as plain comments: put a blank \
                     after their `##` or `#!`",
                    near_misses
                )
            };
            if deny {
                ctx.error(&message);
            } else {
                ctx.say("warning", YELLOW, &message);
            }
        }
    }
    if deny && warnings > 0 {
        status = 1;
    }
    status
}

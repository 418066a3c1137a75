//! `cargo-varnhold`: the feature list that varnhold!() makes of a crate's
//! Cargo.toml, printed, synced into a README, linted or given as JSON, for
//! one package or the members of a workspace. Every rule about text is the
//! core's (abi.rs); this is the command line, cargo, the files and the
//! terminal.
mod abi;
mod diff;
mod lint;
mod manifest;
mod paths;
mod print;
mod replace;
mod sync;
mod term;
mod workspace;

use clap::{ArgAction, Command, CommandFactory, FromArgMatches, Parser};
use manifest::Manifest;
use std::collections::HashMap;
use std::env;
use std::ffi::OsString;
use std::io::{self, Write};
use std::os::raw::c_uint;
use std::path::{Path, PathBuf};
use std::rc::Rc;
use workspace::Selection;

#[derive(Parser, Default)]
#[command(disable_help_flag = true, disable_version_flag = true)]
#[command(args_override_self = true, disable_help_subcommand = true)]
struct Args {
    #[command(flatten)]
    selection: Selection,
    /// label each feature with FMT, in which {feature}
    /// stands for its name (the macro's feature_label)
    #[arg(long, value_name = "FMT", allow_hyphen_values = true)]
    #[arg(verbatim_doc_comment)]
    feature_label: Option<String>,
    /// add to each feature a paragraph naming what it
    /// enables (the macro's enables)
    #[arg(long, verbatim_doc_comment)]
    enables: bool,
    /// mark the entries on by default through another
    /// feature (the macro's implied_defaults)
    #[arg(long, verbatim_doc_comment)]
    implied_defaults: bool,
    /// markdown (the default) or json; for lint: text
    /// (the default), json or github
    #[arg(long, value_name = "FORMAT", allow_hyphen_values = true)]
    #[arg(verbatim_doc_comment)]
    format: Option<String>,
    /// sync: change nothing; show a diff and exit 1
    /// when a section is out of date
    #[arg(long, verbatim_doc_comment)]
    check: bool,
    /// lint: accept NAME without documentation
    /// (repeatable); names beginning with _ need none
    #[arg(long, value_name = "NAME", allow_hyphen_values = true)]
    #[arg(verbatim_doc_comment)]
    allow: Vec<String>,
    /// lint: warnings fail the run too (exit status 1)
    #[arg(short = 'D', long, value_name = "warnings", allow_hyphen_values = true)]
    deny: Vec<String>,
    /// print no status lines (errors and findings are
    /// still shown)
    #[arg(short, long, verbatim_doc_comment)]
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
    /// PATH, sync's FILE or help's COMMAND.
    #[arg(skip)]
    operand: Option<OsString>,
}

#[derive(Clone, Copy, PartialEq, Default)]
enum Job {
    #[default]
    Print,
    Sync,
    Lint,
    Help,
}

fn job_of(word: &str) -> Option<Job> {
    match word {
        "sync" => Some(Job::Sync),
        "lint" => Some(Job::Lint),
        "help" => Some(Job::Help),
        _ => None,
    }
}

/// The command whose name `word` is closest to, when it is close.
fn nearest_command(word: &str) -> Option<&'static str> {
    let score = |name: &str| strsim::jaro(word, name);
    let best = ["sync", "lint", "help"]
        .into_iter()
        .max_by(|a, b| score(a).total_cmp(&score(b)))?;
    (score(best) > 0.7).then_some(best)
}

/// The arguments as clap reads them, its errors worded as the command's.
fn parse_args(argv: &[OsString]) -> Result<Args, String> {
    use clap::error::{ContextKind, ContextValue, ErrorKind};
    let worded = |e: clap::Error| {
        let word = |kind| match e.get(kind) {
            Some(ContextValue::String(s)) => s.clone(),
            _ => String::new(),
        };
        let arg = word(ContextKind::InvalidArg);
        let near = word(ContextKind::SuggestedArg);
        match e.kind() {
            ErrorKind::UnknownArgument if near.is_empty() => format!("unknown option `{arg}`"),
            ErrorKind::UnknownArgument => format!("unknown option `{arg}`; did you mean `{near}`?"),
            // The option as written is the last argument.
            ErrorKind::InvalidValue if word(ContextKind::InvalidValue).is_empty() => {
                let last = argv.last().map(|a| a.to_string_lossy()).unwrap_or_default();
                format!("{} needs a value", last.split('=').next().unwrap_or(""))
            }
            ErrorKind::TooManyValues => format!("{arg} takes no value"),
            kind => String::from(kind.as_str().unwrap_or("the arguments cannot be read")),
        }
    };
    let matches = Args::command().try_get_matches_from(argv).map_err(worded)?;
    let mut args = Args::from_arg_matches(&matches).map_err(worded)?;
    // Passed on to cargo in the order given.
    let given = |id: &&str| matches.get_flag(id);
    let ids = ["locked", "frozen", "offline"];
    let mut flags: Vec<_> = ids.into_iter().filter(given).collect();
    flags.sort_by_key(|id| matches.index_of(id));
    args.selection.cargo_flags = flags.iter().map(|id| format!("--{id}")).collect();
    Ok(args)
}

/// The job and its operand from the words; then the rules that tie options
/// to jobs.
fn check_args(prog: &str, mut a: Args) -> Result<Args, String> {
    let mut words = std::mem::take(&mut a.words).into_iter();
    let first = words.next();
    let job = first.as_ref().and_then(|w| job_of(&w.to_string_lossy()));
    a.job = job.unwrap_or_default();
    // The first word names the job, or else it is PATH.
    a.operand = if job.is_some() { words.next() } else { first };
    if let Some(extra) = words.next() {
        return Err(format!("unexpected argument `{}`", extra.to_string_lossy()));
    }
    if a.help || a.version || a.job == Job::Help {
        return Ok(a);
    }
    let (job, s) = (a.job, &mut a.selection);
    // A bare word for PATH that is not there but is close to a command's
    // name is most likely that command misspelt.
    if let (Job::Print, Some(word)) = (job, &a.operand) {
        let there = Path::new(word).exists();
        let word = word.to_string_lossy();
        let bare = !there && !word.contains(['/', '\\', '.']);
        if let Some(near) = nearest_command(&word).filter(|_| bare) {
            return Err(format!("no such command: `{word}`; did you mean `{near}`?"));
        }
    }
    let format = a.format.as_deref().unwrap_or("markdown");
    let markdown = job == Job::Sync || (job == Job::Print && format != "json");
    let (label, lint_format) = (a.feature_label.as_deref(), a.format.as_deref());
    let for_markdown = [
        (label.is_some(), "--feature-label"),
        (a.enables, "--enables"),
        (a.implied_defaults, "--implied-defaults"),
    ];
    let for_markdown = for_markdown.iter().find(|(given, _)| *given && !markdown);
    // The first rule that the arguments break is the one told.
    let broken = if a.check && job != Job::Sync {
        format!("--check belongs to `{prog} sync`")
    } else if !a.allow.is_empty() && job != Job::Lint {
        format!("--allow belongs to `{prog} lint`")
    } else if !a.deny.is_empty() && job != Job::Lint {
        format!("--deny belongs to `{prog} lint`")
    } else if let Some(denied) = a.deny.iter().find(|d| *d != "warnings") {
        format!("--deny takes warnings, not `{denied}`")
    } else if a.format.is_some() && job == Job::Sync {
        format!(
            "--format belongs to the printing command and to `{prog} lint`, not to `{prog} sync`"
        )
    } else if job == Job::Print && !matches!(format, "markdown" | "json") {
        format!("--format is markdown or json, not `{format}`")
    } else if job == Job::Lint && !matches!(lint_format, None | Some("text" | "json" | "github")) {
        format!("--format of `{prog} lint` is text, json or github, not `{format}`")
    } else if let Some((_, option)) = for_markdown {
        format!("{option} changes the Markdown list only")
    } else if !s.exclude.is_empty() && !s.workspace {
        "--exclude can only be used together with --workspace".into()
    } else if !label.map_or(true, abi::is_feature_label) {
        "--feature-label: expected a format string containing the substring \"{feature}\"".into()
    } else if s.workspace && !s.package.is_empty() {
        "choose the packages either with --package or --workspace".into()
    } else if job != Job::Sync && a.operand.is_some() && s.manifest_path.is_some() {
        "give the crate either as PATH or with --manifest-path".into()
    } else {
        String::new()
    };
    if !broken.is_empty() {
        return Err(broken);
    }
    if job != Job::Sync && a.operand.is_some() {
        s.manifest_path = a.operand.take().map(PathBuf::from);
    }
    Ok(a)
}

const GENERAL_HELP: &str = r"Without a command, the Markdown that varnhold!() expands to. The package is the
one whose Cargo.toml is found from the current directory up, or PATH; at a
workspace root without a package of its own, every member. As for the macro,
Cargo.toml.orig is read instead when only it holds ## or #! lines.

sync replaces what stands between these two lines of FILE:
  <!-- varnhold:begin -->
  <!-- varnhold:end -->

Exit status: 0 on success, 1 on an error or a finding (lint, sync --check), 2
on a usage error. Colour on a terminal unless NO_COLOR is set; --color or
CARGO_TERM_COLOR decide first.";

const SYNC_HELP: &str = r"Replaces what stands between these two lines of FILE with the list that the
command prints with the same options:
  <!-- varnhold:begin -->
  <!-- varnhold:end -->

In a Rust file (a name ending in .rs) the two lines are doc comment lines, as in
`//! <!-- varnhold:begin -->`, and each line of the list is written after that
prefix. Without FILE, each chosen package's README: the one that its manifest
names, else README.md, README.txt or README beside it; of several packages,
those whose README has no such lines are passed over. The file keeps its owner,
group and mode; a read-only file is left as it is, with an error.

Exit status: 0 on success, 1 on an error or when a section is out of date
(--check), 2 on a usage error.";

const LINT_HELP: &str = r"Reports, each with its manifest line:
  - a feature or optional dependency without ## documentation;
  - a dependency documented as a feature that cargo has no feature for:
    one that is not optional, or one that a feature enables as `dep:NAME`;
  - a manifest error, as the macro gives it, or one that cargo cannot read
    as TOML;
  - as a warning, a line such as `##text`, `#!text` or `##` and a tab,
    which the macro takes for a plain comment.
Names beginning with _ are internal and need no documentation; --allow accepts
others.

Exit status: 0 on success, 1 on an error or on a finding other than a warning
(with -D warnings, on any finding), 2 on a usage error.";

/// The help of a command (Print: the general one), in clap's layout. The
/// descriptions are written to end by the 80th column.
fn help_text(prog: &'static str, topic: Job) -> String {
    let version = env!("CARGO_PKG_VERSION");
    let (about, usage, hidden, after) = match topic {
        Job::Sync => (
            format!("{prog} sync - the feature list, written into a README or a Rust file"),
            format!("{prog} sync [OPTIONS] [FILE]"),
            "format allow deny version",
            SYNC_HELP,
        ),
        Job::Lint => (
            format!("{prog} lint - what the feature list leaves out or gets wrong"),
            format!("{prog} lint [OPTIONS] [PATH]"),
            "check feature_label enables implied_defaults version",
            LINT_HELP,
        ),
        _ => (
            format!("{prog} {version} - the feature list of a Cargo.toml, outside the compiler"),
            format!(
                "{prog} [OPTIONS] [PATH]\n       {prog} sync [OPTIONS] [FILE]\n       \
                 {prog} lint [OPTIONS] [PATH]\n       {prog} help [COMMAND]"
            ),
            "",
            GENERAL_HELP,
        ),
    };
    let mut cmd = Args::command().name(prog).bin_name(prog).about(about);
    cmd = cmd.override_usage(usage).after_help(after);
    cmd = cmd.mut_arg("words", |a| a.action(ArgAction::Set).num_args(1));
    for id in hidden.split_whitespace() {
        cmd = cmd.mut_arg(id, |a| a.hide(true));
    }
    match topic {
        Job::Sync => {
            let file = "the file to update (default: each package's README)";
            cmd = cmd.mut_arg("words", |a| a.value_name("FILE").help(file));
        }
        Job::Lint => {
            let format = "text (the default), json (one document with\nevery finding) or github (a GitHub Actions\nannotation for each finding)";
            cmd = cmd.mut_arg("format", |a| a.help(format));
        }
        _ => {
            cmd = cmd.subcommands([
                Command::new("sync").about("write the list between the varnhold lines of a file"),
                Command::new("lint").about("name what the feature list leaves out or gets wrong"),
                Command::new("help").about("print this help, or the help of sync or lint"),
            ]);
        }
    }
    // Only the general help says whose an option is: "sync: ...".
    let owned = ["check", "allow", "deny"];
    for id in owned.iter().filter(|_| topic != Job::Print) {
        cmd = cmd.mut_arg(id, |a| {
            let help = a.get_help().map(ToString::to_string).unwrap_or_default();
            a.help(help[6..].to_string())
        });
    }
    cmd.render_help().to_string()
}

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
    manifests: HashMap<PathBuf, Rc<Manifest>>,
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
    let cargo = own.map_or(false, |n| n.to_string_lossy().starts_with("cargo-varnhold"));
    let prog = if cargo { "cargo varnhold" } else { "varnhold" };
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
    match term::color_choice(parsed.as_ref().ok().and_then(|a| a.color.as_deref())) {
        Ok(color) => ctx.color = color,
        Err(message) => return ctx.usage_error(&message),
    }
    let status = match parsed.and_then(|a| check_args(prog, a)) {
        Ok(args) => act(&mut ctx, args),
        Err(message) => return ctx.usage_error(&message),
    };
    if let Err(e) = ctx.out.flush() {
        ctx.out_error.get_or_insert(e);
    }
    if let Some(e) = &ctx.out_error {
        let why = paths::reason(e);
        let _ = writeln!(io::stderr(), "error: can't write the output: {why}");
        return 1;
    }
    status
}

fn act(ctx: &mut Ctx, a: Args) -> i32 {
    if a.help || a.job == Job::Help {
        // `help COMMAND`, `COMMAND --help`, or the whole help.
        let topic = match (a.job, a.operand.as_ref().map(|o| o.to_string_lossy())) {
            (Job::Help, Some(word)) => job_of(&word).ok_or(word),
            (job, _) => Ok(job),
        };
        let text = match topic {
            Ok(job) => help_text(ctx.prog, if job == Job::Help { Job::Print } else { job }),
            Err(word) => {
                let near = nearest_command(&word).map(|n| format!("; did you mean `{n}`?"));
                let message =
                    format!("no such command `{word}`: the commands are sync, lint and help");
                return ctx.usage_error(&(message + &near.unwrap_or_default()));
            }
        };
        ctx.print(text);
        return 0;
    }
    if a.version {
        ctx.print(format!("{} {}\n", ctx.prog, env!("CARGO_PKG_VERSION")));
        return 0;
    }
    ctx.quiet = a.quiet;
    ctx.label = a.feature_label.clone();
    ctx.flags = (c_uint::from(a.enables) * abi::VH_ENABLES)
        | (c_uint::from(a.implied_defaults) * abi::VH_IMPLIED_DEFAULTS);
    let mut kind = |path: &Path| ctx.load(path).facts;
    let (packages, unmatched) = match workspace::select(&a.selection, &mut kind) {
        Ok(selected) => selected,
        Err((2, message)) => return ctx.usage_error(&message),
        Err((status, message)) => {
            ctx.error(&message);
            return status;
        }
    };
    for pattern in unmatched.iter().filter(|_| !a.quiet) {
        let message = format!("--exclude {pattern} names no member of the workspace");
        ctx.warn(&message);
    }
    match a.job {
        Job::Sync => sync::sync(ctx, &a, &packages),
        Job::Lint => lint::lint(ctx, &a, &packages),
        _ => print::print(ctx, &a, &packages),
    }
}

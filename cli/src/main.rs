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

use clap::error::{ContextKind, ContextValue, ErrorKind};
use clap::parser::ValueSource;
use clap::{Arg, ArgMatches, Command, CommandFactory, FromArgMatches, Parser, Subcommand};
use manifest::Manifest;
use std::collections::HashMap;
use std::env;
use std::ffi::OsString;
use std::io::{self, Write};
use std::os::raw::c_uint;
use std::path::{Path, PathBuf};
use std::rc::Rc;
use workspace::Selection;

/// The help's text after the options; the marker lines are the core's.
fn general_help() -> String {
    format!(
        r"Without a command, the Markdown that varnhold!() expands to. The package is the
one whose Cargo.toml is found from the current directory up, or PATH; at a
workspace root without a package of its own, every member. As for the macro,
Cargo.toml.orig is read instead when only it holds ## or #! lines.

sync replaces what stands between these two lines of FILE:
{}
Exit status: 0 on success, 1 on an error or a finding (lint, sync --check), 2
on a usage error. Colour on a terminal unless NO_COLOR is set; --color or
CARGO_TERM_COLOR decide first.",
        abi::marker_lines("  ")
    )
}

/// the feature list of a Cargo.toml, outside the compiler
#[derive(Parser)]
#[command(version, propagate_version = true, args_override_self = true)]
#[command(term_width = 80, after_help = general_help())]
struct Cli {
    #[command(flatten)]
    print: print::PrintArgs,
    #[command(flatten)]
    common: Common,
    #[command(subcommand)]
    job: Option<Job>,
}

#[derive(Subcommand)]
enum Job {
    /// write the list between the varnhold lines of a file
    #[command(args_override_self = true, after_help = sync::help())]
    Sync(sync::SyncArgs),
    /// name what the feature list leaves out or gets wrong
    #[command(args_override_self = true, after_help = lint::HELP)]
    Lint(lint::LintArgs),
}

// What every command takes, before or after the command's name. (A doc
// comment here would be the command's description.)
#[derive(clap::Args)]
struct Common {
    #[command(flatten)]
    selection: Selection,
    /// print no status lines (errors and findings are
    /// still shown)
    #[arg(short, long, global = true, verbatim_doc_comment)]
    quiet: bool,
    /// auto (the default), always or never
    #[arg(long, value_name = "WHEN", global = true, allow_hyphen_values = true)]
    color: Option<String>,
}

// The options that shape the Markdown list, as the macro's do: a flag for
// each row of the options table (core/options.rs), under the row's name.
pub(crate) struct ListArgs {
    feature_label: Option<String>,
    /// The switches given, on or off, as the C ABI takes them.
    flags: c_uint,
    /// The first option given, in the table's order, as the command spells
    /// it.
    first: Option<&'static str>,
}

/// The flag of a row: the label takes FMT; a switch alone is on, and
/// `--NAME=false` off.
fn list_arg(option: &'static abi::ListOption) -> Arg {
    let arg = Arg::new(option.name)
        .long(option.spelling.trim_start_matches('-'))
        .help(option.help);
    if option.is_label() {
        arg.value_name("FMT")
            .value_parser(clap::value_parser!(String))
            .allow_hyphen_values(true)
    } else {
        arg.value_name("BOOL")
            .value_parser(clap::value_parser!(bool))
            .hide_possible_values(true)
            .num_args(0..=1)
            .require_equals(true)
            .default_missing_value("true")
    }
}

impl clap::Args for ListArgs {
    fn augment_args(cmd: Command) -> Command {
        abi::LIST_OPTIONS
            .iter()
            .fold(cmd, |cmd, o| cmd.arg(list_arg(o)))
    }
    fn augment_args_for_update(cmd: Command) -> Command {
        Self::augment_args(cmd)
    }
}

impl FromArgMatches for ListArgs {
    fn from_arg_matches(m: &ArgMatches) -> Result<Self, clap::Error> {
        let mut list = ListArgs {
            feature_label: None,
            flags: 0,
            first: None,
        };
        for option in abi::LIST_OPTIONS.iter() {
            let given = if option.is_label() {
                list.feature_label = m.get_one::<String>(option.name).cloned();
                list.feature_label.is_some()
            } else if let Some(on) = m.get_one::<bool>(option.name) {
                list.flags |= option.flags(*on);
                true
            } else {
                false
            };
            if given && list.first.is_none() {
                list.first = Some(option.spelling);
            }
        }
        Ok(list)
    }
    fn update_from_arg_matches(&mut self, m: &ArgMatches) -> Result<(), clap::Error> {
        *self = Self::from_arg_matches(m)?;
        Ok(())
    }
}

impl ListArgs {
    /// The first of these options that is given.
    pub(crate) fn given(&self) -> Option<&'static str> {
        self.first
    }

    pub(crate) fn check(&self) -> Result<(), String> {
        // The label's row is the table's first.
        let flag = abi::LIST_OPTIONS[0].spelling;
        match &self.feature_label {
            Some(label) if !abi::is_feature_label(label) => Err(format!(
                "{flag}: expected a format string containing the substring \"{{feature}}\""
            )),
            _ => Ok(()),
        }
    }
}

/// The crate given as PATH, which stands for --manifest-path.
pub(crate) fn crate_path(path: &Option<PathBuf>, s: &mut Selection) -> Result<(), String> {
    if path.is_some() && s.manifest_path.is_some() {
        return Err("give the crate either as PATH or with --manifest-path".into());
    }
    if path.is_some() {
        s.manifest_path = path.clone();
    }
    Ok(())
}

/// Each command with its name, the printing command's being "".
fn commands(top: &Command) -> impl Iterator<Item = (&str, &Command)> {
    let subs = top.get_subcommands().map(|sub| (sub.get_name(), sub));
    std::iter::once(("", top)).chain(subs.filter(|(name, _)| *name != "help"))
}

/// What to say of an option, as written, that the command it was given to
/// does not take: which commands take it.
fn belongs(prog: &str, top: &Command, written: &str) -> Option<String> {
    let long_of = |cmd: &Command| {
        let arg = cmd
            .get_arguments()
            .find(|a| match written.strip_prefix("--") {
                Some(long) => a.get_long() == Some(long),
                None => a.get_short().map(|c| format!("-{c}")).as_deref() == Some(written),
            });
        arg.and_then(|a| a.get_long())
            .map(|long| format!("--{long}"))
    };
    let (mut long, mut owners, mut others) = (None, Vec::new(), Vec::new());
    for (name, cmd) in commands(top) {
        match long_of(cmd) {
            Some(found) => {
                long = Some(found);
                owners.push(name);
            }
            None => others.push(name),
        }
    }
    let long = long?;
    Some(match (&owners[..], &others[..]) {
        // The two commands that write the Markdown list.
        (["", "sync"], _) => format!("{long} changes the Markdown list only"),
        ([one], _) => format!("{long} belongs to `{prog} {one}`"),
        (["", one], [other]) => format!(
            "{long} belongs to the printing command and to `{prog} {one}`, not to `{prog} {other}`"
        ),
        _ => format!("{long} belongs to another command"),
    })
}

/// "a, b and c", or with another last word.
fn in_words(names: &[&str], and: &str) -> String {
    match names.split_last() {
        Some((last, [])) => last.to_string(),
        Some((last, rest)) => format!("{} {and} {last}", rest.join(", ")),
        None => String::new(),
    }
}

/// The option of clap's `--enables[=<BOOL>]` or `--format <FORMAT>`.
fn flag_of(arg: &str) -> &str {
    arg.split(['[', '=', ' ']).next().unwrap_or(arg)
}

/// A usage error of clap's, in the command's words.
fn worded(prog: &str, top: &Command, argv: &[OsString], e: &clap::Error) -> String {
    let word = |kind| match e.get(kind) {
        Some(ContextValue::String(s)) => s.clone(),
        _ => String::new(),
    };
    let arg = word(ContextKind::InvalidArg);
    let near = word(ContextKind::SuggestedArg);
    match e.kind() {
        ErrorKind::UnknownArgument if !arg.starts_with('-') => {
            format!("unexpected argument `{arg}`")
        }
        ErrorKind::UnknownArgument => match belongs(prog, top, &arg) {
            Some(message) => message,
            None if near.is_empty() => format!("unknown option `{arg}`"),
            None => format!("unknown option `{arg}`; did you mean `{near}`?"),
        },
        // A word after `help` names a command; any word after that one is
        // one too many.
        ErrorKind::InvalidSubcommand => {
            let sub = word(ContextKind::InvalidSubcommand);
            let at = argv.iter().rposition(|a| *a == *sub);
            if at.map_or(true, |i| i == 0 || argv[i - 1] != "help") {
                return format!("unexpected argument `{sub}`");
            }
            let names: Vec<_> = top.get_subcommands().map(Command::get_name).collect();
            let near = nearest_command(top, &sub).map(|n| format!("; did you mean `{n}`?"));
            let near = near.unwrap_or_default();
            format!(
                "no such command `{sub}`: the commands are {}{near}",
                in_words(&names, "and")
            )
        }
        // The option as written is the last argument, or, for an empty
        // value after `=`, the option of clap's context.
        ErrorKind::InvalidValue if word(ContextKind::InvalidValue).is_empty() => {
            let last = argv.last().map(|a| a.to_string_lossy()).unwrap_or_default();
            let written = last.split('=').next().unwrap_or("");
            let option = if written.starts_with('-') {
                written
            } else {
                flag_of(&arg)
            };
            format!("{option} needs a value")
        }
        // A value that the option does not take: a switch's is true or false.
        ErrorKind::InvalidValue => {
            let valid = match e.get(ContextKind::ValidValue) {
                Some(ContextValue::Strings(values)) => values.clone(),
                _ => Vec::new(),
            };
            let valid: Vec<&str> = valid.iter().map(String::as_str).collect();
            let value = word(ContextKind::InvalidValue);
            format!(
                "{} is {}, not `{value}`",
                flag_of(&arg),
                in_words(&valid, "or")
            )
        }
        ErrorKind::TooManyValues => format!("{arg} takes no value"),
        kind => String::from(kind.as_str().unwrap_or("the arguments cannot be read")),
    }
}

/// The command whose name `word` is closest to, when it is close.
fn nearest_command<'a>(top: &'a Command, word: &str) -> Option<&'a str> {
    let score = |name: &str| strsim::jaro(word, name);
    let names = top.get_subcommands().map(Command::get_name);
    let best = names.max_by(|a, b| score(a).total_cmp(&score(b)))?;
    (score(best) > 0.7).then_some(best)
}

/// What the command line asks for.
enum Asked {
    Run(Box<Cli>),
    /// A help screen or the version.
    Show(String),
}

/// The arguments as clap reads them, its errors worded as the command's.
fn parse_args(prog: &str, top: &Command, argv: &[OsString]) -> Result<Asked, String> {
    let matches = match top.clone().try_get_matches_from(argv) {
        Ok(matches) => matches,
        Err(e) if !e.use_stderr() => return Ok(Asked::Show(e.render().to_string())),
        Err(e) => return Err(worded(prog, top, argv, &e)),
    };
    let mut cli = Cli::from_arg_matches(&matches).map_err(|e| worded(prog, top, argv, &e))?;
    if let Some((name, _)) = matches.subcommand() {
        before_the_command(prog, top, &matches, name)?;
    }
    if let (Some(Job::Sync(a)), Some(sub)) = (&mut cli.job, top.find_subcommand("sync")) {
        a.rerun = sync::rerun(prog, sub, argv.get(1..).unwrap_or_default());
    }
    // Passed on to cargo in the order given.
    let given = |id: &&str| matches.get_flag(id);
    let ids = ["locked", "frozen", "offline"];
    let mut flags: Vec<_> = ids.into_iter().filter(given).collect();
    flags.sort_by_key(|id| matches.index_of(id));
    cli.common.selection.cargo_flags = flags.iter().map(|id| format!("--{id}")).collect();
    Ok(Asked::Run(Box::new(cli)))
}

/// Only the options that every command takes may stand before a
/// command's name; the printing command's own belong to it.
fn before_the_command(prog: &str, top: &Command, m: &ArgMatches, name: &str) -> Result<(), String> {
    let given = |a: &&Arg| m.value_source(a.get_id().as_str()) == Some(ValueSource::CommandLine);
    let own = top.get_arguments().filter(|a| !a.is_global_set());
    let arg = match own.into_iter().find(given) {
        Some(arg) => arg,
        None => return Ok(()),
    };
    if arg.is_positional() {
        let value = m
            .get_raw(arg.get_id().as_str())
            .into_iter()
            .flatten()
            .next();
        let value = value.map(|v| v.to_string_lossy()).unwrap_or_default();
        return Err(format!("unexpected argument `{value}`"));
    }
    let long = format!("--{}", arg.get_long().unwrap_or_default());
    let sub = top.find_subcommand(name);
    let takes = sub.map_or(false, |s| {
        s.get_arguments().any(|a| a.get_id() == arg.get_id())
    });
    Err(match belongs(prog, top, &long) {
        Some(message) if !takes => message,
        _ => format!("`{prog} {name}` takes {long} after its name"),
    })
}

/// What every part of a run shares.
struct RunState {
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
    let mut ctx = RunState {
        prog,
        color: None,
        quiet: false,
        out: io::BufWriter::new(io::stdout()),
        out_error: None,
        label: None,
        flags: 0,
        manifests: HashMap::new(),
    };
    let mut top = Cli::command().name(prog).bin_name(prog).display_name(prog);
    // `--version` of a command names the program, as cargo's commands do.
    for name in ["sync", "lint"] {
        top = top.mut_subcommand(name, |c| c.display_name(prog));
    }
    top.build();
    let parsed = parse_args(prog, &top, &argv);
    let flag = match &parsed {
        Ok(Asked::Run(cli)) => cli.common.color.as_deref(),
        _ => None,
    };
    match term::color_choice(flag) {
        Ok(color) => ctx.color = color,
        Err(message) => return ctx.usage_error(&message),
    }
    let status = match parsed.and_then(|asked| checked(prog, &top, asked)) {
        Ok(Asked::Run(cli)) => act(&mut ctx, *cli),
        Ok(Asked::Show(text)) => {
            ctx.print(text);
            0
        }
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

/// The rules that clap's model leaves: each command's values, and PATH
/// for --manifest-path.
fn checked(prog: &str, top: &Command, asked: Asked) -> Result<Asked, String> {
    let mut cli = match asked {
        Asked::Run(cli) => cli,
        shown => return Ok(shown),
    };
    let s = &mut cli.common.selection;
    match &cli.job {
        Some(Job::Sync(a)) => a.list.check()?,
        Some(Job::Lint(a)) => {
            a.check(prog)?;
            crate_path(&a.path, s)?;
        }
        None => {
            let path = cli.print.path.as_deref();
            // A bare word for PATH that is not there but is close to a
            // command's name is most likely that command misspelt.
            if let Some(word) = path.filter(|p| !p.exists()).map(|p| p.to_string_lossy()) {
                let bare = !word.contains(['/', '\\', '.']);
                if let Some(near) = nearest_command(top, &word).filter(|_| bare) {
                    return Err(format!("no such command: `{word}`; did you mean `{near}`?"));
                }
            }
            cli.print.check()?;
            crate_path(&cli.print.path, s)?;
        }
    }
    if !s.exclude.is_empty() && !s.workspace {
        return Err("--exclude can only be used together with --workspace".into());
    }
    if s.workspace && !s.package.is_empty() {
        return Err("choose the packages either with --package or --workspace".into());
    }
    Ok(Asked::Run(cli))
}

fn act(ctx: &mut RunState, cli: Cli) -> i32 {
    let common = &cli.common;
    let list = match &cli.job {
        Some(Job::Sync(a)) => Some(&a.list),
        Some(Job::Lint(_)) => None,
        None => Some(&cli.print.list),
    };
    ctx.quiet = common.quiet;
    if let Some(list) = list {
        ctx.label = list.feature_label.clone();
        ctx.flags = list.flags;
    }
    let mut kind = |path: &Path| ctx.load(path).facts.clone();
    let (packages, unmatched) = match workspace::select(&common.selection, &mut kind) {
        Ok(selected) => selected,
        Err((2, message)) => return ctx.usage_error(&message),
        Err((status, message)) => {
            ctx.error(&message);
            return status;
        }
    };
    for pattern in unmatched.iter().filter(|_| !common.quiet) {
        let message = format!("--exclude {pattern} names no member of the workspace");
        ctx.warn(&message);
    }
    match &cli.job {
        Some(Job::Sync(a)) => sync::sync(ctx, a, &packages, common.selection.workspace),
        Some(Job::Lint(a)) => lint::lint(ctx, a, &packages),
        None => print::print(ctx, &cli.print, &packages),
    }
}

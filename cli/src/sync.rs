//! `sync`: the list written between the varnhold lines of a README or a
//! Rust file, or with --check a diff of what that would change.
use crate::abi::{self, Synced};
use crate::paths::display_path;
use crate::workspace::{self, Facts, Package};
use crate::{diff, manifest, replace, ListArgs, RunState};
use clap::Command;
use std::ffi::OsString;
use std::os::raw::c_uint;
use std::path::{Component, Path, PathBuf};

/// The help's text after the options; the marker lines are the core's.
pub(crate) fn help() -> String {
    let begin = abi::marker_lines("`//! ");
    let begin = begin.lines().next().unwrap_or_default();
    format!(
        r"Replaces what stands between these two lines of FILE with the list that the
command prints with the same options:
{}
In a Rust file (a name ending in .rs) the two lines are doc comment lines, as in
{begin}`, and each line of the list is written after that
prefix. Without FILE, each chosen package's README: the one that its manifest
names, else README.md, README.txt or README beside it. Each FILE given is
synced in turn; with --workspace or several packages, each is named from each
member's directory. Of several packages, those without the file or without
such lines in it are passed over. The file keeps its owner, group and mode; a
read-only file is left as it is, with an error.

Exit status: 0 on success, 1 on an error or when a section is out of date
(--check), 2 on a usage error.",
        abi::marker_lines("  ")
    )
}

#[derive(clap::Args)]
pub(crate) struct SyncArgs {
    #[command(flatten)]
    pub(crate) list: ListArgs,
    /// change nothing; show a diff and exit 1 when a
    /// section is out of date
    #[arg(long, verbatim_doc_comment)]
    check: bool,
    /// the files to update (default: each package's README)
    #[arg(value_name = "FILE")]
    files: Vec<OsString>,
    /// The command that makes a stale --check pass (see `rerun`).
    #[arg(skip)]
    pub(crate) rerun: String,
}

/// The command that the messages suggest, the one that makes `--check`
/// pass: `argv` (the arguments after the program's name) as given, in their
/// order and spelling, less --check and the options that change only what
/// is shown (--quiet, --color); so the same files, packages and list
/// options. `cmd` is the built `sync` command, which knows the global
/// options too. Each argument is quoted for the shell where it needs it.
pub(crate) fn rerun(prog: &str, cmd: &Command, argv: &[OsString]) -> String {
    let dropped = ["check", "quiet", "color"];
    let arg_of = |found: &dyn Fn(&clap::Arg) -> bool| cmd.get_arguments().find(|a| found(a));
    let takes_value = |a: Option<&clap::Arg>| a.map_or(false, |a| a.get_action().takes_values());
    let is_dropped =
        |a: Option<&clap::Arg>| a.map_or(false, |a| dropped.contains(&a.get_id().as_str()));
    let mut kept: Vec<String> = Vec::new();
    let (mut words, mut operands) = (argv.iter().map(|w| w.to_string_lossy()), false);
    while let Some(word) = words.next() {
        let word = word.into_owned();
        if operands || word == "-" || !word.starts_with('-') {
            kept.push(word);
        } else if word == "--" {
            operands = true;
            kept.push(word);
        } else if let Some(long) = word.strip_prefix("--") {
            let name = long.split('=').next().unwrap_or_default();
            let arg = arg_of(&|a| a.get_long() == Some(name));
            let value = (takes_value(arg) && !long.contains('='))
                .then(|| words.next())
                .flatten();
            if !is_dropped(arg) {
                kept.push(word);
                kept.extend(value.map(|v| v.into_owned()));
            }
        } else {
            // A cluster of short options (`-qp NAME`, `-pNAME`): the first
            // that takes a value takes the rest, else the next word.
            let (mut cluster, mut value) = (String::from("-"), None);
            for (at, c) in word.char_indices().skip(1) {
                let arg = arg_of(&|a| a.get_short() == Some(c));
                let keep = !is_dropped(arg);
                if keep {
                    cluster.push(c);
                }
                if takes_value(arg) {
                    let rest = &word[at + c.len_utf8()..];
                    let next = rest.is_empty().then(|| words.next()).flatten();
                    if keep {
                        cluster.push_str(rest);
                        value = next.map(|v| v.into_owned());
                    }
                    break;
                }
            }
            if cluster != "-" {
                kept.push(cluster);
            }
            kept.extend(value);
        }
    }
    let quoted = kept.iter().map(|w| shell_quoted(w, cfg!(windows)));
    std::iter::once(prog.to_string())
        .chain(quoted)
        .collect::<Vec<_>>()
        .join(" ")
}

/// `word` as a shell reads it back: as it is when it holds nothing that a
/// shell gives a meaning to, else in single quotes (POSIX shells) or, on
/// Windows, in double quotes by the rule that programs read their command
/// line with (backslashes are literal except before a quote).
fn shell_quoted(word: &str, windows: bool) -> String {
    let plain =
        |c: char| c.is_ascii_alphanumeric() || "@%+=:,./-_".contains(c) || (c == '\\' && windows);
    if !word.is_empty() && word.chars().all(plain) {
        return word.to_string();
    }
    if !windows {
        return format!("'{}'", word.replace('\'', r"'\''"));
    }
    let mut quoted = String::from('"');
    let mut backslashes = 0;
    for c in word.chars() {
        if c == '"' {
            // The backslashes before it, doubled, and one for the quote.
            quoted.push_str(&"\\".repeat(backslashes + 1));
        }
        backslashes = if c == '\\' { backslashes + 1 } else { 0 };
        quoted.push(c);
    }
    // Those before the closing quote, doubled.
    quoted.push_str(&"\\".repeat(backslashes));
    quoted.push('"');
    quoted
}

/// The README of a package: cargo's answer, else the manifest's `readme`,
/// else the first of README.md, README.txt and README beside it.
fn readme_of(p: &Package, facts: &Facts) -> Option<PathBuf> {
    let dir = p.manifest.parent().unwrap_or(Path::new(""));
    match (&p.readme, &facts.readme) {
        (Some(readme), _) => readme.clone(),
        (None, Some(readme)) => readme.as_ref().map(|r| dir.join(r)),
        (None, None) => ["README.md", "README.txt", "README"]
            .iter()
            .map(|n| dir.join(n))
            .find(|f| workspace::is_file(f)),
    }
}

/// Syncs each file given (else each README) of each package. With
/// `each_member` (--workspace) or several packages, a FILE is named from
/// each member's directory.
pub(crate) fn sync(
    ctx: &mut RunState,
    a: &SyncArgs,
    packages: &[Package],
    each_member: bool,
) -> i32 {
    let n = packages.len();
    let in_member = each_member || n > 1;
    let operands: Vec<Option<&OsString>> = match a.files.len() {
        0 => vec![None],
        _ => a.files.iter().map(Some).collect(),
    };
    let mut tallies: Vec<(usize, usize)> = vec![(0, 0); operands.len()];
    let (mut status, mut stale) = (0, Vec::new());
    for p in packages {
        for (operand, (synced, failed)) in operands.iter().zip(&mut tallies) {
            match sync_one(ctx, a, p, *operand, n == 1, in_member) {
                Ok(None) => {}
                Ok(Some(None)) => *synced += 1,
                Ok(Some(Some(shown))) => {
                    (*synced, status) = (*synced + 1, 1);
                    stale.push(shown);
                }
                Err(()) => (*failed, status) = (*failed + 1, 1),
            }
        }
    }
    let names: Vec<Option<String>> = operands
        .iter()
        .map(|o| o.map(|o| o.to_string_lossy().into_owned()))
        .collect();
    let files: Vec<abi::SyncedFile> = names
        .iter()
        .zip(&tallies)
        .map(|(name, (synced, failed))| abi::SyncedFile {
            file: name.as_deref(),
            synced: *synced,
            failed: *failed,
            rust: name.as_deref().map_or(false, |f| is_rust(Path::new(f))),
        })
        .collect();
    let request = abi::Request {
        label: None,
        flags: ctx.flags(0),
        allow: &[],
    };
    let o = abi::sync_summary(n, &files, &stale, status, &request);
    ctx.emit(&o)
}

/// A Rust file, whose section is in a doc comment.
fn is_rust(file: &Path) -> bool {
    file.extension().map_or(false, |x| x == "rs")
}

/// Syncs one file of one package (`operand`, else its README): None when it
/// is passed over, else the file as shown when it is out of date (--check).
/// A lone package (`alone`) must have its file and section; of several,
/// those whose file has one are synced. `in_member` names the operand from
/// the package's directory. Errors are told here.
fn sync_one(
    ctx: &mut RunState,
    a: &SyncArgs,
    p: &Package,
    operand: Option<&OsString>,
    alone: bool,
    in_member: bool,
) -> Result<Option<Option<String>>, ()> {
    let m = ctx.load(&p.manifest);
    let dir = p.manifest.parent().unwrap_or(Path::new(""));
    let file = match operand.map(Path::new) {
        Some(named) if in_member => {
            let rest = named.components().skip_while(|c| *c == Component::CurDir);
            Some(dir.join(rest.collect::<PathBuf>()))
        }
        Some(named) => Some(workspace::absolute_path(named)),
        None => readme_of(p, &m.facts),
    };
    let shown = file.as_deref().map(display_path).unwrap_or_default();
    let read = file.as_deref().map(workspace::read_text);
    // Of several packages, a file that is not there is passed over.
    let read = match (read, &file) {
        (Some(Err(_)), Some(f)) if !alone && !workspace::is_file(f) => None,
        (read, _) => read,
    };
    let target = abi::Target {
        text: read.as_ref().map(|r| r.as_deref().map_err(String::as_str)),
        shown: &shown,
        rerun: &a.rerun,
        rust: file.as_deref().map_or(false, is_rust),
    };
    let more = (c_uint::from(a.check) * abi::VH_CHECK) | (c_uint::from(alone) * abi::VH_ALONE);
    let request = abi::Request {
        label: ctx.label.as_deref(),
        flags: ctx.flags(more),
        allow: &[],
    };
    let input = manifest::input(p, &m, &display_path);
    let before = match &read {
        Some(Ok(before)) => before.as_slice(),
        _ => &[],
    };
    match abi::sync(&input, &target, &request) {
        Synced::None => Ok(None),
        Synced::Current(o) => {
            ctx.emit(&o);
            Ok(Some(None))
        }
        Synced::Error(o) => {
            ctx.emit(&o);
            Err(())
        }
        Synced::Stale(after, o) => {
            let color = ctx.colored(false);
            ctx.print(diff::unified_diff_bytes(before, &after, &shown, color));
            ctx.emit(&o);
            Ok(Some(Some(shown)))
        }
        Synced::Write(after, o) => {
            match replace::replace_file(&file.unwrap_or_default(), &after) {
                Ok(Some(warning)) => ctx.warn(&warning),
                Ok(None) => {}
                Err(message) => {
                    ctx.error(&message);
                    return Err(());
                }
            }
            ctx.emit(&o);
            Ok(Some(None))
        }
    }
}

#[cfg(test)]
mod tests {
    use super::{rerun, shell_quoted};
    use clap::CommandFactory;
    use std::ffi::OsString;

    /// The command line less --check, -q and --color, in its own order and
    /// spelling, option values kept whole even when they look like options.
    #[test]
    fn the_suggested_command_is_the_one_given_without_check() {
        let mut top = crate::Cli::command();
        top.build();
        let sync = top.find_subcommand("sync").expect("the sync command");
        let cases: &[(&[&str], &str)] = &[
            (&["sync", "--check"], "sync"),
            (
                &["sync", "--check", "--enables", "FEATURES.md"],
                "sync --enables FEATURES.md",
            ),
            (
                &[
                    "-q",
                    "--manifest-path",
                    "a b/Cargo.toml",
                    "sync",
                    "--check",
                    "-qpalpha",
                ],
                "--manifest-path 'a b/Cargo.toml' sync -palpha",
            ),
            (
                &[
                    "sync",
                    "--color",
                    "never",
                    "--feature-label={feature}!",
                    "A.md",
                    "B.md",
                ],
                "sync '--feature-label={feature}!' A.md B.md",
            ),
            (
                &[
                    "sync",
                    "--feature-label",
                    "--check",
                    "--check",
                    "-p",
                    "-q",
                    "x",
                ],
                "sync --feature-label --check -p -q x",
            ),
            (
                &["sync", "-qp", "alpha", "--check", "--", "--check"],
                "sync -p alpha -- --check",
            ),
            (
                &["sync", "--color=always", "--quiet", "--package=alpha"],
                "sync --package=alpha",
            ),
            (
                &[
                    "sync",
                    "--workspace",
                    "--exclude",
                    "x*",
                    "--locked",
                    "--check",
                    "F.md",
                ],
                "sync --workspace --exclude 'x*' --locked F.md",
            ),
            (
                &["sync", "--implied-defaults", "-", "it's.md"],
                "sync --implied-defaults - 'it'\\''s.md'",
            ),
        ];
        for (argv, expected) in cases {
            let argv: Vec<OsString> = argv.iter().map(OsString::from).collect();
            assert_eq!(
                rerun("cargo varnhold", sync, &argv),
                format!("cargo varnhold {expected}")
            );
        }
    }

    #[test]
    fn words_quoted_for_posix_shells_and_for_windows() {
        let cases = [
            (
                "crates/alpha/FEATURES.md",
                "crates/alpha/FEATURES.md",
                "crates/alpha/FEATURES.md",
            ),
            (
                "--feature-label=100%",
                "--feature-label=100%",
                "--feature-label=100%",
            ),
            ("", "''", "\"\""),
            ("**{feature}**", "'**{feature}**'", "\"**{feature}**\""),
            ("it's", r"'it'\''s'", "\"it's\""),
            (r"crates\alpha", r"'crates\alpha'", r"crates\alpha"),
            (r#"say "hi"\"#, r#"'say "hi"\'"#, r#""say \"hi\"\\""#),
            (r#"a\"b c"#, r#"'a\"b c'"#, r#""a\\\"b c""#),
            ("naïve.md", "'naïve.md'", "\"naïve.md\""),
        ];
        for (word, posix, windows) in cases {
            assert_eq!(shell_quoted(word, false), posix, "{word:?}");
            assert_eq!(shell_quoted(word, true), windows, "{word:?}");
        }
    }
}

//! `sync`: the list written between the varnhold lines of a README or a
//! Rust file, or with --check a diff of what that would change.
use crate::abi::{self, Synced};
use crate::paths::display_path;
use crate::workspace::{self, Facts, Package};
use crate::{diff, manifest, replace, Ctx, ListArgs};
use std::ffi::OsString;
use std::os::raw::c_uint;
use std::path::{Path, PathBuf};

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
names, else README.md, README.txt or README beside it; of several packages,
those whose README has no such lines are passed over. The file keeps its owner,
group and mode; a read-only file is left as it is, with an error.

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
    /// the file to update (default: each package's README)
    #[arg(value_name = "FILE")]
    file: Option<OsString>,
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

pub(crate) fn sync(ctx: &mut Ctx, a: &SyncArgs, packages: &[Package]) -> i32 {
    let (prog, n) = (ctx.prog, packages.len());
    if let (Some(file), true) = (&a.file, n != 1) {
        let file = file.to_string_lossy();
        return ctx.usage_error(&format!(
            "`{prog} sync {file}` updates one file, and {n} packages are chosen: name one with --package, \
             or leave the file out to update each package's README"
        ));
    }
    let (mut status, mut synced, mut stale) = (0, 0, Vec::new());
    for p in packages {
        match sync_one(ctx, a, p, n == 1) {
            Ok(None) => {}
            Ok(Some(None)) => synced += 1,
            Ok(Some(Some(shown))) => {
                (synced, status) = (synced + 1, 1);
                stale.push(shown);
            }
            Err(()) => status = 1,
        }
    }
    let request = abi::Request {
        label: None,
        flags: ctx.flags(0),
        allow: &[],
    };
    let o = abi::sync_summary(n, synced, &stale, status, &request);
    ctx.emit(&o)
}

/// Syncs the file of one package: None when it is passed over, else the
/// file as shown when it is out of date (--check). A lone package
/// (`alone`) must have its file and section; of several, those whose
/// README has one are synced. Errors are told here.
fn sync_one(
    ctx: &mut Ctx,
    a: &SyncArgs,
    p: &Package,
    alone: bool,
) -> Result<Option<Option<String>>, ()> {
    let m = ctx.load(&p.manifest);
    let file = match &a.file {
        Some(operand) => Some(workspace::absolute_path(Path::new(operand))),
        None => readme_of(p, &m.facts),
    };
    let shown = file.as_deref().map(display_path).unwrap_or_default();
    let operand = a.file.as_ref().map(|o| format!(" {}", o.to_string_lossy()));
    let rerun = format!("{} sync{}", ctx.prog, operand.unwrap_or_default());
    let read = file.as_deref().map(workspace::read_text);
    // Of several packages, a README that is not there is passed over.
    let read = match (read, &file) {
        (Some(Err(_)), Some(f)) if !alone && !workspace::is_file(f) => None,
        (read, _) => read,
    };
    let extension = file.as_ref().and_then(|f| f.extension());
    let rust = extension.map_or(false, |x| x == "rs");
    let target = abi::Target {
        text: read.as_ref().map(|r| r.as_deref().map_err(String::as_str)),
        shown: &shown,
        rerun: &rerun,
        rust,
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

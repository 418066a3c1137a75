//! `sync`: the list written between the varnhold lines of a README or a
//! Rust file, or with --check a diff of what that would change.
use crate::abi::Record;
use crate::abi::{self, Spliced};
use crate::paths::display_path;
use crate::workspace::{self, Package};
use crate::{diff, replace, Ctx, ListArgs};
use std::ffi::OsString;
use std::path::{Path, PathBuf};

pub(crate) const HELP: &str = r"Replaces what stands between these two lines of FILE with the list that the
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

const BEGIN: &str = "<!-- varnhold:begin -->";
const END: &str = "<!-- varnhold:end -->";

/// The README of a package: cargo's answer, else the manifest's `readme`,
/// else the first of README.md, README.txt and README beside it.
fn readme_of(p: &Package, record: &Record) -> Option<PathBuf> {
    let info = &record.package;
    let dir = p.manifest.parent().unwrap_or(Path::new(""));
    match (&p.readme, &info.readme) {
        (Some(readme), _) => readme.clone(),
        _ if info.readme_off => None,
        (None, Some(readme)) => Some(dir.join(readme)),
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
    let (mut status, mut acted, mut stale) = (0, 0, Vec::new());
    for p in packages {
        match sync_one(ctx, a, p, n == 1) {
            Ok(None) => {}
            Ok(Some((_, true))) => acted += 1,
            Ok(Some((shown, false))) => {
                (acted, status) = (acted + 1, 1);
                stale.push(shown);
            }
            Err(message) => {
                if !message.is_empty() {
                    ctx.error(&message);
                }
                status = 1;
            }
        }
    }
    if stale.len() > 1 {
        ctx.error(&format!(
            "{} files are out of date: {}",
            stale.len(),
            stale.join(", ")
        ));
    }
    if acted == 0 && n > 1 && status == 0 {
        ctx.error(&format!(
            "none of the {n} packages has a README with a varnhold section; put these two lines where \
             a README's feature list belongs:\n\n    {BEGIN}\n    {END}"
        ));
        status = 1;
    }
    status
}

/// Syncs the file of one package: None when it is passed over, else the
/// file as shown and whether it is current now (not so with --check). A
/// lone package (`strict`) must have its file and section; of several,
/// those whose README has one are synced. The error is told already when
/// its message is empty.
fn sync_one(
    ctx: &mut Ctx,
    a: &SyncArgs,
    p: &Package,
    strict: bool,
) -> Result<Option<(String, bool)>, String> {
    let record = ctx.listed(p).ok_or_else(String::new)?;
    // The file the list is made of.
    let source = match record.manifest.as_str() {
        "Cargo.toml" => p.manifest.clone(),
        orig => p.manifest.with_file_name(orig),
    };
    let prog = ctx.prog;
    let file = match (&a.file, readme_of(p, &record)) {
        (Some(operand), _) => workspace::absolute_path(Path::new(operand)),
        (None, Some(readme)) => readme,
        (None, None) if !strict => return Ok(None),
        (None, None) => {
            let shown = display_path(&source);
            return Err(format!(
                "{shown}: the package has no README; name the file to update, e.g. `{prog} sync README.md`"
            ));
        }
    };
    let shown = display_path(&file);
    let operand = a.file.as_ref().map(|o| format!(" {}", o.to_string_lossy()));
    let rerun = format!("{prog} sync{}", operand.unwrap_or_default());
    let before = match workspace::read_text(&file) {
        Err(_) if !strict && !workspace::is_file(&file) => return Ok(None),
        read => read?,
    };
    let rust = file.extension().map_or(false, |x| x == "rs");
    let list = record.list.as_deref().unwrap_or("");
    let after = match abi::splice(&before, list, &shown, &rerun, rust) {
        Spliced::New(after) => after,
        Spliced::Current => {
            ctx.status(format!("{shown}: the feature list is up to date"));
            return Ok(Some((shown, true)));
        }
        Spliced::NoSection(_) if !strict => return Ok(None),
        Spliced::NoSection(message) | Spliced::Error(message) => {
            // A comment that gives a marker line is named at its line.
            let marker = record.findings.iter().find(|f| f.kind == "marker-in-list");
            return Err(marker.map_or(message, |f| {
                let at = f.line.unwrap_or_default();
                let source = display_path(&source);
                format!(
                    "{}:{}: {}; {} is left as it is",
                    source, at, f.message, shown
                )
            }));
        }
    };
    if a.check {
        let color = ctx.colored(false);
        ctx.print(diff::unified_diff_bytes(&before, &after, &shown, color));
        ctx.error(&format!(
            "{shown}: the feature list is out of date; run `{rerun}` without --check to update it"
        ));
        return Ok(Some((shown, false)));
    }
    if let Some(warning) = replace::replace_file(&file, &after)? {
        ctx.warn(&warning);
    }
    let from = display_path(&source);
    ctx.status(format!("{shown}: feature list updated from {from}"));
    Ok(Some((shown, true)))
}

//! `lint`: the core's findings of each manifest, less those that --allow
//! accepts, as text, as one JSON document or as GitHub workflow commands.
use crate::manifest::name_of;
use crate::paths::display_path;
use crate::term::{BOLD, RED, RESET, YELLOW};
use crate::workspace::Package;
use crate::Ctx;
use serde::Serialize;
use std::env;
use std::path::{Path, PathBuf};

pub(crate) const HELP: &str = r"Reports, each with its manifest line:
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

#[derive(clap::Args)]
pub(crate) struct LintArgs {
    /// accept NAME without documentation (repeatable);
    /// names beginning with _ need none
    #[arg(long, value_name = "NAME", allow_hyphen_values = true)]
    #[arg(verbatim_doc_comment)]
    allow: Vec<String>,
    /// warnings fail the run too (exit status 1)
    #[arg(short = 'D', long, value_name = "warnings", allow_hyphen_values = true)]
    deny: Vec<String>,
    /// text (the default), json (one document with
    /// every finding) or github (a GitHub Actions
    /// annotation for each finding)
    #[arg(long, value_name = "FORMAT", allow_hyphen_values = true)]
    #[arg(verbatim_doc_comment)]
    format: Option<String>,
    /// the package: a directory, or its Cargo.toml
    #[arg(value_name = "PATH")]
    pub(crate) path: Option<PathBuf>,
}

impl LintArgs {
    pub(crate) fn check(&self, prog: &str) -> Result<(), String> {
        if let Some(denied) = self.deny.iter().find(|d| *d != "warnings") {
            return Err(format!("--deny takes warnings, not `{denied}`"));
        }
        match self.format.as_deref() {
            None | Some("text" | "json" | "github") => Ok(()),
            Some(format) => Err(format!(
                "--format of `{prog} lint` is text, json or github, not `{format}`"
            )),
        }
    }
}

/// One finding as the machine formats give it.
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

/// A manifest that cannot be read, or that the macro rejects, as a finding.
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
        kind: "manifest-error".into(),
        level: "error".into(),
        name: None,
        message: message.into(),
        title: "manifest error".into(),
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

/// " (package `NAME`)", or nothing for a package without a name.
fn of_package(package: &Option<String>) -> String {
    let of = package.as_ref().map(|n| format!(" (package `{n}`)"));
    of.unwrap_or_default()
}

pub(crate) fn lint(ctx: &mut Ctx, a: &LintArgs, packages: &[Package]) -> i32 {
    let format = a.format.as_deref().unwrap_or("text");
    let text = format == "text";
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
    let paint = |code| ctx.paint(false, code);
    let (b, y, r) = (paint(BOLD), paint(YELLOW), paint(RESET));
    let (mut status, mut items, mut kinds) = (0, Vec::new(), Vec::new());
    for pkg in packages {
        let loaded = if text {
            ctx.manifest(pkg).ok_or_else(String::new)
        } else {
            ctx.load(&pkg.manifest)
        };
        let m = match loaded {
            Ok(m) => m,
            Err(message) => {
                let name = Some(pkg.name.clone()).filter(|n| !n.is_empty());
                if !text {
                    let file = file_name(&pkg.manifest);
                    items.push(manifest_error(file, None, name, &message));
                }
                status = 1;
                continue;
            }
        };
        let (shown, package) = (file_name(&m.path), name_of(pkg, &m));
        if let Some(e) = &m.record.error {
            status = 1;
            if text {
                ctx.manifest_error(&m, &e.lint_message, e);
            } else {
                items.push(manifest_error(shown, e.line, package, &e.lint_message));
            }
            continue;
        }
        let of = of_package(&package);
        let allowed = |name: &Option<String>| name.as_ref().map_or(false, |n| a.allow.contains(n));
        let mut errors = 0;
        for f in m.record.findings.iter().filter(|f| !allowed(&f.name)) {
            kinds.push((f.kind.clone(), f.level == "warning"));
            errors += usize::from(f.level != "warning");
            if text {
                let rest = f.message.strip_prefix(&f.lead).unwrap_or(&f.message);
                let (line, lead) = (f.line.unwrap_or(0), &f.lead);
                ctx.print(format!("{b}{shown}:{line}:{r} {y}{lead}{r}{rest}{of}\n"));
                continue;
            }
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
        if text && errors == 0 {
            let documented = "every feature and optional dependency is documented";
            ctx.status(format!("{shown}: {documented}"));
        }
    }
    if format == "json" {
        #[derive(Serialize)]
        struct Document<'a> {
            findings: &'a [Item],
        }
        let doc = serde_json::to_string_pretty(&Document { findings: &items }).unwrap_or_default();
        ctx.print(doc + "\n");
    }
    for item in items.iter().filter(|_| format == "github") {
        let line = item.line.map(|n| format!(",line={n}")).unwrap_or_default();
        let title = github_escape(&format!("varnhold: {}", item.title), true);
        let message = github_escape(&(item.message.clone() + &of_package(&item.package)), false);
        let (level, file) = (&item.level, github_escape(&item.file, true));
        let command = format!("::{level} file={file}{line},title={title}::{message}\n");
        ctx.print(command);
    }
    let count = |of: &[&str]| {
        kinds
            .iter()
            .filter(|(kind, _)| of.contains(&kind.as_str()))
            .count()
    };
    let deny = !a.deny.is_empty();
    let warnings = kinds.iter().filter(|(_, warning)| *warning).count();
    let near_misses = count(&["near-miss-marker"]);
    let summaries = [
        (
            count(&["undocumented-feature", "undocumented-dependency"]),
            "feature or optional dependency has",
            "features or optional dependencies have",
            "no ## documentation: write a `## ...` line above each, or accept one with --allow NAME",
        ),
        (
            count(&["not-optional"]),
            "dependency is",
            "dependencies are",
            "documented but not optional: add `optional = true`, or take its ## lines away",
        ),
        (
            count(&["hidden-dependency"]),
            "documented dependency has no feature: a feature enables it",
            "documented dependencies have no feature: features enable them",
            "as `dep:NAME`, so cargo makes none; write `NAME` instead of `dep:NAME` in [features], or take \
             the ## lines away",
        ),
    ];
    for (n, one, many, rest) in summaries.into_iter().filter(|s| text && s.0 > 0) {
        ctx.error(&format!("{n} {} {rest}", if n == 1 { one } else { many }));
    }
    if text && near_misses > 0 {
        let message = if near_misses == 1 {
            "1 line looks like documentation, but the macro reads it as a plain comment: put a blank after its \
             `##` or `#!`"
                .to_string()
        } else {
            format!(
                "{near_misses} lines look like documentation, but the macro reads them as plain comments: put a \
                 blank after their `##` or `#!`"
            )
        };
        let (level, color) = if deny {
            ("error", RED)
        } else {
            ("warning", YELLOW)
        };
        ctx.say(level, color, &message);
    }
    // The other warnings, together.
    let others = warnings - near_misses;
    if text && others > 0 {
        let (n, s) = (others, if others == 1 { "" } else { "s" });
        if deny {
            ctx.say(
                "error",
                RED,
                &format!("{} warning{} above, denied by --deny warnings", n, s),
            );
        } else {
            ctx.say(
                "warning",
                YELLOW,
                &format!(
                    "{} warning{} above; --deny warnings makes them fail the run",
                    n, s
                ),
            );
        }
    }
    let errors = kinds.len() - warnings;
    if errors > 0 || (deny && warnings > 0) {
        1
    } else {
        status
    }
}

#[cfg(test)]
mod tests {
    use super::github_escape;

    #[test]
    fn github_escapes_of_a_message_and_of_a_property() {
        assert_eq!(github_escape("5%\rx\ny: a,b", false), "5%25%0Dx%0Ay: a,b");
        assert_eq!(
            github_escape("5%\rx\ny: a,b", true),
            "5%25%0Dx%0Ay%3A a%2Cb"
        );
    }
}

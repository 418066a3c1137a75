//! `lint`: the core's findings of each manifest, less those that --allow
//! accepts, as text, as one JSON document or as GitHub workflow commands.
use crate::abi;
use crate::paths::{display_path, github_path};
use crate::workspace::Package;
use crate::RunState;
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

pub(crate) fn lint(ctx: &mut RunState, a: &LintArgs, packages: &[Package]) -> i32 {
    let format = a.format.as_deref().unwrap_or("text");
    // How lint names a file: as the other output does; for GitHub, relative
    // to the checkout that GITHUB_WORKSPACE names when it holds the file.
    let root = env::var_os("GITHUB_WORKSPACE")
        .map(PathBuf::from)
        .filter(|r| r.is_absolute());
    let file_name = |path: &Path| match format {
        "github" => github_path(path, root.as_deref()),
        _ => display_path(path),
    };
    let deny = !a.deny.is_empty();
    let o = ctx.output(abi::Job::Lint(format), packages, &file_name, deny, &a.allow);
    ctx.emit(&o)
}

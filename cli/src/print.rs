//! The default job: the list of each package as the macro expands it, or
//! one JSON document with every package's features.
use crate::abi::Job;
use crate::paths::display_path;
use crate::workspace::Package;
use crate::{ListArgs, RunState};
use std::path::PathBuf;

// The printing command's options, which no command's name comes before.
#[derive(clap::Args)]
pub(crate) struct PrintArgs {
    #[command(flatten)]
    pub(crate) list: ListArgs,
    /// markdown (the default) or json
    #[arg(long, value_name = "FORMAT", allow_hyphen_values = true)]
    pub(crate) format: Option<String>,
    /// the package: a directory, or its Cargo.toml
    #[arg(value_name = "PATH")]
    pub(crate) path: Option<PathBuf>,
}

impl PrintArgs {
    pub(crate) fn check(&self) -> Result<(), String> {
        let format = self.format.as_deref().unwrap_or("markdown");
        if !matches!(format, "markdown" | "json") {
            return Err(format!("--format is markdown or json, not `{format}`"));
        }
        if let Some(option) = self.list.given().filter(|_| format == "json") {
            return Err(format!("{option} changes the Markdown list only"));
        }
        self.list.check()
    }
}

pub(crate) fn print(ctx: &mut RunState, a: &PrintArgs, packages: &[Package]) -> i32 {
    let json = a.format.as_deref() == Some("json");
    let job = if json { Job::PrintJson } else { Job::Print };
    let o = ctx.output(job, packages, &display_path, false, &[]);
    ctx.emit(&o)
}

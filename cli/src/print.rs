//! The default job: the list of each package as the macro expands it, or
//! one JSON document with every package's features.
use crate::abi;
use crate::manifest::name_of;
use crate::paths::display_path;
use crate::workspace::Package;
use crate::{Ctx, ListArgs};
use serde::Serialize;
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

pub(crate) fn print(ctx: &mut Ctx, packages: &[Package]) -> i32 {
    let mut status = 0;
    for (i, p) in packages.iter().enumerate() {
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
            ctx.print(list);
            continue;
        }
        let gap = if i == 0 { "" } else { "\n" };
        let name = Some(&p.name).filter(|n| !n.is_empty());
        let name = name.map(|n| format!(" ({n})")).unwrap_or_default();
        let end = if list.ends_with('\n') { "" } else { "\n" };
        let shown = display_path(&m.path);
        ctx.print(format!("{gap}==> {shown}{name} <==\n{list}{end}"));
    }
    status
}

pub(crate) fn print_json(ctx: &mut Ctx, packages: &[Package]) -> i32 {
    #[derive(Serialize)]
    struct Entry<'a> {
        name: Option<String>,
        manifest_path: String,
        features: &'a [abi::Feature],
        end_doc: &'a str,
    }
    #[derive(Serialize)]
    struct Document<'a> {
        packages: Vec<Entry<'a>>,
    }
    // One document for all, or none at all.
    let listed: Vec<_> = packages.iter().map(|p| ctx.listed(p)).collect();
    let manifests: Vec<_> = listed.into_iter().flatten().collect();
    if manifests.len() != packages.len() {
        return 1;
    }
    let packages = packages
        .iter()
        .zip(&manifests)
        .map(|(p, m)| Entry {
            name: name_of(p, m),
            manifest_path: m.path.to_string_lossy().into_owned(),
            features: &m.record.features,
            end_doc: &m.record.end_doc,
        })
        .collect();
    let text = serde_json::to_string_pretty(&Document { packages }).unwrap_or_default();
    ctx.print(text + "\n");
    0
}

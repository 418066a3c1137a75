//! `lint`: the core's findings of each manifest, less those that --allow
//! accepts, as text, as one JSON document or as GitHub workflow commands.
use crate::abi;
use crate::paths::display_path;
use crate::workspace::Package;
use crate::{Args, Ctx};
use std::env;
use std::path::{Path, PathBuf};

pub(crate) fn lint(ctx: &mut Ctx, a: &Args, packages: &[Package]) -> i32 {
    let format = a.format.as_deref().unwrap_or("text");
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
    let o = ctx.output(abi::Job::Lint(format), packages, &file_name, a);
    ctx.emit(&o)
}

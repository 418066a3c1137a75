//! The default job: the list of each package as the macro expands it, or
//! one JSON document with every package's features.
use crate::abi::Job;
use crate::paths::display_path;
use crate::workspace::Package;
use crate::{Args, Ctx};

pub(crate) fn print(ctx: &mut Ctx, a: &Args, packages: &[Package]) -> i32 {
    let json = a.format.as_deref() == Some("json");
    let job = if json { Job::PrintJson } else { Job::Print };
    let o = ctx.output(job, packages, &display_path, a);
    ctx.emit(&o)
}

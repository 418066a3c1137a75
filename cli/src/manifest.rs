//! The manifests of a run, each read once, with what cargo's TOML reader
//! says of them; and the core's outputs of them.
use crate::abi;
use crate::workspace::{self, Package};
use crate::RunState;
use std::io::{self, Write};
use std::os::raw::c_uint;
use std::path::Path;
use std::rc::Rc;

/// A package's manifest files, read once in a run, with what cargo's TOML
/// reader says of them.
pub(crate) struct Manifest {
    cargo_toml: Result<String, String>,
    /// The Cargo.toml.orig beside it, passed over when it cannot be read.
    orig: Option<String>,
    rejection: Option<(String, usize)>,
    orig_rejection: Option<(String, usize)>,
    pub(crate) facts: workspace::Facts,
}

impl RunState {
    /// The manifest of a package, read once in a run: Cargo.toml and the
    /// Cargo.toml.orig beside it, of which the core chooses one, and what
    /// cargo's TOML reader says of each: the core refuses a Cargo.toml that
    /// cargo cannot read, and the Cargo.toml.orig that it chooses: cargo
    /// never reads that one, but the list would be made of it.
    pub(crate) fn load(&mut self, cargo_toml: &Path) -> Rc<Manifest> {
        if let Some(loaded) = self.manifests.get(cargo_toml) {
            return loaded.clone();
        }
        let text = workspace::read_manifest(cargo_toml);
        let orig_path = cargo_toml.with_file_name("Cargo.toml.orig");
        let is_cargo_toml = cargo_toml.file_name().map_or(false, |n| n == "Cargo.toml");
        let orig = text.as_ref().ok().filter(|_| is_cargo_toml);
        let orig = orig.and_then(|_| workspace::read_manifest(&orig_path).ok());
        let (facts, rejection) = match &text {
            Ok(text) => workspace::read_toml(cargo_toml, text),
            Err(_) => (workspace::Facts::default(), None),
        };
        let orig_rejection = orig
            .as_deref()
            .and_then(|o| workspace::read_toml(&orig_path, o).1);
        let loaded = Rc::new(Manifest {
            cargo_toml: text,
            orig,
            rejection,
            orig_rejection,
            facts,
        });
        self.manifests.insert(cargo_toml.into(), loaded.clone());
        loaded
    }

    /// The flags of a run: the list's, the colours, --quiet, and `more`.
    pub(crate) fn flags(&self, more: c_uint) -> c_uint {
        let mut flags = self.flags | more;
        for (on, flag) in [
            (self.colored(false), abi::VH_COLOR_OUT),
            (self.colored(true), abi::VH_COLOR_ERR),
            (self.quiet, abi::VH_QUIET),
        ] {
            flags |= c_uint::from(on) * flag;
        }
        flags
    }

    /// What a job prints of the packages, their files shown by `shown`.
    pub(crate) fn output(
        &mut self,
        job: abi::Job,
        packages: &[Package],
        shown: &dyn Fn(&Path) -> String,
        deny: bool,
        allow: &[String],
    ) -> abi::Output {
        let manifests: Vec<_> = packages.iter().map(|p| self.load(&p.manifest)).collect();
        let inputs: Vec<_> = packages
            .iter()
            .zip(&manifests)
            .map(|(p, m)| input(p, m, shown))
            .collect();
        let flags = self.flags(c_uint::from(deny) * abi::VH_DENY_WARNINGS);
        let request = abi::Request {
            label: self.label.as_deref(),
            flags,
            allow,
        };
        abi::output(job, &inputs, &request)
    }

    /// Prints what a job gives; its exit status.
    pub(crate) fn emit(&mut self, o: &abi::Output) -> i32 {
        self.print(&o.out);
        if !o.err.is_empty() {
            let _ = self.out.flush(); // a failure shows again at the end
            let _ = io::stderr().write_all(&o.err);
        }
        o.status
    }
}

/// A package and its manifest as the core takes them.
pub(crate) fn input<'a>(
    p: &'a Package,
    m: &'a Manifest,
    shown: &dyn Fn(&Path) -> String,
) -> abi::Input<'a> {
    let orig_path = p.manifest.with_file_name("Cargo.toml.orig");
    abi::Input {
        cargo_toml: m.cargo_toml.as_deref().map_err(String::as_str),
        orig: m.orig.as_deref(),
        shown: shown(&p.manifest),
        orig_shown: shown(&orig_path),
        path: p.manifest.to_string_lossy().into_owned(),
        orig_path: orig_path.to_string_lossy().into_owned(),
        name: &p.name,
        rejection: m.rejection.as_ref().map(|(r, n)| (r.as_str(), *n)),
        orig_rejection: m.orig_rejection.as_ref().map(|(r, n)| (r.as_str(), *n)),
    }
}

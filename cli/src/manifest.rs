//! The manifests of a run: each read and recorded by the core once, and
//! refused where cargo could not read it.
use crate::abi::{self, Record};
use crate::paths::display_path;
use crate::term::{BLUE, RESET};
use crate::workspace::{self, Package};
use crate::Ctx;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::rc::Rc;

/// A manifest as the macro reads it, with its record.
pub(crate) struct Manifest {
    /// The file read (absolute): Cargo.toml, or the Cargo.toml.orig beside it.
    pub(crate) path: PathBuf,
    pub(crate) record: Record,
}

pub(crate) type Loaded = Result<Rc<Manifest>, String>;

/// A manifest that cargo cannot read as TOML, as one that the macro
/// rejects: no list, no findings, one error at its line. Nothing else of it
/// counts, so it is a lone package with no name of its own.
fn rejected(path: &Path, lead: &str, why: workspace::Rejection) -> Rc<Manifest> {
    let message = format!("{lead}, which is not valid TOML: {}", why.reason);
    let name = path.file_name().unwrap_or_default().to_string_lossy();
    let record = Record {
        manifest: name.into_owned(),
        package: abi::PackageInfo::default(),
        error: Some(abi::ManifestError {
            lint_message: message.clone(),
            message,
            line: why.line,
            excerpt: why.excerpt,
        }),
        list: None,
        features: Vec::new(),
        end_doc: String::new(),
        findings: Vec::new(),
    };
    Rc::new(Manifest {
        path: path.to_path_buf(),
        record,
    })
}

/// The package's name: cargo's, else the manifest's.
pub(crate) fn name_of(p: &Package, m: &Manifest) -> Option<String> {
    let named = Some(p.name.clone()).filter(|n| !n.is_empty());
    named.or_else(|| m.record.package.name.clone())
}

impl Ctx {
    /// A manifest error: the macro's message, where the scan stopped and
    /// that line of the manifest.
    pub(crate) fn manifest_error(&mut self, m: &Manifest, message: &str, e: &abi::ManifestError) {
        self.error(message);
        let (g, r) = (self.paint(true, BLUE), self.paint(true, RESET));
        let shown = display_path(&m.path);
        let text = match (e.line, &e.excerpt) {
            (Some(n), Some(text)) => {
                let blank = " ".repeat(n.to_string().len().max(2));
                format!("  {g}-->{r} {shown}:{n}\n{g}{blank} |{r}\n{g}{n:>2} |{r} {text}\n")
            }
            _ => format!("  {g}-->{r} {shown}\n"),
        };
        let _ = io::stderr().write_all(text.as_bytes());
    }

    /// The manifest of a package, read and recorded once in a run:
    /// Cargo.toml and the Cargo.toml.orig beside it (passed over when it
    /// cannot be read), of which the core chooses one. Where the core finds
    /// no error, a Cargo.toml that cargo cannot read is refused all the
    /// same, and so is the Cargo.toml.orig that the core chooses: cargo
    /// never reads that one, but the list would be made of it.
    pub(crate) fn load(&mut self, cargo_toml: &Path) -> Loaded {
        if let Some(loaded) = self.manifests.get(cargo_toml) {
            return loaded.clone();
        }
        let read = |text: String| {
            let orig_path = cargo_toml.with_file_name("Cargo.toml.orig");
            let orig = cargo_toml
                .file_name()
                .filter(|n| *n == "Cargo.toml")
                .and_then(|_| workspace::read_manifest(&orig_path).ok());
            let record = abi::record(&text, orig.as_deref(), self.label.as_deref(), self.flags)?;
            let from_orig = orig.is_some() && record.manifest == "Cargo.toml.orig";
            if record.error.is_none() {
                if let Some(why) = workspace::toml_rejection(cargo_toml, &text) {
                    return Ok(rejected(cargo_toml, "cargo rejects this manifest", why));
                }
                let orig = orig.as_deref().filter(|_| from_orig);
                if let Some(why) = orig.and_then(|o| workspace::toml_rejection(&orig_path, o)) {
                    return Ok(rejected(
                        &orig_path,
                        "cargo would reject this manifest",
                        why,
                    ));
                }
            }
            let path = if from_orig {
                orig_path
            } else {
                cargo_toml.to_path_buf()
            };
            Ok(Rc::new(Manifest { path, record }))
        };
        let loaded = workspace::read_manifest(cargo_toml).and_then(read);
        self.manifests.insert(cargo_toml.into(), loaded.clone());
        loaded
    }

    /// The manifest of a package; says why it cannot be read.
    pub(crate) fn manifest(&mut self, p: &Package) -> Option<Rc<Manifest>> {
        self.load(&p.manifest)
            .map_err(|message| self.error(&message))
            .ok()
    }

    /// The manifest of a package whose list the macro makes; says what
    /// stops it.
    pub(crate) fn listed(&mut self, p: &Package) -> Option<Rc<Manifest>> {
        let m = self.manifest(p)?;
        if let Some(e) = &m.record.error {
            self.manifest_error(&m, &e.message, e);
            return None;
        }
        Some(m)
    }
}

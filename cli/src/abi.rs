//! The core's C ABI (core/abi.h and core/command.h): each job is one call,
//! text in and text out. The answer's text is copied here and released at
//! once with vh_free.
use serde::Deserialize;

include!(concat!(env!("VARNHOLD_CORE"), "/abi.rs"));
include!(concat!(env!("VARNHOLD_CORE"), "/command.rs"));

/// The record of a manifest: everything the command prints of it.
#[derive(Deserialize)]
pub struct Record {
    pub manifest: String,
    pub package: PackageInfo,
    pub error: Option<ManifestError>,
    pub list: Option<String>,
    pub features: Vec<Feature>,
    pub end_doc: String,
    pub findings: Vec<Finding>,
}

#[derive(Deserialize, Clone, Default)]
pub struct PackageInfo {
    pub name: Option<String>,
    pub readme: Option<String>,
    pub readme_off: bool,
    pub has_package: bool,
    pub has_workspace: bool,
    pub default_members: bool,
}

#[derive(Deserialize)]
pub struct ManifestError {
    pub message: String,
    pub line: Option<usize>,
    /// The message with lint's hints added.
    pub lint_message: String,
    /// The manifest's line `line`, as the file has it (past 72 characters,
    /// its first 72 and "…").
    pub excerpt: Option<String>,
}

/// A documented entry, as `--format json` gives it.
#[derive(Deserialize, serde::Serialize)]
pub struct Feature {
    name: String,
    kind: String,
    default: bool,
    default_via: Option<String>,
    doc: String,
    top_doc: String,
    enables: Vec<String>,
    line: usize,
}

#[derive(Deserialize)]
pub struct Finding {
    pub kind: String,
    pub level: String,
    pub line: Option<usize>,
    pub name: Option<String>,
    pub lead: String,
    pub message: String,
    pub title: String,
}

/// The record of Cargo.toml's text, or of Cargo.toml.orig's when the core
/// chooses that one; `label` and `flags` shape its list.
pub fn record(
    cargo_toml: &str,
    orig: Option<&str>,
    label: Option<&str>,
    flags: c_uint,
) -> Result<Record, String> {
    let toml = cargo_toml.as_bytes();
    let (o, o_len) = raw(orig.map(str::as_bytes));
    let (l, l_len) = raw(label.map(str::as_bytes));
    // SAFETY: the texts live during the call, which only reads them.
    let record =
        answer(unsafe { vh_record(toml.as_ptr(), toml.len(), o, o_len, l, l_len, flags) })?;
    serde_json::from_str(&record).map_err(|e| format!("the core's record is not readable: {}", e))
}

pub enum Spliced {
    New(Vec<u8>),
    Current,
    /// The file holds no marker line; the message says where they go.
    NoSection(String),
    Error(String),
}

/// The file with `list` spliced in between its marker lines; a `.rs` file
/// holds them in a doc comment. `name` is the file as messages show it,
/// `rerun` the command that a message suggests.
pub fn splice(file: &[u8], list: &str, name: &str, rerun: &str, rust: bool) -> Spliced {
    let (f, f_len) = raw(Some(file));
    let (l, l_len) = raw(Some(list.as_bytes()));
    let (n, n_len) = raw(Some(name.as_bytes()));
    let (r, r_len) = raw(Some(rerun.as_bytes()));
    let syntax = if rust { VH_RUST } else { VH_MARKDOWN };
    // SAFETY: the texts live during the call, which only reads them.
    let (status, text) = take(unsafe { vh_splice(f, f_len, l, l_len, n, n_len, r, r_len, syntax) });
    let message = || String::from_utf8_lossy(&text).into_owned();
    match status {
        VH_OK => Spliced::New(text),
        VH_CURRENT => Spliced::Current,
        VH_NO_SECTION => Spliced::NoSection(message()),
        _ => Spliced::Error(message()),
    }
}

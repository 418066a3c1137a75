//! The core's C ABI (core/abi.h): each job is one call, text in and text
//! out. The answer's text is copied here and released at once with vh_free.
use serde::Deserialize;
use std::os::raw::{c_char, c_int, c_uint};
use std::ptr;

#[repr(C)]
struct VhResult {
    status: c_int,
    text: *mut c_char,
    len: usize,
    line: usize,
}

const VH_OK: c_int = 0;
const VH_NO_SECTION: c_int = 2;
const VH_CURRENT: c_int = 3;
pub const VH_ENABLES: c_uint = 1;
pub const VH_IMPLIED_DEFAULTS: c_uint = 2;
const VH_MARKDOWN: c_int = 0;
const VH_RUST: c_int = 1;

extern "C" {
    fn vh_is_feature_label(label: *const c_char, label_len: usize) -> c_int;
    fn vh_record(
        cargo_toml: *const c_char,
        cargo_toml_len: usize,
        orig: *const c_char,
        orig_len: usize,
        label: *const c_char,
        label_len: usize,
        flags: c_uint,
    ) -> VhResult;
    fn vh_splice(
        file: *const c_char,
        file_len: usize,
        list: *const c_char,
        list_len: usize,
        name: *const c_char,
        name_len: usize,
        rerun: *const c_char,
        rerun_len: usize,
        syntax: c_int,
    ) -> VhResult;
    fn vh_free(text: *mut c_char);
}

/// A text as the ABI takes it: a pointer (null for none) and a length.
fn raw(text: Option<&[u8]>) -> (*const c_char, usize) {
    text.map_or((ptr::null(), 0), |t| (t.as_ptr() as *const c_char, t.len()))
}

/// The status and the text of an answer, whose text is then released.
fn take(result: VhResult) -> (c_int, Vec<u8>) {
    if result.text.is_null() {
        return (result.status, Vec::new());
    }
    // SAFETY: the core hands out `len` bytes at `text`, which are ours until
    // the one vh_free below.
    let text = unsafe { std::slice::from_raw_parts(result.text as *const u8, result.len) };
    let text = text.to_vec();
    unsafe { vh_free(result.text) };
    (result.status, text)
}

pub fn is_feature_label(label: &str) -> bool {
    // SAFETY: the core reads `label` during the call only.
    unsafe { vh_is_feature_label(label.as_ptr() as *const c_char, label.len()) == 1 }
}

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
    let (cargo, cargo_len) = raw(Some(cargo_toml.as_bytes()));
    let (orig, orig_len) = raw(orig.map(str::as_bytes));
    let (label, label_len) = raw(label.map(str::as_bytes));
    // SAFETY: the texts live during the call, which only reads them.
    let answer = unsafe { vh_record(cargo, cargo_len, orig, orig_len, label, label_len, flags) };
    let (status, text) = take(answer);
    if status != VH_OK {
        return Err(String::from_utf8_lossy(&text).into_owned());
    }
    serde_json::from_slice(&text).map_err(|e| format!("the core's record is not readable: {}", e))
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

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn the_constants_are_those_of_abi_h() {
        let header = include_str!(concat!(env!("VARNHOLD_CORE"), "/abi.h"));
        let defined = |name: &str| {
            header.lines().find_map(|line| {
                let mut words = line.split_whitespace();
                (words.next() == Some("#define") && words.next() == Some(name))
                    .then(|| words.next().unwrap_or("").trim_end_matches('u').to_string())
            })
        };
        for (name, value) in [
            ("VH_OK", VH_OK as c_uint),
            ("VH_NO_SECTION", VH_NO_SECTION as c_uint),
            ("VH_CURRENT", VH_CURRENT as c_uint),
            ("VH_ENABLES", VH_ENABLES),
            ("VH_IMPLIED_DEFAULTS", VH_IMPLIED_DEFAULTS),
            ("VH_MARKDOWN", VH_MARKDOWN as c_uint),
            ("VH_RUST", VH_RUST as c_uint),
        ] {
            assert_eq!(defined(name), Some(value.to_string()), "{}", name);
        }
    }
}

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
    fn vh_print(packages: *const VhPackage, count: usize, request: *const VhRequest) -> VhOutput;
    fn vh_print_json(
        packages: *const VhPackage,
        count: usize,
        request: *const VhRequest,
    ) -> VhOutput;
    fn vh_lint(
        packages: *const VhPackage,
        count: usize,
        request: *const VhRequest,
        format: c_int,
    ) -> VhOutput;
    fn vh_free(text: *mut c_char);
}

#[repr(C)]
#[derive(Clone, Copy)]
struct VhText {
    ptr: *const c_char,
    len: usize,
}

#[repr(C)]
struct VhPackage {
    cargo_toml: VhText,
    unreadable: VhText,
    orig: VhText,
    shown: VhText,
    orig_shown: VhText,
    path: VhText,
    orig_path: VhText,
    name: VhText,
    rejection: VhText,
    orig_rejection: VhText,
    rejection_line: usize,
    orig_rejection_line: usize,
}

#[repr(C)]
struct VhRequest {
    label: VhText,
    flags: c_uint,
    allow: *const VhText,
    allow_count: usize,
}

#[repr(C)]
struct VhOutput {
    status: c_int,
    out: *mut c_char,
    out_len: usize,
    err: *mut c_char,
    err_len: usize,
}

pub const VH_COLOR_OUT: c_uint = 0x100;
pub const VH_COLOR_ERR: c_uint = 0x200;
pub const VH_QUIET: c_uint = 0x400;
pub const VH_DENY_WARNINGS: c_uint = 0x800;

/// A package as the core's outputs take it: the texts read and what cargo's
/// TOML reader says of them.
pub struct Input<'a> {
    /// Cargo.toml's text, or the sentence saying why it cannot be read.
    pub cargo_toml: Result<&'a str, &'a str>,
    pub orig: Option<&'a str>,
    /// Cargo.toml and Cargo.toml.orig as messages show them, and absolute.
    pub shown: String,
    pub orig_shown: String,
    pub path: String,
    pub orig_path: String,
    /// Cargo's name of the package; empty when only the manifest names it.
    pub name: &'a str,
    /// Why cargo cannot read the file as TOML, and the line (0: none).
    pub rejection: Option<(&'a str, usize)>,
    pub orig_rejection: Option<(&'a str, usize)>,
}

fn text(t: Option<&str>) -> VhText {
    let (ptr, len) = raw(t.map(str::as_bytes));
    VhText { ptr, len }
}

/// The texts that one of the outputs prints.
pub struct Output {
    pub status: i32,
    pub out: Vec<u8>,
    pub err: Vec<u8>,
}

pub enum Job<'a> {
    Print,
    PrintJson,
    Lint(&'a str),
}

/// What a job prints of the packages; `flags` are the list's and the
/// output's (colours, --quiet, --deny warnings).
pub fn output(
    job: Job,
    inputs: &[Input],
    label: Option<&str>,
    flags: c_uint,
    allow: &[String],
) -> Output {
    let packages: Vec<VhPackage> = inputs
        .iter()
        .map(|i| {
            let why = |r: Option<(&str, usize)>| (text(r.map(|r| r.0)), r.map_or(0, |r| r.1));
            let (rejection, rejection_line) = why(i.rejection);
            let (orig_rejection, orig_rejection_line) = why(i.orig_rejection);
            VhPackage {
                cargo_toml: text(i.cargo_toml.ok()),
                unreadable: text(i.cargo_toml.err()),
                orig: text(i.orig),
                shown: text(Some(&i.shown)),
                orig_shown: text(Some(&i.orig_shown)),
                path: text(Some(&i.path)),
                orig_path: text(Some(&i.orig_path)),
                name: text(Some(i.name).filter(|n| !n.is_empty())),
                rejection,
                orig_rejection,
                rejection_line,
                orig_rejection_line,
            }
        })
        .collect();
    let allow: Vec<VhText> = allow.iter().map(|a| text(Some(a))).collect();
    let request = VhRequest {
        label: text(label),
        flags,
        allow: allow.as_ptr(),
        allow_count: allow.len(),
    };
    let (p, n, r) = (
        packages.as_ptr(),
        packages.len(),
        &request as *const VhRequest,
    );
    // SAFETY: the texts that the packages and the request point to live
    // during the call, which only reads them.
    let answer = unsafe {
        match job {
            Job::Print => vh_print(p, n, r),
            Job::PrintJson => vh_print_json(p, n, r),
            Job::Lint(format) => {
                let format = match format {
                    "json" => 1,
                    "github" => 2,
                    _ => 0,
                };
                vh_lint(p, n, r, format)
            }
        }
    };
    let (_, out) = take(VhResult {
        status: 0,
        text: answer.out,
        len: answer.out_len,
        line: 0,
    });
    let (_, err) = take(VhResult {
        status: 0,
        text: answer.err,
        len: answer.err_len,
        line: 0,
    });
    Output {
        status: answer.status,
        out,
        err,
    }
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

/// What sync needs of a manifest's record: the file scanned, the README
/// that the manifest names, the list and the findings.
#[derive(Deserialize)]
pub struct Record {
    pub manifest: String,
    pub package: PackageInfo,
    pub list: Option<String>,
    pub findings: Vec<Finding>,
}

#[derive(Deserialize)]
pub struct PackageInfo {
    pub readme: Option<String>,
    pub readme_off: bool,
}

#[derive(Deserialize)]
pub struct Finding {
    pub kind: String,
    pub line: Option<usize>,
    pub message: String,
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
        let command = include_str!(concat!(env!("VARNHOLD_CORE"), "/command.h"));
        let defined = |name: &str| {
            command.lines().find_map(|line| {
                let mut words = line.split_whitespace();
                (words.next() == Some("#define") && words.next() == Some(name)).then(|| {
                    let word = words.next().unwrap_or("").trim_end_matches('u');
                    c_uint::from_str_radix(
                        word.trim_start_matches("0x"),
                        if word.starts_with("0x") { 16 } else { 10 },
                    )
                    .ok()
                })
            })
        };
        for (name, value) in [
            ("VH_COLOR_OUT", VH_COLOR_OUT),
            ("VH_COLOR_ERR", VH_COLOR_ERR),
            ("VH_QUIET", VH_QUIET),
            ("VH_DENY_WARNINGS", VH_DENY_WARNINGS),
            ("VH_LINT_TEXT", 0),
            ("VH_LINT_JSON", 1),
            ("VH_LINT_GITHUB", 2),
        ] {
            assert_eq!(defined(name), Some(Some(value)), "{}", name);
        }
    }
}

//! The core's C ABI (core/abi.h and core/command.h): each job is one call,
//! text in and text out. The answer's text is copied here and released at
//! once with vh_free.
use serde::Deserialize;

include!(concat!(env!("VARNHOLD_CORE"), "/abi.rs"));
include!(concat!(env!("VARNHOLD_CORE"), "/options.rs"));
include!(concat!(env!("VARNHOLD_CORE"), "/command.rs"));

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
    let toml = cargo_toml.as_bytes();
    let (o, o_len) = raw(orig.map(str::as_bytes));
    let (l, l_len) = raw(label.map(str::as_bytes));
    // SAFETY: the texts live during the call, which only reads them.
    let record =
        answer(unsafe { vh_record(toml.as_ptr(), toml.len(), o, o_len, l, l_len, flags) })?;
    serde_json::from_str(&record).map_err(|e| format!("the core's record is not readable: {}", e))
}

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
                    "json" => VH_LINT_JSON,
                    "github" => VH_LINT_GITHUB,
                    _ => VH_LINT_TEXT,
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

//! The core's C ABI (core/abi.h and core/command.h): each job is one call,
//! text in and text out. The answer's text is copied here and released at
//! once with vh_free.

include!(concat!(env!("VARNHOLD_CORE"), "/abi.rs"));
include!(concat!(env!("VARNHOLD_CORE"), "/options.rs"));
include!(concat!(env!("VARNHOLD_CORE"), "/command.rs"));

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

impl Input<'_> {
    /// The package as the core reads it; its texts are borrowed.
    fn raw(&self) -> VhPackage {
        let why = |r: Option<(&str, usize)>| (text(r.map(|r| r.0)), r.map_or(0, |r| r.1));
        let (rejection, rejection_line) = why(self.rejection);
        let (orig_rejection, orig_rejection_line) = why(self.orig_rejection);
        VhPackage {
            cargo_toml: text(self.cargo_toml.ok()),
            unreadable: text(self.cargo_toml.err()),
            orig: text(self.orig),
            shown: text(Some(&self.shown)),
            orig_shown: text(Some(&self.orig_shown)),
            path: text(Some(&self.path)),
            orig_path: text(Some(&self.orig_path)),
            name: text(Some(self.name).filter(|n| !n.is_empty())),
            rejection,
            orig_rejection,
            rejection_line,
            orig_rejection_line,
        }
    }
}

/// The options of a run; `flags` are the list's and the output's
/// (colours, --quiet, --deny warnings, --check).
pub struct Request<'a> {
    pub label: Option<&'a str>,
    pub flags: c_uint,
    pub allow: &'a [String],
}

/// Calls `call` with the request as the core reads it.
fn with_request<T>(r: &Request, call: impl FnOnce(*const VhRequest) -> T) -> T {
    let allow: Vec<VhText> = r.allow.iter().map(|a| text(Some(a))).collect();
    let request = VhRequest {
        label: text(r.label),
        flags: r.flags,
        allow: allow.as_ptr(),
        allow_count: allow.len(),
    };
    call(&request)
}

/// The texts of an output, each copied and released.
fn printed(o: VhOutput) -> Output {
    let text = |ptr, len| {
        take(VhResult {
            status: 0,
            text: ptr,
            len,
            line: 0,
        })
        .1
    };
    Output {
        status: o.status,
        out: text(o.out, o.out_len),
        err: text(o.err, o.err_len),
    }
}

/// What a job prints of the packages.
pub fn output(job: Job, inputs: &[Input], request: &Request) -> Output {
    let packages: Vec<VhPackage> = inputs.iter().map(Input::raw).collect();
    let (p, n) = (packages.as_ptr(), packages.len());
    // SAFETY: the texts that the packages and the request point to live
    // during the call, which only reads them.
    printed(with_request(request, |r| unsafe {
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
    }))
}

/// The file that sync writes.
pub struct Target<'a> {
    /// Its bytes, or the sentence saying why it cannot be read; None when
    /// the package has no such file.
    pub text: Option<Result<&'a [u8], &'a str>>,
    pub shown: &'a str,
    pub rerun: &'a str,
    /// A Rust file, whose marker lines are in a doc comment.
    pub rust: bool,
}

/// What sync does with a file.
pub enum Synced {
    /// The new text, to write; then what to print.
    Write(Vec<u8>, Output),
    /// The text that the file would get (--check), and the message.
    Stale(Vec<u8>, Output),
    /// The file holds the list (Current) or is passed over (None), or an
    /// error; what to print.
    Current(Output),
    None,
    Error(Output),
}

/// The list of a package spliced into a file.
pub fn sync(input: &Input, target: &Target, request: &Request) -> Synced {
    let package = input.raw();
    let bytes = |t: Option<&[u8]>| {
        let (ptr, len) = raw(t);
        VhText { ptr, len }
    };
    let file = target.text.and_then(|t| t.ok());
    let unreadable = target.text.and_then(|t| t.err());
    let target = VhTarget {
        text: bytes(file),
        unreadable: text(unreadable),
        shown: text(Some(target.shown)),
        rerun: text(Some(target.rerun)),
        syntax: if target.rust { VH_RUST } else { VH_MARKDOWN },
    };
    // SAFETY: the texts live during the call, which only reads them.
    let answer = with_request(request, |r| unsafe { vh_sync(&package, &target, r) });
    let new = take(VhResult {
        status: 0,
        text: answer.file,
        len: answer.file_len,
        line: 0,
    })
    .1;
    let o = printed(answer.printed);
    match o.status {
        VH_OK => Synced::Write(new, o),
        VH_STALE => Synced::Stale(new, o),
        VH_CURRENT => Synced::Current(o),
        VH_NO_SECTION => Synced::None,
        _ => Synced::Error(o),
    }
}

/// The lines after sync's packages (see vh_sync_summary).
pub fn sync_summary(
    packages: usize,
    synced: usize,
    stale: &[String],
    status: i32,
    request: &Request,
) -> Output {
    let stale: Vec<VhText> = stale.iter().map(|s| text(Some(s))).collect();
    let (s, n) = (stale.as_ptr(), stale.len());
    // SAFETY: the texts live during the call, which only reads them.
    printed(with_request(request, |r| unsafe {
        vh_sync_summary(packages, synced, s, n, status, r)
    }))
}

/// sync's marker lines, each after `indent` and with a line feed.
pub fn marker_lines(indent: &str) -> String {
    // SAFETY: the core reads the text during the call only.
    let lines = unsafe { vh_marker_lines(indent.as_ptr(), indent.len()) };
    answer(lines).unwrap_or_default()
}

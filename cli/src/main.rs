//! `cargo-varnhold`: the varnhold command as a cargo subcommand. The command
//! is C++ (the same core as the macro); this hands it the arguments and the
//! macro's own reader of manifest files, and exits with its status.
use std::ffi::{CStr, CString};
use std::os::raw::{c_char, c_int, c_void};
use std::path::PathBuf;

/// The macro's reader of manifest files (host/read.rs), which the build
/// script copies into OUT_DIR from the repository or from the package.
mod read {
    include!(concat!(env!("OUT_DIR"), "/read.rs"));
}

/// Takes what the reader answers: `len` bytes at the pointer.
type Sink = extern "C" fn(context: *mut c_void, bytes: *const c_char, len: usize);

/// The reader as the command calls it.
type ReadManifest = extern "C" fn(path: *const c_char, sink: Sink, context: *mut c_void) -> c_int;

extern "C" {
    /// The whole command; it catches everything and answers the exit status.
    fn varnhold_cli_main(argc: c_int, argv: *mut *mut c_char, read_manifest: ReadManifest)
        -> c_int;
}

fn main() {
    let args: Vec<CString> = std::env::args_os().map(c_string).collect();
    let mut argv: Vec<*mut c_char> = args.iter().map(|a| a.as_ptr() as *mut c_char).collect();
    argv.push(std::ptr::null_mut());
    // SAFETY: `argv` holds `args.len()` NUL-terminated strings and a null
    // pointer, all alive during the call; the command only reads them.
    let status =
        unsafe { varnhold_cli_main(args.len() as c_int, argv.as_mut_ptr(), read_manifest) };
    std::process::exit(status);
}

/// Reads the manifest file at `path` as the macro does: 1 with its text, or
/// 0 with the Debug form of the error that the macro's message carries
/// (`Os { code: 2, kind: NotFound, message: "No such file or directory" }`).
extern "C" fn read_manifest(path: *const c_char, sink: Sink, context: *mut c_void) -> c_int {
    // SAFETY: the command passes a NUL-terminated path that outlives the call.
    let path = path_of(unsafe { CStr::from_ptr(path) });
    let (ok, text) = match read::read_text(&path) {
        Ok(text) => (1, text),
        Err(e) => (0, format!("{:?}", e)),
    };
    sink(context, text.as_ptr() as *const c_char, text.len());
    ok
}

/// A path from the command: its bytes, as the system takes them.
#[cfg(unix)]
fn path_of(path: &CStr) -> PathBuf {
    use std::ffi::OsStr;
    use std::os::unix::ffi::OsStrExt;
    PathBuf::from(OsStr::from_bytes(path.to_bytes()))
}

#[cfg(not(unix))]
fn path_of(path: &CStr) -> PathBuf {
    PathBuf::from(path.to_string_lossy().into_owned())
}

/// An argument as the C++ `main` would get it: its bytes, which on Unix
/// hold no NUL.
#[cfg(unix)]
fn c_string(arg: std::ffi::OsString) -> CString {
    use std::os::unix::ffi::OsStringExt;
    CString::new(arg.into_vec()).expect("arguments hold no NUL")
}

#[cfg(not(unix))]
fn c_string(arg: std::ffi::OsString) -> CString {
    CString::new(arg.to_string_lossy().into_owned()).expect("arguments hold no NUL")
}

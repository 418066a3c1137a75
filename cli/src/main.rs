//! `cargo-varnhold`: the varnhold command as a cargo subcommand. The command
//! is C++ over the macro's core; this hands it the arguments and exits with
//! its status.
use std::ffi::CString;
use std::os::raw::{c_char, c_int};
use std::os::unix::ffi::OsStringExt;

extern "C" {
    /// The whole command; it catches everything and answers the exit status.
    fn varnhold_cli_main(argc: c_int, argv: *mut *mut c_char) -> c_int;
}

fn main() {
    // The arguments' bytes, as a C `main` gets them; on Unix they hold no NUL.
    let args: Vec<CString> = std::env::args_os()
        .map(|arg| CString::new(arg.into_vec()).expect("arguments hold no NUL"))
        .collect();
    let mut argv: Vec<*mut c_char> = args.iter().map(|a| a.as_ptr() as *mut c_char).collect();
    argv.push(std::ptr::null_mut());
    // SAFETY: `argv` holds `args.len()` NUL-terminated strings and a null
    // pointer, all alive during the call; the command only reads them.
    let status = unsafe { varnhold_cli_main(args.len() as c_int, argv.as_mut_ptr()) };
    std::process::exit(status);
}

// The macro's expansion without the compiler: the binding's own code
// (src/expand.rs, src/abi.rs, src/read.rs, and src/args.rs with
// src/literal.rs for the arguments' type) linked with the core's archive,
// as a program that can be built for another platform and run there (under
// Wine for Windows). tests/portability/run builds it for Linux and for
// x86_64-pc-windows-gnu and compares what the two print.
//
//   expand_main dir         the expansion for CARGO_MANIFEST_DIR, as the
//                           macro makes it without arguments
//   expand_main file PATH   the core's answer for the manifest text at PATH
//                           alone, without Cargo.toml.orig
//
// Standard output: "ok" or "err" on the first line, then the list or the
// message, byte for byte. In `dir` mode an error is followed by a line
// "std: Can't open Cargo.toml: …" with the Debug form of the error that
// Rust's std gives, in this same process, for opening and reading
// CARGO_MANIFEST_DIR/Cargo.toml (or "std: read" when std reads it).
#[allow(dead_code)] // the label rule, which only the argument grammar uses
#[path = "../../src/abi.rs"]
mod abi;
#[allow(dead_code)] // the argument grammar is not used here
#[path = "../../src/args.rs"]
mod args;
#[path = "../../src/expand.rs"]
mod expand;
#[allow(dead_code)] // used by the argument grammar only
#[path = "../../src/literal.rs"]
mod literal;
#[path = "../../src/read.rs"]
mod read;

use args::Args;

use std::env;
use std::fs::File;
use std::io::{self, Read, Write};
use std::path::Path;
use std::process::exit;

fn main() {
    let args: Vec<String> = env::args().collect();
    let (answer, from_dir) = match (args.get(1).map(String::as_str), args.get(2)) {
        (Some("dir"), None) => (expand::expand(&Args::default()), true),
        (Some("file"), Some(path)) => (
            read::read_text(Path::new(path))
                .map_err(|e| format!("{:?}", e))
                .and_then(|text| abi::expand(&text, None, None, 0)),
            false,
        ),
        _ => {
            eprintln!("usage: expand_main dir | expand_main file PATH");
            exit(2);
        }
    };
    let mut out = Vec::new();
    match &answer {
        Ok(list) => out.extend_from_slice(format!("ok\n{}", list).as_bytes()),
        Err(message) => out.extend_from_slice(format!("err\n{}", message).as_bytes()),
    }
    if from_dir && answer.is_err() {
        let dir = env::var("CARGO_MANIFEST_DIR").unwrap_or_default();
        let line = match std_reading(&Path::new(&dir).join("Cargo.toml")) {
            Err(e) => format!("\nstd: Can't open Cargo.toml: {:?}\n", e),
            Ok(()) => "\nstd: read\n".to_string(),
        };
        out.extend_from_slice(line.as_bytes());
    }
    io::stdout()
        .write_all(&out)
        .expect("writing standard output");
}

/// Opens and reads a file with nothing but std's defaults.
fn std_reading(path: &Path) -> io::Result<()> {
    let mut text = String::new();
    File::open(path)?.read_to_string(&mut text)?;
    Ok(())
}

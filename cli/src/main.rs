//! A stand-in entry point, only so that the modules below build and their
//! tests run while the command itself is ported to Rust; the command's own
//! `main.rs` takes its place.
#[allow(dead_code)]
mod diff;
#[allow(dead_code)]
mod replace;

fn main() {
    eprintln!("cargo-varnhold: this build holds only the file replace and the diff");
    std::process::exit(2);
}

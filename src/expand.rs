//! One expansion after the argument check: the environment and the files
//! are read here, the core chooses the manifest text and makes the list.
//! The Debug forms of the read error and of the environment error are
//! Rust's own, exact on every platform.
use std::env;
use std::path::Path;

use crate::abi;
use crate::args::Args;
use crate::read::read_text;

/// The Markdown, or the message of the compile error. Panics with the abort
/// text when `CARGO_MANIFEST_DIR` is not set or not valid Unicode.
pub fn expand(args: &Args) -> Result<String, String> {
    let dir = match env::var("CARGO_MANIFEST_DIR") {
        Ok(dir) => dir,
        // Rust's own words for a failed unwrap, with the apostrophe escaped
        // as well.
        Err(e) => panic!(
            "called `Result::unwrap()` on an `Err` value: {}",
            format!("{:?}", e).replace('\'', "\\'")
        ),
    };
    let dir = Path::new(&dir);
    let text = read_text(&dir.join("Cargo.toml"))
        .map_err(|e| format!("Can't open Cargo.toml: {:?}", e))?;
    // An original that cannot be read counts as none.
    let orig = read_text(&dir.join("Cargo.toml.orig")).ok();
    abi::expand(
        &text,
        orig.as_deref(),
        args.feature_label.as_deref(),
        args.flags,
    )
}

// One expansion without the compiler's token types: the binding gathers the
// inputs (the environment, the manifest files) and the C++ core decides
// (the argument grammar, the probe, the scan, the render). Rust's own texts,
// the Debug forms of the read error and of the environment error, come from
// Rust's std, so they are exact on every platform.
use std::env;
use std::path::Path;

use crate::abi::VH_GROUP;
use crate::read::read_text;

#[repr(C)]
struct VhToken {
    kind: u32,
    punct: u32,
    text: *const u8,
    len: usize,
}

#[repr(C)]
struct VhResult {
    ok: u32,
    token: i32,
    text: *mut u8,
    len: usize,
}

extern "C" {
    fn vh_parse_args(tokens: *const VhToken, count: usize) -> VhResult;
    fn vh_has_doc_comments(text: *const u8, len: usize) -> i32;
    fn vh_process_toml(text: *const u8, len: usize, label: *const u8, label_len: usize)
        -> VhResult;
    fn vh_free(result: *mut VhResult);
}

/// One argument token as the grammar sees it: a kind of `abi`, the ident's
/// or the literal's text, the punct's character.
pub struct ArgToken {
    pub kind: u32,
    pub punct: u32,
    pub text: String,
}

/// Copies an answer of the core out and frees it.
fn take(mut result: VhResult) -> (bool, i32, Option<String>) {
    // SAFETY: the core hands out `len` bytes at `text` (or null), which
    // `vh_free` releases exactly once.
    unsafe {
        let text = if result.text.is_null() {
            None
        } else {
            let bytes = std::slice::from_raw_parts(result.text, result.len);
            Some(String::from_utf8_lossy(bytes).into_owned())
        };
        vh_free(&mut result);
        (result.ok != 0, result.token, text)
    }
}

/// The argument grammar: the feature_label value (or none), or the message
/// and the index of the offending token (none for the call site).
pub fn parse_args(tokens: &[ArgToken]) -> Result<Option<String>, (String, Option<usize>)> {
    let records: Vec<VhToken> = tokens
        .iter()
        .take(4)
        .map(|t| VhToken {
            kind: t.kind,
            punct: t.punct,
            text: if t.kind == VH_GROUP {
                std::ptr::null()
            } else {
                t.text.as_ptr()
            },
            len: t.text.len(),
        })
        .collect();
    // SAFETY: the records and the texts they point into outlive the call.
    let (ok, token, text) = take(unsafe { vh_parse_args(records.as_ptr(), records.len()) });
    if ok {
        Ok(text)
    } else {
        let index = if token >= 0 {
            Some(token as usize)
        } else {
            None
        };
        Err((text.unwrap_or_default(), index))
    }
}

pub fn has_doc_comments(text: &str) -> bool {
    // SAFETY: the core reads `len` bytes of the text during the call.
    unsafe { vh_has_doc_comments(text.as_ptr(), text.len()) != 0 }
}

/// The Markdown list of a manifest text, or the one error message.
pub fn process_toml(text: &str, label: Option<&str>) -> Result<String, String> {
    let (label_ptr, label_len) = match label {
        Some(label) => (label.as_ptr(), label.len()),
        None => (std::ptr::null(), 0),
    };
    // SAFETY: both texts outlive the call.
    let (ok, _, text) =
        take(unsafe { vh_process_toml(text.as_ptr(), text.len(), label_ptr, label_len) });
    let text = text.unwrap_or_default();
    if ok {
        Ok(text)
    } else {
        Err(text)
    }
}

/// The expansion after the argument check: the Markdown, or the message of
/// the compile error. Panics with the abort text when `CARGO_MANIFEST_DIR`
/// is not set or not valid Unicode.
pub fn expand(label: Option<&str>) -> Result<String, String> {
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
    let mut text = read_text(&dir.join("Cargo.toml"))
        .map_err(|e| format!("Can't open Cargo.toml: {:?}", e))?;
    // `cargo package` writes a Cargo.toml without comments and keeps the
    // author's file as Cargo.toml.orig.
    if !has_doc_comments(&text) {
        if let Ok(orig) = read_text(&dir.join("Cargo.toml.orig")) {
            if has_doc_comments(&orig) {
                text = orig;
            }
        }
    }
    process_toml(&text, label)
}

//! The C++ core through its C ABI (core/abi.h): text in, text out.

use std::os::raw::{c_char, c_int, c_uint};

use crate::args::Args;
use std::ptr;

#[repr(C)]
struct VhResult {
    ok: c_int,
    text: *mut c_char,
    len: usize,
}

extern "C" {
    fn vh_choose_manifest(
        cargo_toml: *const u8,
        cargo_toml_len: usize,
        orig: *const u8,
        orig_len: usize,
    ) -> c_int;
    fn vh_is_feature_label(label: *const u8, label_len: usize) -> c_int;
    fn vh_process_toml(
        text: *const u8,
        len: usize,
        label: *const u8,
        label_len: usize,
        flags: c_uint,
    ) -> VhResult;
    fn vh_free(text: *mut c_char);
}

/// The answers of `choose_manifest` (VH_SCAN_CARGO_TOML, VH_READ_ORIG,
/// VH_SCAN_ORIG).
#[derive(Debug, PartialEq)]
pub enum Choice {
    CargoToml,
    ReadOrig,
    Orig,
}

/// Which manifest text to scan; `orig` is `None` until Cargo.toml.orig has
/// been read.
pub fn choose_manifest(cargo_toml: &str, orig: Option<&str>) -> Choice {
    let (orig_ptr, orig_len) = orig.map_or((ptr::null(), 0), |o| (o.as_ptr(), o.len()));
    // SAFETY: the core reads both texts during the call only.
    match unsafe { vh_choose_manifest(cargo_toml.as_ptr(), cargo_toml.len(), orig_ptr, orig_len) } {
        1 => Choice::ReadOrig,
        2 => Choice::Orig,
        _ => Choice::CargoToml,
    }
}

/// True when a `feature_label` value holds "{feature}".
pub fn is_feature_label(label: &str) -> bool {
    // SAFETY: the core reads the text during the call only.
    unsafe { vh_is_feature_label(label.as_ptr(), label.len()) != 0 }
}

/// The flags of `vh_process_toml`.
const VH_ENABLES: c_uint = 1;
const VH_IMPLIED_DEFAULTS: c_uint = 2;

/// The Markdown list of a manifest text, or the one error message.
pub fn process_toml(text: &str, args: &Args) -> Result<String, String> {
    let label = args.feature_label.as_deref();
    let (label_ptr, label_len) = label.map_or((ptr::null(), 0), |l| (l.as_ptr(), l.len()));
    let flags = if args.enables { VH_ENABLES } else { 0 }
        | if args.implied_defaults {
            VH_IMPLIED_DEFAULTS
        } else {
            0
        };
    // SAFETY: the core reads both texts during the call only and hands out
    // `len` bytes at `text`, which are ours to release once with `vh_free`.
    let (ok, answer) = unsafe {
        let result = vh_process_toml(text.as_ptr(), text.len(), label_ptr, label_len, flags);
        let bytes = std::slice::from_raw_parts(result.text as *const u8, result.len);
        let answer = String::from_utf8_lossy(bytes).into_owned();
        vh_free(result.text);
        (result.ok != 0, answer)
    };
    if ok {
        Ok(answer)
    } else {
        Err(answer)
    }
}

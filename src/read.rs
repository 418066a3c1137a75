// The reader of manifest files for the macro.
use std::io::{self, Read};
use std::path::Path;

include!("../core/read.rs");

/// Reads a whole file as UTF-8; the errors are std's, as `read_to_string`
/// words them.
pub fn read_text(path: &Path) -> io::Result<String> {
    let mut bytes = Vec::new();
    read_whole(path, &mut bytes)?;
    // std's own check, with its own error for bytes that are not UTF-8.
    let mut text = String::new();
    bytes.as_slice().read_to_string(&mut text)?;
    Ok(text)
}

// The reader of manifest files for the macro.
use std::io;
use std::path::Path;

include!("../core/read.rs");

/// Reads a whole file as UTF-8; the error is std's, as `read_to_string`
/// gives it.
pub fn read_text(path: &Path) -> io::Result<String> {
    let mut bytes = Vec::new();
    read_whole(path, &mut bytes)?;
    manifest_text(bytes).map_err(|(_, error)| error)
}

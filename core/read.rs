// The reading of a manifest file, once for the macro (src/read.rs) and the
// command (cli/src/workspace.rs), which include this file; each words its
// errors as it always has.

/// Reads the whole file at `path` into `bytes`, which keep what was read
/// when an error ends it. With O_NONBLOCK, a named pipe that nobody writes
/// opens at once and reads as empty instead of holding up the build;
/// regular files do not notice the flag.
pub fn read_whole(path: &std::path::Path, bytes: &mut Vec<u8>) -> std::io::Result<()> {
    let mut options = std::fs::OpenOptions::new();
    options.read(true);
    #[cfg(unix)]
    std::os::unix::fs::OpenOptionsExt::custom_flags(&mut options, O_NONBLOCK);
    let mut file = options.open(path)?;
    std::io::Read::read_to_end(&mut file, bytes).map(drop)
}

/// A manifest's bytes as the text that the core takes, which is UTF-8
/// only; else the line (1-based) of the first byte that is not, and std's
/// own error for reading such bytes as text.
pub fn manifest_text(bytes: Vec<u8>) -> Result<String, (usize, std::io::Error)> {
    String::from_utf8(bytes).map_err(|e| {
        let valid = &e.as_bytes()[..e.utf8_error().valid_up_to()];
        let line = valid.iter().filter(|&&b| b == b'\n').count() + 1;
        let mut text = String::new();
        let error = std::io::Read::read_to_string(&mut e.as_bytes(), &mut text).err();
        (
            line,
            error.unwrap_or_else(|| std::io::ErrorKind::InvalidData.into()),
        )
    })
}

/// O_NONBLOCK, which the C library would name.
#[cfg(unix)]
const O_NONBLOCK: i32 = if cfg!(any(target_os = "linux", target_os = "android")) {
    if cfg!(any(target_arch = "mips", target_arch = "mips64")) {
        0x80
    } else if cfg!(any(target_arch = "sparc", target_arch = "sparc64")) {
        0x4000
    } else {
        0o4000
    }
} else if cfg!(any(
    target_os = "macos",
    target_os = "ios",
    target_os = "freebsd",
    target_os = "netbsd",
    target_os = "openbsd",
    target_os = "dragonfly"
)) {
    4
} else {
    0
};

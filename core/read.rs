// The reading of a manifest file, once for the macro (src/read.rs) and the
// command (cli/src/workspace.rs), which include this file; each takes the
// bytes as UTF-8 and words its errors as it always has.

/// Reads the whole file at `path` into `bytes`, which keep what was read
/// when an error ends it. With O_NONBLOCK, a named pipe that nobody writes
/// opens at once and reads as empty instead of holding up the build;
/// regular files do not notice the flag.
pub fn read_whole(path: &std::path::Path, bytes: &mut Vec<u8>) -> std::io::Result<()> {
    let mut options = std::fs::OpenOptions::new();
    options.read(true);
    #[cfg(unix)]
    std::os::unix::fs::OpenOptionsExt::custom_flags(&mut options, O_NONBLOCK);
    std::io::Read::read_to_end(&mut options.open(path)?, bytes).map(drop)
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

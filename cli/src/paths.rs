//! How the command names files and their errors in its messages.
use std::fs;
use std::io;
use std::path::{Path, PathBuf};

/// The path relative to the current folder when it lies inside it, else as
/// it is.
pub fn display_path(path: &Path) -> String {
    let cwd = std::env::current_dir().unwrap_or_default();
    match path.strip_prefix(cwd) {
        Ok(rest) if !rest.as_os_str().is_empty() => rest.display().to_string(),
        _ => path.display().to_string(),
    }
}

/// The system's text for an error, without Rust's " (os error N)".
pub fn reason(e: &io::Error) -> String {
    let text = e.to_string();
    let os = e.raw_os_error().map(|code| format!(" (os error {code})"));
    let bare = os.and_then(|os| text.strip_suffix(&os).map(str::to_string));
    let bare = bare.unwrap_or(text);
    // Windows ends its sentences with a full stop; the messages go on.
    match bare.strip_suffix('.') {
        Some(sentence) if cfg!(windows) => sentence.to_string(),
        _ => bare,
    }
}

/// The path with links resolved, in its plain form: on Windows,
/// `canonicalize` gives `\\?\C:\...`, which names the same file as `C:\...`.
pub fn real_path(path: &Path) -> PathBuf {
    let real = fs::canonicalize(path).unwrap_or_else(|_| path.to_path_buf());
    match real.to_str().and_then(|s| s.strip_prefix(r"\\?\")) {
        Some(plain) if cfg!(windows) && plain.as_bytes().get(1) == Some(&b':') => plain.into(),
        _ => real,
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn shown(path: &Path) -> String {
        path.display().to_string()
    }

    #[test]
    fn paths_inside_the_current_folder_are_shown_from_it() {
        let cwd = std::env::current_dir().unwrap();
        let inside = cwd.join("docs").join("INTRO.md");
        assert_eq!(
            display_path(&inside),
            Path::new("docs").join("INTRO.md").display().to_string()
        );
        assert_eq!(display_path(&cwd), shown(&cwd));
        let outside = cwd.parent().unwrap().join("README.md");
        assert_eq!(display_path(&outside), shown(&outside));
        assert_eq!(display_path(Path::new("README.md")), "README.md");
    }
}

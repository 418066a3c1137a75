//! How the command names files and their errors in its messages.
use std::fs;
use std::io;
use std::path::{Path, PathBuf};

/// The path relative to the current folder when it lies inside it, else
/// whole; on Windows with `\` between its parts and without a `\\?\`
/// that it does not need.
pub fn display_path(path: &Path) -> String {
    let cwd = std::env::current_dir().unwrap_or_default();
    relative(path, &cwd).unwrap_or_else(|| plain(path))
}

/// How `--format github` names a file: relative to `root` (the checkout)
/// when that holds it, else as the other output does; with `/` between its
/// parts, as GitHub's own tools write paths, also on Windows.
pub fn github_path(path: &Path, root: Option<&Path>) -> String {
    let shown = root.and_then(|root| relative(path, root));
    let shown = shown.unwrap_or_else(|| display_path(path));
    match cfg!(windows) {
        true => shown.replace('\\', "/"),
        false => shown,
    }
}

/// `path` relative to `base` when it lies inside it.
#[cfg(not(windows))]
fn relative(path: &Path, base: &Path) -> Option<String> {
    match path.strip_prefix(base) {
        Ok(rest) if !rest.as_os_str().is_empty() => Some(rest.display().to_string()),
        _ => None,
    }
}

#[cfg(windows)]
fn relative(path: &Path, base: &Path) -> Option<String> {
    windows::relative(&path.to_string_lossy(), &base.to_string_lossy())
}

#[cfg(not(windows))]
fn plain(path: &Path) -> String {
    path.display().to_string()
}

#[cfg(windows)]
fn plain(path: &Path) -> String {
    windows::plain(&path.to_string_lossy())
}

/// Windows paths as text, so that their rules are tested on any system.
#[cfg_attr(not(windows), allow(dead_code))]
mod windows {
    /// The path with `\` between its parts, and without `\\?\` when the
    /// rest names the same file as an ordinary path: `\\?\C:\x` is
    /// `C:\x`, `\\?\UNC\server\share\x` is `\\server\share\x`. A path that
    /// needs its `\\?\` keeps it, and its `/`, which is no separator there.
    pub fn plain(path: &str) -> String {
        let rest = match path.strip_prefix(r"\\?\") {
            Some(rest) => rest,
            None => return path.replace('/', "\\"),
        };
        let unc = rest.get(..4).filter(|p| p.eq_ignore_ascii_case(r"UNC\"));
        let bare = match unc {
            Some(_) => format!(r"\\{}", &rest[4..]),
            None if drive(rest).is_some() => rest.to_string(),
            None => return path.to_string(),
        };
        match ordinary(&bare) {
            true => bare,
            false => path.to_string(),
        }
    }

    /// The drive letter that starts `C:\...` or `C:`.
    fn drive(path: &str) -> Option<u8> {
        match path.as_bytes() {
            [letter, b':'] | [letter, b':', b'\\', ..] if letter.is_ascii_alphabetic() => {
                Some(*letter)
            }
            _ => None,
        }
    }

    /// Whether Windows takes the path, without `\\?\`, as it is: it would
    /// read `/` as a separator, drop `.` and `..` parts, an empty part and a
    /// name's trailing dots and spaces, and take CON, NUL and the like for
    /// devices.
    fn ordinary(path: &str) -> bool {
        let parts = match path.strip_prefix(r"\\") {
            Some(unc) => unc.split('\\'),
            None => path[2..].trim_start_matches('\\').split('\\'),
        };
        let device = |name: &str| {
            let stem = name
                .split('.')
                .next()
                .unwrap_or("")
                .trim_end()
                .to_ascii_uppercase();
            let numbered = |word| {
                let digit = stem.strip_prefix(word).and_then(|n| n.parse::<u8>().ok());
                stem.len() == 4 && digit.map_or(false, |n| (1..=9).contains(&n))
            };
            ["CON", "PRN", "AUX", "NUL"].contains(&stem.as_str())
                || numbered("COM")
                || numbered("LPT")
        };
        !path.contains('/')
            && parts.enumerate().all(|(i, part)| {
                // Only a drive's root ends in `\`.
                (!part.is_empty() || (i == 0 && path.len() == 3))
                    && !part.ends_with(['.', ' '])
                    && !device(part)
            })
    }

    /// `path` relative to `base` when it lies inside it, both in their
    /// plain form; drive letters are compared as Windows does, in either
    /// case.
    pub fn relative(path: &str, base: &str) -> Option<String> {
        let (path, base) = (plain(path), plain(base));
        let base = base.strip_suffix('\\').unwrap_or(&base);
        let head = path.get(..base.len())?;
        let same = match (drive(head), drive(base)) {
            (Some(a), Some(b)) => a.eq_ignore_ascii_case(&b) && head[1..] == base[1..],
            _ => head == base,
        };
        let rest = path[base.len()..].strip_prefix('\\')?;
        (same && !rest.is_empty()).then(|| rest.to_string())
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

    #[test]
    fn windows_paths_in_one_form() {
        // (the path, the current folder, as shown)
        let cases = [
            (r"Z:\w\kuchen\Cargo.toml", r"Z:\w", r"kuchen\Cargo.toml"),
            ("z:/w/docs/INTRO.md", r"Z:\w", r"docs\INTRO.md"),
            (r"Z:\w\docs/INTRO.md", r"z:\w\", r"docs\INTRO.md"),
            (r"\\?\Z:\w\kuchen\Cargo.toml", r"Z:\w", r"kuchen\Cargo.toml"),
            (r"Z:\w\Cargo.toml", r"\\?\Z:\w", "Cargo.toml"),
            (r"C:\x\Cargo.toml", r"C:\", r"x\Cargo.toml"),
            (
                r"\\?\UNC\srv\share\a\README.md",
                r"\\srv\share",
                r"a\README.md",
            ),
            // Outside the current folder: whole, in the plain form.
            ("z:/w/Cargo.toml", r"Z:\wv", r"z:\w\Cargo.toml"),
            (r"\\?\D:\w\Cargo.toml", r"Z:\w", r"D:\w\Cargo.toml"),
            (
                r"\\?\UNC\srv\share\README.md",
                r"Z:\w",
                r"\\srv\share\README.md",
            ),
            (r"Z:\w", r"Z:\w", r"Z:\w"),
            // Names are compared as they are; only drive letters are not.
            (r"Z:\W\Cargo.toml", r"Z:\w", r"Z:\W\Cargo.toml"),
            // Verbatim paths that mean something else without their prefix.
            (r"\\?\Z:\w\a/b", r"Z:\w", r"\\?\Z:\w\a/b"),
            (r"\\?\Z:\w\x.", r"Z:\w", r"\\?\Z:\w\x."),
            (r"\\?\Z:\w\x ", r"Z:\w", r"\\?\Z:\w\x "),
            (r"\\?\Z:\w\..\x", r"Z:\", r"\\?\Z:\w\..\x"),
            (r"\\?\Z:\w\\x", r"Z:\", r"\\?\Z:\w\\x"),
            (r"\\?\Z:\w\nul.txt", r"Z:\w", r"\\?\Z:\w\nul.txt"),
            (r"\\?\Z:\w\COM1", r"Z:\w", r"\\?\Z:\w\COM1"),
            (r"\\?\Volume{1234}\x", r"Z:\w", r"\\?\Volume{1234}\x"),
            // Names near those of devices are ordinary.
            (r"\\?\Z:\w\console.md", r"Z:\", r"w\console.md"),
            (r"\\?\Z:\w\COM10", r"Z:\", r"w\COM10"),
        ];
        for (path, cwd, expected) in cases {
            let shown = windows::relative(path, cwd).unwrap_or_else(|| windows::plain(path));
            assert_eq!(shown, expected, "{path} in {cwd}");
        }
    }

    #[test]
    fn github_names_files_from_the_checkout() {
        let cwd = std::env::current_dir().unwrap();
        let root = cwd.join("checkout");
        let file = root.join("kuchen").join("Cargo.toml");
        assert_eq!(github_path(&file, Some(&root)), "kuchen/Cargo.toml");
        // Outside the checkout, or without one: as the other output does.
        let other = cwd.join("elsewhere").join("Cargo.toml");
        let shown = display_path(&other).replace('\\', "/");
        assert_eq!(github_path(&other, Some(&root)), shown);
        assert_eq!(github_path(&file, None), "checkout/kuchen/Cargo.toml");
    }
}

//! The files and packages that the command acts on: files read whole, and
//! the packages found as cargo finds them, with the members of a workspace
//! as `cargo metadata` lists them.
use crate::paths::{display_path, real_path, reason};
use serde::Deserialize;
use std::collections::HashMap;
use std::env;
use std::fs;
use std::io;
use std::path::{Component, Path, PathBuf};
use std::process::{Command, Stdio};

fn current_dir() -> PathBuf {
    env::current_dir().unwrap_or_else(|_| PathBuf::from("."))
}

/// `path` made absolute against the current directory, not resolved.
pub fn absolute_path(path: &Path) -> PathBuf {
    if path.is_absolute() {
        return path.to_path_buf();
    }
    let rest = path.components().skip_while(|c| *c == Component::CurDir);
    current_dir().join(rest.collect::<PathBuf>())
}

/// Something that can be read as a file: there, and not a directory.
pub fn is_file(path: &Path) -> bool {
    fs::metadata(path).map_or(false, |m| !m.is_dir())
}

include!(concat!(env!("VARNHOLD_CORE"), "/read.rs"));

/// A whole file; the error is a sentence such as "can't read README.md: No
/// such file or directory". A named pipe that is open for writing but holds
/// no more bytes ends the read, which does not wait.
pub fn read_file(path: &Path) -> Result<Vec<u8>, String> {
    let mut bytes = Vec::new();
    match read_whole(path, &mut bytes) {
        Err(e) if e.kind() != io::ErrorKind::WouldBlock => {
            Err(format!("can't read {}: {}", display_path(path), reason(&e)))
        }
        _ => Ok(bytes),
    }
}

/// A file that sync writes the list into, which it reads and writes as
/// UTF-8: one in UTF-16 (what Windows PowerShell 5.1 writes for `>`) or
/// UTF-32 would read as holding no section, so it is refused, and named.
pub fn read_text(path: &Path) -> Result<Vec<u8>, String> {
    let bytes = read_file(path)?;
    let shown = display_path(path);
    let is = match wide_encoding(&bytes) {
        None => return Ok(bytes),
        Some((encoding, true)) => format!("is {encoding} text"),
        Some((encoding, false)) => {
            format!(
                "looks like {encoding} text without a byte order mark (every other byte is zero)"
            )
        }
    };
    Err(format!(
        "{shown} {is}, and sync reads UTF-8 only; it is left as it is: save it as UTF-8 \
         (Windows PowerShell 5.1 writes UTF-16LE for `>`) and run sync again"
    ))
}

/// The encoding of a text in UTF-16 or UTF-32, and whether a byte order
/// mark says so; else (without one) the zero bytes that ASCII text in
/// UTF-16 has in every other place, and none in the others. None for any
/// other text: UTF-8 holds no zero byte but U+0000.
fn wide_encoding(bytes: &[u8]) -> Option<(&'static str, bool)> {
    let marked = match bytes {
        [0xff, 0xfe, 0, 0, ..] => Some("UTF-32LE"),
        [0, 0, 0xfe, 0xff, ..] => Some("UTF-32BE"),
        [0xff, 0xfe, ..] => Some("UTF-16LE"),
        [0xfe, 0xff, ..] => Some("UTF-16BE"),
        _ => None,
    };
    if let Some(encoding) = marked {
        return Some((encoding, true));
    }
    let zeros = |first: usize| {
        bytes
            .iter()
            .skip(first)
            .step_by(2)
            .filter(|&&b| b == 0)
            .count()
    };
    let (even, odd, units) = (zeros(0), zeros(1), bytes.len() / 2);
    match (even, odd) {
        _ if units == 0 || bytes.len() % 2 != 0 => None,
        (0, odd) if 2 * odd >= units => Some(("UTF-16LE", false)),
        (even, 0) if 2 * even >= units => Some(("UTF-16BE", false)),
        _ => None,
    }
}

/// A manifest, which the macro takes as UTF-8 only.
pub fn read_manifest(path: &Path) -> Result<String, String> {
    String::from_utf8(read_file(path)?).map_err(|e| {
        let valid = &e.as_bytes()[..e.utf8_error().valid_up_to()];
        let line = valid.iter().filter(|&&b| b == b'\n').count() + 1;
        let shown = display_path(path);
        format!("can't read {shown}: line {line} is not valid UTF-8")
    })
}

/// What cargo's TOML reader finds in a manifest that the choice of packages
/// needs: a [package], a [workspace], and whether it names default-members;
/// and the README that sync writes to.
#[derive(Clone, Default)]
pub struct Facts {
    pub has_package: bool,
    pub has_workspace: bool,
    pub default_members: bool,
    /// `[package] readme`: the file, or None for `readme = false`; None
    /// when it is not given (or inherited from the workspace).
    pub readme: Option<Option<String>>,
}

/// The facts of a manifest from what a TOML reader found: `[package]`,
/// `[workspace]` (and whether it sets default-members), and `readme` as a
/// file or a switch, `true` standing for README.md as cargo reads it.
fn facts_of(package: bool, workspace: Option<bool>, file: Option<&str>, on: Option<bool>) -> Facts {
    let readme = match (file, on) {
        (Some(file), _) => Some(Some(file.to_string())),
        (_, Some(on)) => Some(on.then(|| "README.md".to_string())),
        _ => None,
    };
    Facts {
        has_package: package,
        has_workspace: workspace.is_some(),
        default_members: workspace == Some(true),
        readme,
    }
}

/// What cargo makes of the manifest at `path`, whose text is `text`: its
/// facts, or, when it cannot read it as TOML, why (on one line: "duplicate
/// key `std` in table `features`") and the 1-based line where its reader
/// stops (0: none). The macro's scan reads TOML only as far as the list
/// needs, so a text that is not TOML can give it a list that cargo would
/// never see. The reader here is TOML 1.0's, as older cargo's is; a newer
/// cargo reads TOML 1.1 too (an inline table over several lines), so what
/// this reader rejects is put to the cargo at hand, which has the last word;
/// a manifest that only that cargo reads is taken for a lone package.
pub fn read_toml(path: &Path, text: &str) -> (Facts, Option<(String, usize)>) {
    // The toml crate reads a large manifest in half the time of toml_edit,
    // whose words are cargo's for what it rejects.
    if let Ok(toml::Value::Table(doc)) = text.parse::<toml::Value>() {
        let workspace = doc.get("workspace");
        let readme = doc.get("package").and_then(|p| p.get("readme"));
        let facts = facts_of(
            doc.contains_key("package"),
            workspace.map(|w| w.get("default-members").is_some()),
            readme.and_then(toml::Value::as_str),
            readme.and_then(toml::Value::as_bool),
        );
        return (facts, None);
    }
    let error = match text.parse::<toml_edit::Document>() {
        Ok(doc) => {
            let workspace = doc.get("workspace");
            let readme = doc.get("package").and_then(|p| p.get("readme"));
            let facts = facts_of(
                doc.contains_key("package"),
                workspace.map(|w| w.get("default-members").is_some()),
                readme.and_then(|r| r.as_str()),
                readme.and_then(|r| r.as_bool()),
            );
            return (facts, None);
        }
        Err(error) => error,
    };
    if cargo_reads_as_toml(path) {
        return (Facts::default(), None);
    }
    let line = error.line_col().map(|(line, _)| line + 1);
    // Its message: where, the line and a caret under the column (four lines,
    // when it has a place), then the reason, a line to each part.
    let message = error.to_string();
    let skip = if line.is_some() { 4 } else { 0 };
    let reason = message.splitn(skip + 1, '\n').last().unwrap_or_default();
    // A line end that it names would part the reason's lines.
    let reason = reason
        .replace("`\n`", "newline")
        .replace("`\r`", "carriage return");
    let parts: Vec<String> = reason
        .lines()
        .map(str::trim)
        .filter(|part| !part.is_empty())
        .map(|part| {
            let mut chars = part.chars();
            let first = chars.next().map(|c| c.to_lowercase().collect::<String>());
            first.unwrap_or_default() + chars.as_str()
        })
        .collect();
    (
        Facts::default(),
        Some((parts.join(", "), line.unwrap_or(0))),
    )
}

/// Whether the cargo that CARGO names (else `cargo`) reads the file as
/// TOML, with the reader of its own manifests: it reads the file as a
/// configuration file, which may hold any table. False when it cannot be
/// run, and for a name that `--config` does not take for a file.
fn cargo_reads_as_toml(path: &Path) -> bool {
    if path.extension().map_or(true, |x| x != "toml") {
        return false;
    }
    let cargo = env::var_os("CARGO").filter(|c| !c.is_empty());
    let mut command = Command::new(cargo.unwrap_or_else(|| "cargo".into()));
    command.arg("--config").arg(path).arg("version");
    let quiet = command.stdin(Stdio::null()).stdout(Stdio::null());
    let status = quiet.stderr(Stdio::null()).status();
    status.map_or(false, |s| s.success())
}

/// One package to act on.
#[derive(Clone)]
pub struct Package {
    /// Empty when only the manifest can name it.
    pub name: String,
    /// The absolute path of its Cargo.toml (or of the file named).
    pub manifest: PathBuf,
    /// From `cargo metadata`: its README, or none; None leaves it to the
    /// manifest's own `readme`.
    pub readme: Option<Option<PathBuf>>,
}

/// Which packages a run acts on, by cargo's rules.
#[derive(clap::Args, Default)]
pub struct Selection {
    /// the package's Cargo.toml (or its directory)
    #[arg(long, value_name = "PATH", global = true, allow_hyphen_values = true)]
    pub manifest_path: Option<PathBuf>,
    /// act on this member of the workspace (repeatable)
    #[arg(short, long, value_name = "NAME", global = true)]
    #[arg(allow_hyphen_values = true)]
    pub package: Vec<String>,
    /// act on every member of the workspace
    #[arg(long, global = true)]
    pub workspace: bool,
    /// with --workspace: leave out the members that
    /// PATTERN names, by name or by a glob pattern such
    /// as 'xtask*' (repeatable)
    #[arg(long, value_name = "PATTERN", global = true)]
    #[arg(allow_hyphen_values = true, verbatim_doc_comment)]
    pub exclude: Vec<String>,
    /// passed on to cargo metadata, which lists the
    /// workspace's members: Cargo.lock must be current
    #[arg(long, global = true, verbatim_doc_comment)]
    locked: bool,
    /// passed on to cargo metadata: --locked --offline
    #[arg(long, global = true)]
    frozen: bool,
    /// passed on to cargo metadata: no use of the network
    #[arg(long, global = true)]
    offline: bool,
    /// --locked, --frozen and --offline as given, for `cargo metadata`.
    #[arg(skip)]
    pub cargo_flags: Vec<String>,
}

/// The status (1, or 2 for a usage error) and the message of a failure.
pub type Failure = (i32, String);

/// The packages chosen, and the --exclude patterns that name no member.
/// `kind` gives what cargo's TOML reader finds in the manifest.
pub fn select(
    selection: &Selection,
    kind: &mut dyn FnMut(&Path) -> Facts,
) -> Result<(Vec<Package>, Vec<String>), Failure> {
    // The manifest: the one named, else the nearest Cargo.toml from here up.
    let manifest = match &selection.manifest_path {
        Some(named) => {
            let named = absolute_path(named);
            let is_manifest = named.file_name().map_or(false, |n| n == "Cargo.toml");
            if is_manifest || is_file(&named) {
                named
            } else {
                named.join("Cargo.toml")
            }
        }
        None => {
            let cwd = current_dir();
            let found = cwd
                .ancestors()
                .map(|dir| dir.join("Cargo.toml"))
                .find(|m| is_file(m));
            let at = cwd.display();
            let missing = format!("could not find `Cargo.toml` in `{at}` or any parent directory");
            found.ok_or((1, missing))?
        }
    };
    let mut package = false;
    if selection.package.is_empty() && !selection.workspace {
        let facts = kind(&manifest);
        package = facts.has_package;
        // Cargo's rule without --package or --workspace: the package of the
        // manifest, unless it is a workspace root without one (a virtual
        // manifest: every member) or one that names its default members.
        if !facts.has_workspace || (package && !facts.default_members) {
            let lone = Package {
                name: String::new(),
                manifest,
                readme: None,
            };
            return Ok((vec![lone], vec![]));
        }
    }
    from_workspace(selection, &manifest, package)
}

#[derive(Deserialize)]
struct Metadata {
    packages: Vec<MetadataPackage>,
    workspace_members: Vec<String>,
    workspace_default_members: Option<Vec<String>>,
    workspace_root: PathBuf,
}

#[derive(Deserialize)]
struct MetadataPackage {
    name: String,
    id: String,
    manifest_path: PathBuf,
    readme: Option<PathBuf>,
}

/// What `cargo metadata` says of the workspace that `manifest` belongs to.
/// The cargo is the one that CARGO names, as cargo sets it for its
/// subcommands; its messages go to ours.
fn cargo_metadata(manifest: &Path, flags: &[String]) -> Result<Metadata, Failure> {
    let named = env::var_os("CARGO").filter(|c| !c.is_empty());
    let cargo = named.clone().unwrap_or_else(|| "cargo".into());
    let shown = Path::new(&cargo).display();
    let metadata = "metadata --no-deps --format-version 1 --manifest-path";
    let mut command = Command::new(&cargo);
    command.args(metadata.split(' ')).arg(manifest).args(flags);
    let output = command.stderr(Stdio::inherit()).output().map_err(|e| {
        let hint = match named {
            Some(_) => " (it is the program that CARGO names)",
            None => " (name cargo in CARGO)",
        };
        let why = reason(&e);
        let what = "which lists the members of the workspace";
        (1, format!("can't run `{shown}`, {what}: {why}{hint}"))
    })?;
    if !output.status.success() {
        let manifest = display_path(manifest);
        let message = format!(
            "`{shown} metadata` could not list the packages of {manifest}; its messages are above"
        );
        return Err((1, message));
    }
    serde_json::from_slice(&output.stdout)
        .map_err(|e| (1, format!("can't read what `cargo metadata` printed: {e}")))
}

/// The packages of the workspace that `manifest` belongs to, by the flags.
/// `root_package` says whether the manifest has a package of its own; None
/// leaves that to cargo's list.
fn from_workspace(
    selection: &Selection,
    manifest: &Path,
    root_package: bool,
) -> Result<(Vec<Package>, Vec<String>), Failure> {
    let doc = cargo_metadata(manifest, &selection.cargo_flags)?;
    let mut by_id = HashMap::new();
    for p in doc.packages {
        let dir = p.manifest_path.parent().unwrap_or(Path::new(""));
        let readme = Some(p.readme.map(|r| dir.join(r)));
        let package = Package {
            name: p.name,
            manifest: p.manifest_path,
            readme,
        };
        by_id.insert(p.id, package);
    }
    let members =
        |ids: &[String]| -> Vec<&Package> { ids.iter().filter_map(|id| by_id.get(id)).collect() };
    let all = members(&doc.workspace_members);
    let mut unmatched = Vec::new();
    let chosen: Vec<&Package> = if selection.workspace {
        // --exclude takes names and glob patterns, as cargo's does.
        let excluded = |p: &Package| selection.exclude.iter().any(|x| glob(x, &p.name));
        for pattern in &selection.exclude {
            if !all.iter().any(|p| glob(pattern, &p.name)) {
                unmatched.push(pattern.clone());
            }
        }
        all.iter().copied().filter(|p| !excluded(p)).collect()
    } else if !selection.package.is_empty() {
        let known = |name: &&String| all.iter().any(|p| p.name == **name);
        if let Some(missing) = selection.package.iter().find(|n| !known(n)) {
            let names: Vec<String> = all.iter().map(|p| format!("`{}`", p.name)).collect();
            let (at, names) = (display_path(&doc.workspace_root), names.join(", "));
            let message = format!(
                "package `{missing}` is not a member of the workspace at {at} (its members: {names})"
            );
            return Err((2, message));
        }
        let named = |p: &&Package| selection.package.contains(&p.name);
        all.iter().copied().filter(named).collect()
    } else {
        // Cargo's rule at the root: the default members, which are every
        // member of a virtual manifest unless it names some; elsewhere, or
        // when there are none, the package of the manifest.
        let here = real_path(manifest);
        let at_root = here == real_path(&doc.workspace_root.join("Cargo.toml"));
        let defaults = match &doc.workspace_default_members {
            Some(ids) => members(ids),
            None if !root_package => all.clone(),
            None => Vec::new(),
        };
        if at_root && !defaults.is_empty() {
            defaults
        } else {
            let own = |p: &&Package| real_path(&p.manifest) == here;
            all.iter().copied().filter(own).collect()
        }
    };
    if chosen.is_empty() {
        let what = if selection.exclude.is_empty() {
            "no package to act on"
        } else {
            "--exclude leaves no package to act on"
        };
        return Err((1, format!("{}: {what}", display_path(manifest))));
    }
    Ok((chosen.into_iter().cloned().collect(), unmatched))
}

/// Whether a glob pattern matches the whole of `name`: `*`, `?`, `[...]`
/// (with `!` or `^` for "not", and ranges) and `\` before a literal.
fn glob(pattern: &str, name: &str) -> bool {
    let pattern: Vec<char> = pattern.chars().collect();
    let name: Vec<char> = name.chars().collect();
    matches(&pattern, &name)
}

fn matches(p: &[char], n: &[char]) -> bool {
    match p.first() {
        None => n.is_empty(),
        Some('*') => (0..=n.len()).any(|i| matches(&p[1..], &n[i..])),
        Some('?') => !n.is_empty() && matches(&p[1..], &n[1..]),
        Some('[') if !n.is_empty() => match class(&p[1..], n[0]) {
            Some((hit, rest)) => hit && matches(rest, &n[1..]),
            None => n[0] == '[' && matches(&p[1..], &n[1..]),
        },
        Some('\\') if p.len() > 1 => n.first() == Some(&p[1]) && matches(&p[2..], &n[1..]),
        Some(c) => n.first() == Some(c) && matches(&p[1..], &n[1..]),
    }
}

/// Whether `c` is in the class that starts `p` (after its `[`), and the
/// pattern after the class; None when the class has no `]`.
fn class(p: &[char], c: char) -> Option<(bool, &[char])> {
    let negated = matches!(p.first(), Some('!') | Some('^'));
    let (start, mut hit) = (usize::from(negated), false);
    let mut i = start;
    // A `]` first in the class is one of its characters.
    while i < p.len() && (i == start || p[i] != ']') {
        if i + 2 < p.len() && p[i + 1] == '-' && p[i + 2] != ']' {
            hit |= p[i] <= c && c <= p[i + 2];
            i += 3;
        } else {
            hit |= p[i] == c;
            i += 1;
        }
    }
    (i < p.len()).then(|| (hit != negated, &p[i + 1..]))
}

#[cfg(test)]
mod tests {
    use super::{glob, read_toml, wide_encoding};
    use std::path::Path;

    /// What cargo's reader finds: [package], [workspace], default-members
    /// and `readme`, as the choice of packages and sync take them.
    #[test]
    fn the_facts_of_a_manifest() {
        let file = |f: &str| Some(Some(f.to_string()));
        type Case<'a> = (&'a str, (bool, bool, bool), Option<Option<String>>);
        let cases: &[Case] = &[
            ("", (false, false, false), None),
            (
                "[package]\nname = \"a-b\"\nreadme = 'docs/R.md'\n",
                (true, false, false),
                file("docs/R.md"),
            ),
            ("[package]\nreadme = false\n", (true, false, false), Some(None)),
            ("[package]\nreadme = true\n", (true, false, false), file("README.md")),
            ("package.readme = \"R\\u0041\"\n", (true, false, false), file("RA")),
            (
                "[package]\nreadme.workspace = true\n",
                (true, false, false),
                None,
            ),
            (
                "[lib]\nname = \"l\"\n[workspace]\nreadme = \"W\"\ndefault-members = [\"a\"]\n",
                (false, true, true),
                None,
            ),
            (
                "[package.metadata.docs]\nname = \"m\"\n[workspace.dependencies]\ndefault-members = 1\n",
                (true, true, false),
                None,
            ),
            ("[packages]\n[workspaces]\n", (false, false, false), None),
        ];
        for (text, (package, workspace, defaults), readme) in cases {
            let (facts, rejection) = read_toml(Path::new("Cargo.toml"), text);
            assert!(rejection.is_none(), "{:?}", text);
            let found = (
                facts.has_package,
                facts.has_workspace,
                facts.default_members,
            );
            assert_eq!(found, (*package, *workspace, *defaults), "{:?}", text);
            assert_eq!(&facts.readme, readme, "{:?}", text);
        }
    }

    #[test]
    fn utf16_and_utf32_texts_are_told_from_utf8() {
        let le = |text: &str| {
            text.encode_utf16()
                .flat_map(u16::to_le_bytes)
                .collect::<Vec<_>>()
        };
        let be = |text: &str| {
            text.encode_utf16()
                .flat_map(u16::to_be_bytes)
                .collect::<Vec<_>>()
        };
        let text = "# Kuchen\r\n\r\nA README that PowerShell wrote.\r\n";
        let marked = |mark: &[u8], body: Vec<u8>| [mark, &body].concat();
        let utf32 = |text: &str| {
            text.chars()
                .flat_map(|c| u32::from(c).to_le_bytes())
                .collect()
        };
        type Found = Option<(&'static str, bool)>;
        let cases: Vec<(Vec<u8>, Found)> = vec![
            (marked(&[0xff, 0xfe], le(text)), Some(("UTF-16LE", true))),
            (marked(&[0xfe, 0xff], be(text)), Some(("UTF-16BE", true))),
            (le(text), Some(("UTF-16LE", false))),
            (be(text), Some(("UTF-16BE", false))),
            // Text beyond ASCII has fewer zero bytes, still in their places.
            (le("Crème brûlée — €1"), Some(("UTF-16LE", false))),
            (be("Kuchen: ÄÖÜ → ✓"), Some(("UTF-16BE", false))),
            (
                marked(&[0xff, 0xfe, 0, 0], utf32(text)),
                Some(("UTF-32LE", true)),
            ),
            (
                marked(&[0, 0, 0xfe, 0xff], vec![0, 0, 0, b'a']),
                Some(("UTF-32BE", true)),
            ),
            (le("Кухня и кофе"), None), // too few zero bytes to tell it by
            (text.as_bytes().to_vec(), None),
            ("Crème brûlée".as_bytes().to_vec(), None),
            (marked(&[0xef, 0xbb, 0xbf], text.as_bytes().to_vec()), None),
            (b"".to_vec(), None),
            (b"a\0".to_vec(), Some(("UTF-16LE", false))),
            (b"a\0b".to_vec(), None),
            // A zero byte or two in UTF-8 text, in either place.
            (b"text\0with\0zeros\n".to_vec(), None),
            (b"ab\0\0cd\n\0".to_vec(), None),
        ];
        for (bytes, expected) in cases {
            assert_eq!(wide_encoding(&bytes), expected, "{bytes:?}");
        }
    }

    #[test]
    fn glob_patterns_as_fnmatch_reads_them() {
        for (pattern, name, hit) in [
            ("beta", "beta", true),
            ("beta", "betamax", false),
            ("b*", "beta", true),
            ("*mm*", "gamma", true),
            ("?eta", "beta", true),
            ("?eta", "eta", false),
            ("[bg]*", "gamma", true),
            ("[!bg]*", "gamma", false),
            ("[^b]eta", "zeta", true),
            ("[a-c]eta", "beta", true),
            ("[a-c]eta", "zeta", false),
            ("[]]x", "]x", true),
            ("[x", "[x", true),
            ("x\\*", "x*", true),
            ("x\\*", "xy", false),
            ("xtask*", "xtask-gen", true),
        ] {
            assert_eq!(glob(pattern, name), hit, "{} {}", pattern, name);
        }
    }
}

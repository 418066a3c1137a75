//! The whole-file write of `sync`: the new text goes into a temporary file
//! beside the old one, which then takes its place by a rename, so a reader
//! sees the old file or the new one and never half of either.
use crate::paths::{display_path, real_path, reason};
use std::collections::hash_map::RandomState;
use std::ffi::OsString;
use std::fs::{self, File, Metadata, OpenOptions};
use std::io::{self, Write};
#[cfg(unix)]
use std::os::unix::{fs::MetadataExt, fs::OpenOptionsExt, io::AsRawFd};
#[cfg(windows)]
use std::os::windows::{fs::OpenOptionsExt, io::AsRawHandle};
use std::path::{Path, PathBuf};
#[cfg(windows)]
use winapi::um::{fileapi, winnt};

/// Replaces `path` whole by `text`, keeping owner/group/mode; a read-only file is left alone.
/// Err holds the message to print after "error: "; the file is then unchanged.
/// Ok holds a warning (to print after "warning: ") when the file had other
/// hard links: the new file takes this name only, and the other names keep
/// the old text.
pub fn replace_file(path: &Path, text: &[u8]) -> Result<Option<String>, String> {
    let shown = display_path(path);
    // Write beside the file itself, so that a symbolic link to it stays one.
    let target = real_path(path);
    // The new file takes the place of this one, with its owner and mode; a
    // file that its owner made read-only is not replaced, whoever runs this.
    let old = fs::metadata(&target).map_err(|e| {
        let why = reason(&e);
        format!("can't read the owner and permissions of {shown}: {why}; it is unchanged")
    })?;
    if let Some(refusal) = read_only(&old, &shown) {
        return Err(refusal);
    }
    let links = link_count(&target, &old);
    let failed = |what: String, e: &io::Error, why: &str| {
        format!("{what}: {}{why}; {shown} is unchanged", reason(e))
    };
    // From the temporary file's creation to its rename or removal.
    let guard = Guard::new();
    let beside = format!("can't create a temporary file beside {shown}");
    let (file, temp) = create_temporary(&target).map_err(|e| failed(beside, &e, ""))?;
    let temp_shown = display_path(&temp);
    let result = (|| {
        #[cfg(unix)]
        keep_owner_and_mode(&file, &old, &shown, &temp_shown)
            .map_err(|(what, e)| failed(what, &e, ""))?;
        let written = (&file).write_all(text);
        written.map_err(|e| match file_size_limit(&e, &guard, text.len()) {
            Some(why) => failed(format!("can't write the new {shown}"), &e, &why),
            None => failed(format!("can't write {temp_shown}"), &e, ""),
        })?;
        let synced = file.sync_all();
        #[cfg(windows)]
        let synced = synced.and_then(|()| delete_on_close(&file, false));
        synced.map_err(|e| failed(format!("can't write {temp_shown}"), &e, ""))?;
        drop(file);
        let renamed = fs::rename(&temp, &target);
        renamed.map_err(|e| failed(format!("can't replace {shown}"), &e, ""))
    })();
    if result.is_err() {
        let _ = fs::remove_file(&temp);
    }
    drop(guard); // once the temporary file is gone, either way
    result?;
    sync_folder(&target);
    let others = match links {
        0 | 1 => return Ok(None),
        2 => "its other name keeps".to_string(),
        n => format!("its {} other names keep", n - 1),
    };
    Ok(Some(format!(
        "{shown} had {links} hard links: sync replaced this name only, and {others} the old text"
    )))
}

/// Creates `.NAME.varnhold-XXXXXX` beside `target`, with a suffix of its own.
fn create_temporary(target: &Path) -> io::Result<(File, PathBuf)> {
    use std::hash::{BuildHasher, Hasher};
    let mut options = OpenOptions::new();
    options.write(true).create_new(true);
    #[cfg(unix)]
    options.mode(0o600);
    #[cfg(windows)]
    options.access_mode(winnt::GENERIC_WRITE | winnt::DELETE); // DELETE: for the mark
    let mut tries = 0;
    loop {
        let suffix = RandomState::new().build_hasher().finish() & 0xff_ffff;
        let mut name = OsString::from(".");
        name.push(target.file_name().unwrap_or_default());
        name.push(format!(".varnhold-{suffix:06x}"));
        let temp = target.with_file_name(name);
        match options.open(&temp) {
            Err(e) if e.kind() == io::ErrorKind::AlreadyExists && tries < 100 => tries += 1,
            Err(e) => return Err(e),
            Ok(file) => {
                #[cfg(windows)]
                let _ = delete_on_close(&file, true);
                return Ok((file, temp));
            }
        }
    }
}

#[cfg(unix)]
fn read_only(old: &Metadata, shown: &str) -> Option<String> {
    let mode = old.mode() & 0o7777;
    (mode & 0o200 == 0).then(|| {
        format!(
            "{shown} is read-only (mode {mode:04o}): its owner has no write permission, so it is \
             left as it is; `chmod u+w {shown}` lets sync update it"
        )
    })
}

#[cfg(windows)]
fn read_only(old: &Metadata, shown: &str) -> Option<String> {
    old.permissions().readonly().then(|| {
        format!(
            "{shown} is read-only (its read-only attribute is set), so it is left as it is; \
             `attrib -r {shown}` lets sync update it"
        )
    })
}

#[cfg(unix)]
fn link_count(_: &Path, old: &Metadata) -> u64 {
    old.nlink()
}

#[cfg(windows)]
fn link_count(target: &Path, _: &Metadata) -> u64 {
    // SAFETY: the call writes the one struct it is given, with a handle
    // that `file` keeps open.
    File::open(target).map_or(1, |file| unsafe {
        let mut info: fileapi::BY_HANDLE_FILE_INFORMATION = std::mem::zeroed();
        match fileapi::GetFileInformationByHandle(file.as_raw_handle() as _, &mut info) {
            0 => 1,
            _ => u64::from(info.nNumberOfLinks),
        }
    })
}

/// Gives the temporary file the owner, the group and the mode of the old one.
/// (On Windows the new file has the attributes and the access rights that a
/// new file of the folder gets; a read-only file never gets this far.)
#[cfg(unix)]
fn keep_owner_and_mode(
    file: &File,
    old: &Metadata,
    shown: &str,
    temp_shown: &str,
) -> Result<(), (String, io::Error)> {
    use std::os::unix::fs::PermissionsExt;
    let what = || format!("can't read the owner of {temp_shown}");
    let made = file.metadata().map_err(|e| (what(), e))?;
    // The owner first: a change of owner clears the set-user-ID and
    // set-group-ID bits, which the mode then sets again.
    let (uid, gid) = (old.uid(), old.gid());
    // SAFETY: fchown is given a descriptor that `file` keeps open.
    if (made.uid(), made.gid()) != (uid, gid)
        && unsafe { libc::fchown(file.as_raw_fd(), uid, gid) } != 0
    {
        let what = format!(
            "can't give the new {shown} the owner and group of the old one (user {uid}, group {gid})"
        );
        return Err((what, io::Error::last_os_error()));
    }
    let mode = fs::Permissions::from_mode(old.mode() & 0o7777);
    let what = || format!("can't set the permissions of {temp_shown}");
    file.set_permissions(mode).map_err(|e| (what(), e))
}

/// Marks the file to be deleted when its last handle closes, or takes the
/// mark back. Until the rename the temporary file is so marked, so that a
/// process ended by Ctrl+C, or killed, leaves none behind.
#[cfg(windows)]
fn delete_on_close(file: &File, delete: bool) -> io::Result<()> {
    let mut info = fileapi::FILE_DISPOSITION_INFO {
        DeleteFile: delete.into(),
    };
    let size = std::mem::size_of_val(&info) as _;
    let class = winapi::um::minwinbase::FileDispositionInfo;
    let handle = file.as_raw_handle() as _;
    let info: *mut _ = &mut info;
    // SAFETY: the call reads the one struct it is given, of that size, with
    // a handle that `file` keeps open.
    match unsafe { fileapi::SetFileInformationByHandle(handle, class, info as _, size) } {
        0 => Err(io::Error::last_os_error()),
        _ => Ok(()),
    }
}

/// Makes the rename itself durable; a failure here loses nothing written.
/// (Windows opens no folder as a file, and makes the rename durable itself.)
fn sync_folder(target: &Path) {
    let folder = target.parent().filter(|p| !p.as_os_str().is_empty());
    if let Ok(folder) = File::open(folder.unwrap_or_else(|| Path::new("."))) {
        let _ = folder.sync_all();
    }
}

/// For a write past the file-size limit (EFBIG), what to add to the message,
/// once the SIGXFSZ that the write raised is taken back. Windows sets no
/// file-size limit on a process.
fn file_size_limit(e: &io::Error, guard: &Guard, size: usize) -> Option<String> {
    #[cfg(unix)]
    if e.raw_os_error() == Some(libc::EFBIG) {
        guard.drop_file_size_signal();
        // SAFETY: getrlimit writes the one struct it is given.
        let mut limit: libc::rlimit = unsafe { std::mem::zeroed() };
        // rlim_t is u64 on 64-bit Linux and macOS, u32 on 32-bit Linux and
        // i64 on the BSDs: i128 holds each of them and any size.
        let limited = unsafe { libc::getrlimit(libc::RLIMIT_FSIZE, &mut limit) } == 0
            && limit.rlim_cur != libc::RLIM_INFINITY
            && size as i128 > i128::from(limit.rlim_cur);
        let why = format!(" (its {size} bytes pass the file-size limit, `ulimit -f`)");
        return Some(if limited { why } else { String::new() });
    }
    let _ = (e, guard, size);
    None
}

/// The signals that end a process from outside, and SIGXFSZ.
#[cfg(unix)]
#[rustfmt::skip]
const HELD: [libc::c_int; 9] = [
    libc::SIGHUP, libc::SIGINT, libc::SIGQUIT, libc::SIGTERM, libc::SIGALRM,
    libc::SIGUSR1, libc::SIGUSR2, libc::SIGXCPU, libc::SIGXFSZ,
];

#[cfg(unix)]
fn signal_set(signals: &[libc::c_int]) -> libc::sigset_t {
    // SAFETY: the calls write only the set owned here.
    unsafe {
        let mut set: libc::sigset_t = std::mem::zeroed();
        libc::sigemptyset(&mut set);
        for &sig in signals {
            libc::sigaddset(&mut set, sig);
        }
        set
    }
}

/// Holds back, while it lives, the signals that end a process from outside,
/// so that the temporary file is renamed or removed before one of them takes
/// effect (when the guard ends). No handler is needed, so no state is shared
/// with one. SIGXFSZ, raised by a write past the file-size limit, is held as
/// well: that write then fails with EFBIG, which is reported instead. The
/// mask is the calling thread's: other threads of the program must hold
/// these signals too. Windows holds no signal back: the mark for deletion
/// of `delete_on_close` does its part.
struct Guard {
    #[cfg(unix)]
    old: libc::sigset_t,
}

impl Guard {
    fn new() -> Guard {
        #[cfg(unix)]
        // SAFETY: the call reads and writes only the sets owned here.
        unsafe {
            let mut old: libc::sigset_t = std::mem::zeroed();
            libc::pthread_sigmask(libc::SIG_BLOCK, &signal_set(&HELD), &mut old);
            Guard { old }
        }
        #[cfg(windows)]
        Guard {}
    }

    /// Takes back the pending SIGXFSZ of a write that failed with EFBIG,
    /// which would otherwise end the process when the guard ends.
    #[cfg(unix)]
    fn drop_file_size_signal(&self) {
        // SAFETY: the calls read and write only the sets owned here; the
        // signal is pending and held, so sigwait returns at once.
        unsafe {
            let mut pending: libc::sigset_t = std::mem::zeroed();
            if libc::sigismember(&self.old, libc::SIGXFSZ) == 0
                && libc::sigpending(&mut pending) == 0
                && libc::sigismember(&pending, libc::SIGXFSZ) == 1
            {
                let mut sig = 0;
                libc::sigwait(&signal_set(&[libc::SIGXFSZ]), &mut sig);
            }
        }
    }
}

#[cfg(unix)]
impl Drop for Guard {
    fn drop(&mut self) {
        // SAFETY: restores the mask that `new` saved, on the same thread.
        unsafe { libc::pthread_sigmask(libc::SIG_SETMASK, &self.old, std::ptr::null_mut()) };
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    /// A folder of its own for a test, removed afterwards.
    struct Scratch(PathBuf);

    impl Scratch {
        fn new(name: &str) -> Scratch {
            let dir = std::env::temp_dir().join(format!("varnhold-{}-{name}", std::process::id()));
            let _ = fs::remove_dir_all(&dir);
            fs::create_dir(&dir).unwrap();
            Scratch(dir)
        }

        /// A file of the folder with this text.
        fn file(&self, name: &str, text: &str) -> PathBuf {
            let path = self.0.join(name);
            fs::write(&path, text).unwrap();
            path
        }

        /// The temporary files left in the folder.
        fn temporaries(&self) -> Vec<String> {
            let names = fs::read_dir(&self.0).unwrap();
            let names = names.map(|e| e.unwrap().file_name().to_string_lossy().into_owned());
            names.filter(|n| n.contains(".varnhold-")).collect()
        }
    }

    impl Drop for Scratch {
        fn drop(&mut self) {
            let _ = fs::remove_dir_all(&self.0);
        }
    }

    fn shown(path: &Path) -> String {
        path.display().to_string()
    }

    #[test]
    fn replaces_the_whole_file() {
        let scratch = Scratch::new("whole");
        let path = scratch.file("README.md", "old text\nand more\n");
        for text in ["new\r\n", "", "a longer text than before\n\n"] {
            assert_eq!(replace_file(&path, text.as_bytes()), Ok(None));
            assert_eq!(fs::read_to_string(&path).unwrap(), text);
            assert_eq!(scratch.temporaries(), Vec::<String>::new());
        }
        // A temporary file of an earlier run, or of another one, is left.
        let left = scratch.file(".README.md.varnhold-AAAAAA", "");
        assert_eq!(replace_file(&path, b"again"), Ok(None));
        assert_eq!(scratch.temporaries(), [".README.md.varnhold-AAAAAA"]);
        fs::remove_file(left).unwrap();
    }

    #[test]
    fn a_missing_file_is_an_error() {
        let scratch = Scratch::new("missing");
        let path = scratch.0.join("README.md");
        let why = reason(&fs::metadata(&path).unwrap_err());
        if cfg!(unix) {
            assert_eq!(why, "No such file or directory");
        }
        let message = format!(
            "can't read the owner and permissions of {}: {why}; it is unchanged",
            shown(&path)
        );
        assert_eq!(replace_file(&path, b"text"), Err(message));
        assert!(!path.exists());
        assert_eq!(scratch.temporaries(), Vec::<String>::new());
    }

    #[test]
    fn other_hard_links_keep_the_old_text_and_are_named() {
        let scratch = Scratch::new("links");
        let path = scratch.file("README.md", "old\n");
        let shown = shown(&path);
        let cases = [
            (1, format!("{shown} had 2 hard links: sync replaced this name only, and its other name keeps the old text")),
            (2, format!("{shown} had 3 hard links: sync replaced this name only, and its 2 other names keep the old text")),
        ];
        for (others, warning) in cases {
            fs::write(&path, "old\n").unwrap();
            let names: Vec<PathBuf> = (0..others)
                .map(|i| scratch.0.join(format!("copy{i}")))
                .collect();
            for name in &names {
                fs::hard_link(&path, name).unwrap();
            }
            assert_eq!(replace_file(&path, b"new\n"), Ok(Some(warning)));
            assert_eq!(fs::read_to_string(&path).unwrap(), "new\n");
            for name in &names {
                assert_eq!(fs::read_to_string(name).unwrap(), "old\n");
                fs::remove_file(name).unwrap();
            }
            // Now the only name, it is replaced without a word.
            assert_eq!(replace_file(&path, b"newer\n"), Ok(None));
            assert_eq!(scratch.temporaries(), Vec::<String>::new());
        }
    }

    #[cfg(unix)]
    mod unix {
        use super::*;
        use std::os::unix::fs::{MetadataExt, PermissionsExt};
        use std::os::unix::process::CommandExt;
        use std::process::{Command, Output};

        fn chmod(path: &Path, mode: u32) {
            fs::set_permissions(path, fs::Permissions::from_mode(mode)).unwrap();
        }

        fn chown(path: &Path, uid: u32, gid: u32) {
            use std::os::unix::ffi::OsStrExt;
            let c_path = std::ffi::CString::new(path.as_os_str().as_bytes()).unwrap();
            // SAFETY: chown reads the NUL-terminated path it is given.
            assert_eq!(unsafe { libc::chown(c_path.as_ptr(), uid, gid) }, 0);
        }

        /// Runs `child_job` in a new process of this test program, with the
        /// job in the environment and, when given, as another user.
        fn in_child(job: &[(&str, String)], user: Option<u32>) -> Output {
            let exe = std::env::current_exe().unwrap();
            // The build may stand in a folder that only its owner may enter:
            // another user runs a copy in a folder of its own.
            let copy = user.map(|_| Scratch::new("program"));
            let program = match &copy {
                Some(scratch) => {
                    chmod(&scratch.0, 0o755);
                    let program = scratch.0.join(exe.file_name().unwrap());
                    fs::copy(&exe, &program).unwrap();
                    chmod(&program, 0o755);
                    program
                }
                None => exe,
            };
            let mut command = Command::new(program);
            command.args(["--exact", "replace::tests::unix::child_job", "--ignored"]);
            command.args(["--nocapture", "--test-threads=1"]);
            command.envs(job.iter().map(|(k, v)| (k, v)));
            if let Some(id) = user {
                command.uid(id).gid(id);
            }
            command.output().unwrap()
        }

        /// The line that `child_job` printed after `tag`.
        fn printed(output: &Output, tag: &str) -> Option<String> {
            let out = String::from_utf8_lossy(&output.stdout);
            // libtest writes the test's name on the same line.
            out.lines()
                .find_map(|l| l.find(tag).map(|at| l[at + tag.len()..].to_string()))
        }

        /// The other process of the tests below; it does what its
        /// environment says and prints what came of it.
        #[test]
        #[ignore = "run in a child process by the tests that need one"]
        fn child_job() {
            let job = std::env::var("VARNHOLD_CHILD_JOB").expect("run by another test");
            let var = |name: &str| std::env::var(name).unwrap();
            // SAFETY: each call is given only plain values and the structs
            // owned here.
            unsafe {
                if job == "replace" {
                    if let Ok(limit) = std::env::var("VARNHOLD_CHILD_FSIZE") {
                        let limit = limit.parse().unwrap();
                        let rlimit = libc::rlimit {
                            rlim_cur: limit,
                            rlim_max: libc::RLIM_INFINITY,
                        };
                        assert_eq!(libc::setrlimit(libc::RLIMIT_FSIZE, &rlimit), 0);
                    }
                    if std::env::var("VARNHOLD_CHILD_IGNORE_XFSZ").is_ok() {
                        libc::signal(libc::SIGXFSZ, libc::SIG_IGN);
                    }
                    let size: usize = var("VARNHOLD_CHILD_SIZE").parse().unwrap();
                    let result =
                        replace_file(Path::new(&var("VARNHOLD_CHILD_PATH")), &vec![b'x'; size]);
                    println!("result: {result:?}");
                } else {
                    let sig: libc::c_int = job.parse().unwrap();
                    // A job started in the background comes with SIGINT and
                    // SIGQUIT ignored, and an ignored signal is never pending:
                    // the test needs the signal as it comes by default.
                    libc::signal(sig, libc::SIG_DFL);
                    let guard = Guard::new();
                    libc::raise(sig);
                    let mut pending: libc::sigset_t = std::mem::zeroed();
                    libc::sigpending(&mut pending);
                    println!("held: {}", libc::sigismember(&pending, sig));
                    drop(guard);
                    println!("not ended by the signal");
                }
            }
        }

        #[test]
        fn owner_group_and_mode_are_kept() {
            let scratch = Scratch::new("owner");
            let path = scratch.file("README.md", "old\n");
            let me = fs::metadata(&path).unwrap();
            // (owner, group, mode); 65534 is nobody and nogroup.
            let mut cases = vec![(me.uid(), me.gid(), 0o640), (me.uid(), me.gid(), 0o2755)];
            if me.uid() == 0 {
                cases.extend([
                    (65534, 65534, 0o640),
                    (0, 65534, 0o664),
                    (65534, 0, 0o600),
                    (65534, 65534, 0o2755),
                ]);
            } else {
                eprintln!("skipped: giving a file to another user needs root");
            }
            for (uid, gid, mode) in cases {
                fs::write(&path, "old\n").unwrap();
                chown(&path, uid, gid);
                chmod(&path, mode);
                assert_eq!(replace_file(&path, b"new\n"), Ok(None));
                let st = fs::metadata(&path).unwrap();
                assert_eq!((st.uid(), st.gid(), st.mode() & 0o7777), (uid, gid, mode));
                assert_eq!(fs::read_to_string(&path).unwrap(), "new\n");
                assert_eq!(scratch.temporaries(), Vec::<String>::new());
            }
        }

        #[test]
        fn a_read_only_file_is_left_alone() {
            // The owner's write permission decides, also for root, who could
            // write it anyway.
            let scratch = Scratch::new("read-only");
            let path = scratch.file("README.md", "old\n");
            let shown = shown(&path);
            for mode in [0o444, 0o400, 0o464, 0o466, 0o555] {
                chmod(&path, mode);
                let before = fs::metadata(&path).unwrap();
                assert_eq!(
                    replace_file(&path, b"new\n"),
                    Err(format!(
                        "{shown} is read-only (mode {mode:04o}): its owner has no write permission, \
                         so it is left as it is; `chmod u+w {shown}` lets sync update it"
                    ))
                );
                let after = fs::metadata(&path).unwrap();
                assert_eq!(fs::read_to_string(&path).unwrap(), "old\n");
                assert_eq!(
                    (after.ino(), after.mode(), after.mtime_nsec(), after.mtime()),
                    (
                        before.ino(),
                        before.mode(),
                        before.mtime_nsec(),
                        before.mtime()
                    )
                );
                assert_eq!(scratch.temporaries(), Vec::<String>::new());
            }
        }

        #[test]
        fn a_symbolic_link_stays_a_link() {
            let scratch = Scratch::new("symlink");
            fs::create_dir(scratch.0.join("docs")).unwrap();
            let real = scratch.file("docs/README.md", "old\n");
            let link = scratch.0.join("README.md");
            std::os::unix::fs::symlink("docs/README.md", &link).unwrap();
            assert_eq!(replace_file(&link, b"new\n"), Ok(None));
            assert!(fs::symlink_metadata(&link)
                .unwrap()
                .file_type()
                .is_symlink());
            assert_eq!(fs::read_to_string(&real).unwrap(), "new\n");
            assert_eq!(scratch.temporaries(), Vec::<String>::new());
        }

        #[test]
        fn a_file_size_limit_stops_the_write_cleanly() {
            let scratch = Scratch::new("fsize");
            let path = scratch.file("README.md", "old\n");
            let shown = shown(&path);
            // With SIGXFSZ as it comes, which would end the process, and ignored.
            for ignore in [false, true] {
                let mut job = vec![
                    ("VARNHOLD_CHILD_JOB", "replace".to_string()),
                    ("VARNHOLD_CHILD_PATH", shown.clone()),
                    ("VARNHOLD_CHILD_SIZE", "20000".to_string()),
                    ("VARNHOLD_CHILD_FSIZE", "16384".to_string()),
                ];
                if ignore {
                    job.push(("VARNHOLD_CHILD_IGNORE_XFSZ", "1".to_string()));
                }
                let output = in_child(&job, None);
                assert!(output.status.success(), "{output:?}");
                let message = format!(
                    "can't write the new {shown}: File too large (its 20000 bytes pass the \
                     file-size limit, `ulimit -f`); {shown} is unchanged"
                );
                assert_eq!(
                    printed(&output, "result: "),
                    Some(format!("{:?}", Err::<(), _>(message)))
                );
                assert_eq!(fs::read_to_string(&path).unwrap(), "old\n");
                assert_eq!(scratch.temporaries(), Vec::<String>::new());
            }
            // Within the limit the file is written.
            let job = [
                ("VARNHOLD_CHILD_JOB", "replace".to_string()),
                ("VARNHOLD_CHILD_PATH", shown),
                ("VARNHOLD_CHILD_SIZE", "16384".to_string()),
                ("VARNHOLD_CHILD_FSIZE", "16384".to_string()),
            ];
            let output = in_child(&job, None);
            assert_eq!(
                printed(&output, "result: ").as_deref(),
                Some("Ok(None)"),
                "{output:?}"
            );
            assert_eq!(fs::read(&path).unwrap(), vec![b'x'; 16384]);
        }

        #[test]
        fn signals_wait_until_the_guard_ends() {
            use std::os::unix::process::ExitStatusExt;
            for sig in HELD {
                let output = in_child(&[("VARNHOLD_CHILD_JOB", sig.to_string())], None);
                assert_eq!(
                    printed(&output, "held: ").as_deref(),
                    Some("1"),
                    "{sig}: {output:?}"
                );
                assert_eq!(printed(&output, "not ended"), None, "{sig}: {output:?}");
                assert_eq!(output.status.signal(), Some(sig), "{sig}: {output:?}");
            }
        }

        #[test]
        fn a_user_who_cannot_keep_the_owner_leaves_the_file_alone() {
            // SAFETY: geteuid only answers a number.
            if unsafe { libc::geteuid() } != 0 {
                eprintln!("skipped: running a replace as another user needs root");
                return;
            }
            let scratch = Scratch::new("nobody");
            let path = scratch.file("README.md", "old\n");
            let shown = shown(&path);
            let cases = [
                // A user who may write the folder but not give the file back
                // to its owner.
                (
                    0o777,
                    0o666,
                    format!(
                        "can't give the new {shown} the owner and group of the old one (user 0, \
                     group 0): Operation not permitted; {shown} is unchanged"
                    ),
                ),
                // One who may write the file but not the folder.
                (
                    0o755,
                    0o666,
                    format!(
                    "can't create a temporary file beside {shown}: Permission denied; {shown} is \
                     unchanged"
                ),
                ),
            ];
            for (folder_mode, mode, message) in cases {
                chmod(&scratch.0, folder_mode);
                chmod(&path, mode);
                let job = [
                    ("VARNHOLD_CHILD_JOB", "replace".to_string()),
                    ("VARNHOLD_CHILD_PATH", shown.clone()),
                    ("VARNHOLD_CHILD_SIZE", "4".to_string()),
                ];
                let output = in_child(&job, Some(65534));
                assert_eq!(
                    printed(&output, "result: "),
                    Some(format!("{:?}", Err::<(), _>(message))),
                    "{output:?}"
                );
                let st = fs::metadata(&path).unwrap();
                assert_eq!((st.uid(), st.gid()), (0, 0));
                assert_eq!(fs::read_to_string(&path).unwrap(), "old\n");
                assert_eq!(scratch.temporaries(), Vec::<String>::new());
            }
        }
    }

    #[cfg(windows)]
    mod windows {
        use super::*;

        #[test]
        fn a_read_only_file_is_left_alone() {
            let scratch = Scratch::new("read-only");
            let path = scratch.file("README.md", "old\n");
            let shown = shown(&path);
            let mut permissions = fs::metadata(&path).unwrap().permissions();
            permissions.set_readonly(true);
            fs::set_permissions(&path, permissions.clone()).unwrap();
            assert_eq!(
                replace_file(&path, b"new\n"),
                Err(format!(
                    "{shown} is read-only (its read-only attribute is set), so it is left as it \
                     is; `attrib -r {shown}` lets sync update it"
                ))
            );
            assert_eq!(fs::read_to_string(&path).unwrap(), "old\n");
            assert_eq!(scratch.temporaries(), Vec::<String>::new());
            permissions.set_readonly(false);
            fs::set_permissions(&path, permissions).unwrap();
            assert_eq!(replace_file(&path, b"new\n"), Ok(None));
            assert!(!fs::metadata(&path).unwrap().permissions().readonly());
        }

        #[test]
        fn a_temporary_file_goes_with_its_handle_until_its_mark_is_taken_back() {
            let scratch = Scratch::new("delete-on-close");
            let target = scratch.file("README.md", "old\n");
            // A process that ends while it writes closes the handle so.
            let (file, _) = create_temporary(&target).unwrap();
            (&file).write_all(b"new\n").unwrap();
            drop(file);
            assert_eq!(scratch.temporaries(), Vec::<String>::new());
            // One whose mark is taken back stays for the rename.
            let (file, temp) = create_temporary(&target).unwrap();
            (&file).write_all(b"new\n").unwrap();
            delete_on_close(&file, false).unwrap();
            drop(file);
            assert_eq!(fs::read_to_string(&temp).unwrap(), "new\n");
            fs::remove_file(temp).unwrap();
        }
    }
}

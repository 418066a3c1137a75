//! The terminal: colour on or off, and the lines written to standard output
//! and standard error.
use crate::RunState;
use std::env;
use std::io::{self, Write};

pub(crate) const RED: &str = "\x1b[1;31m";
pub(crate) const YELLOW: &str = "\x1b[1;33m";
pub(crate) const RESET: &str = "\x1b[0m";

/// What a standard stream is, for its colours.
#[derive(Clone, Copy, Debug, PartialEq)]
enum Stream {
    /// A terminal that reads escape codes: on Windows, a console that is
    /// in VT mode (switched to it here when it was not).
    Terminal,
    /// A Windows console that cannot be switched to VT mode (older than
    /// Windows 10), which would show the codes as text.
    #[cfg_attr(not(windows), allow(dead_code))]
    OldConsole,
    /// A pipe, a file or nothing.
    Other,
}

#[cfg(unix)]
fn stream(stderr: bool) -> Stream {
    // SAFETY: isatty only looks at the descriptor.
    match unsafe { libc::isatty(if stderr { 2 } else { 1 }) } {
        1 => Stream::Terminal,
        _ => Stream::Other,
    }
}

/// A console reads escape codes once it is in VT mode, which this asks
/// for; the console keeps the mode after the command ends, as other tools
/// leave it.
#[cfg(windows)]
fn stream(stderr: bool) -> Stream {
    use std::os::windows::io::AsRawHandle;
    use winapi::um::consoleapi::{GetConsoleMode, SetConsoleMode};
    use winapi::um::wincon::ENABLE_VIRTUAL_TERMINAL_PROCESSING as VT;
    let handle = match stderr {
        true => io::stderr().as_raw_handle(),
        false => io::stdout().as_raw_handle(),
    };
    let mut mode = 0;
    // SAFETY: the calls are given the process's own standard handle (null
    // when it has none, which they refuse) and write only `mode`.
    unsafe {
        if GetConsoleMode(handle as _, &mut mode) == 0 {
            Stream::Other
        } else if mode & VT != 0 || SetConsoleMode(handle as _, mode | VT) != 0 {
            Stream::Terminal
        } else {
            Stream::OldConsole
        }
    }
}

#[cfg(not(any(unix, windows)))]
fn stream(_stderr: bool) -> Stream {
    Stream::Other
}

/// Whether a stream gets colours: `choice` is --color's (None for auto),
/// `allowed` whether NO_COLOR and TERM let auto colour; `stream` is asked
/// only when colours are wanted, so that a console is switched to VT mode
/// only then. `always` colours a pipe or a file too, but not a console
/// that would show the codes as text.
fn colours(choice: Option<bool>, allowed: bool, stream: impl FnOnce() -> Stream) -> bool {
    match choice {
        Some(false) => false,
        None if !allowed => false,
        _ => match stream() {
            Stream::Terminal => true,
            Stream::OldConsole => false,
            Stream::Other => choice == Some(true),
        },
    }
}

/// The colour setting: --color, else CARGO_TERM_COLOR, else auto (None).
pub(crate) fn color_choice(flag: Option<&str>) -> Result<Option<bool>, String> {
    let env = env::var("CARGO_TERM_COLOR").ok().filter(|v| !v.is_empty());
    let (value, origin) = match (flag, env) {
        (Some(flag), _) => (flag.to_string(), "--color"),
        (None, Some(env)) => (env, "CARGO_TERM_COLOR"),
        (None, None) => return Ok(None),
    };
    match value.as_str() {
        "auto" => Ok(None),
        "always" | "never" => Ok(Some(value == "always")),
        _ => Err(format!("{origin} is auto, always or never, not `{value}`")),
    }
}

impl RunState {
    /// Whether standard error (or output) gets colours.
    pub(crate) fn colored(&self, stderr: bool) -> bool {
        let dumb = env::var_os("TERM").map_or(false, |t| t == "dumb");
        let allowed = env::var_os("NO_COLOR").is_none() && !dumb;
        colours(self.color, allowed, || stream(stderr))
    }

    /// The escape code if the stream gets colours, else "".
    pub(crate) fn paint(&self, stderr: bool, code: &'static str) -> &'static str {
        if self.colored(stderr) {
            code
        } else {
            ""
        }
    }

    pub(crate) fn print(&mut self, text: impl AsRef<[u8]>) {
        if let Err(e) = self.out.write_all(text.as_ref()) {
            self.out_error.get_or_insert(e);
        }
    }

    /// A line on standard error, after what standard output holds so far.
    pub(crate) fn say(&mut self, level: &str, color: &'static str, message: &str) {
        let _ = self.out.flush(); // a failure shows again at the end
        let (c, r) = (self.paint(true, color), self.paint(true, RESET));
        let _ = io::stderr().write_all(format!("{c}{level}{r}: {message}\n").as_bytes());
    }

    pub(crate) fn error(&mut self, message: &str) {
        self.say("error", RED, message);
    }

    pub(crate) fn warn(&mut self, message: &str) {
        self.say("warning", YELLOW, message);
    }

    pub(crate) fn usage_error(&mut self, message: &str) -> i32 {
        self.error(message);
        let _ = writeln!(io::stderr(), "For the usage, run `{} --help`.", self.prog);
        2
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn colours_by_the_choice_and_the_stream() {
        use Stream::*;
        // (choice, NO_COLOR and TERM allow, the stream, colours); None for
        // the stream: it must not be asked (nor a console switched).
        let cases = [
            (None, true, Some(Terminal), true),
            (None, true, Some(OldConsole), false),
            (None, true, Some(Other), false),
            (None, false, None, false),
            (Some(true), true, Some(Terminal), true),
            (Some(true), false, Some(Terminal), true),
            (Some(true), false, Some(Other), true),
            (Some(true), true, Some(OldConsole), false),
            (Some(false), true, None, false),
        ];
        for (choice, allowed, kind, expected) in cases {
            let asked = std::cell::Cell::new(false);
            let probe = || {
                asked.set(true);
                kind.expect("the stream is not asked")
            };
            assert_eq!(
                colours(choice, allowed, probe),
                expected,
                "{choice:?} {allowed} {kind:?}"
            );
            assert_eq!(asked.get(), kind.is_some(), "{choice:?} {allowed}");
        }
    }
}

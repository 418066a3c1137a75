//! The terminal: colour on or off, and the lines written to standard output
//! and standard error.
use crate::Ctx;
use std::env;
use std::io::{self, Write};

pub(crate) const RED: &str = "\x1b[1;31m";
pub(crate) const YELLOW: &str = "\x1b[1;33m";
pub(crate) const RESET: &str = "\x1b[0m";

#[cfg(unix)]
fn is_terminal(stderr: bool) -> bool {
    // SAFETY: isatty only looks at the descriptor.
    unsafe { libc::isatty(if stderr { 2 } else { 1 }) == 1 }
}

/// Colours in `auto` need a terminal that reads them, which a Windows
/// console does only once asked to: there, only --color always colours.
#[cfg(not(unix))]
fn is_terminal(_stderr: bool) -> bool {
    false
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

impl Ctx {
    /// Whether standard error (or output) gets colours.
    pub(crate) fn colored(&self, stderr: bool) -> bool {
        let auto = || {
            let dumb = env::var_os("TERM").map_or(false, |t| t == "dumb");
            is_terminal(stderr) && env::var_os("NO_COLOR").is_none() && !dumb
        };
        self.color.unwrap_or_else(auto)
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

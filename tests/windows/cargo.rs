//! Stands in for cargo under Wine, which has none. It answers
//! `cargo metadata` with the reply recorded in `metadata.json` beside this
//! program, and appends each call's arguments, one call a line, to
//! `args.txt` there.

use std::io::Write;
use std::{env, fs, process};

fn fail(message: String) -> ! {
    eprintln!("error: {}", message);
    process::exit(101);
}

fn main() {
    let dir = match env::current_exe() {
        Ok(exe) => exe.parent().map(|d| d.to_path_buf()).unwrap_or_default(),
        Err(e) => fail(format!("can't find this program's folder: {}", e)),
    };
    let args: Vec<String> = env::args().skip(1).collect();
    let logged = fs::OpenOptions::new()
        .create(true)
        .append(true)
        .open(dir.join("args.txt"))
        .and_then(|mut log| writeln!(log, "{}", args.join(" ")));
    if let Err(e) = logged {
        fail(format!("can't write args.txt: {}", e));
    }
    if args.first().map(String::as_str) != Some("metadata") {
        fail(format!(
            "this stand-in answers `cargo metadata` only, not `cargo {}`",
            args.join(" ")
        ));
    }
    match fs::read(dir.join("metadata.json")) {
        Ok(reply) => {
            if let Err(e) = std::io::stdout().write_all(&reply) {
                fail(format!("can't write the reply: {}", e));
            }
        }
        Err(e) => fail(format!("can't read metadata.json: {}", e)),
    }
}

// Compiles the C++ core and the C ABI into the static library that the
// proc macro links.
//
// Every crate that uses the macro runs this on every clean build, so it is
// kept cheap (bench/README.md has the figures):
// - the sources include the C headers only and use nothing of the C++
//   runtime library (no exceptions, no operator new, no type information),
//   so nothing of it is linked: rustc loads the macro without
//   `libstdc++.so`, and the object stays small;
// - the six sources are compiled as three translation units that include
//   them, all at once, so that they share the wall time;
// - `-Og` instead of the `-O0` that proc macros get by default: a little
//   more compile time, and a scanner several times faster;
// - the check whether the compiler takes `-std=c++17` runs once, while the
//   units already compile with it; a compiler that does not take it gets
//   them again without;
// - this file stays small and plain (few generic calls): it is compiled on
//   the same path.
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Stdio};

/// The translation units: a name and the sources that it includes, of
/// about the same compile time. The scanner, the longest, stands alone.
const UNITS: [(&str, &[&str]); 3] = [
    ("varnhold_scan", &["core/scan.cpp"]),
    ("varnhold_driver", &["core/driver.cpp", "core/args.cpp"]),
    (
        "varnhold_text",
        &["core/text.cpp", "host/literal.cpp", "host/bridge.cpp"],
    ),
];
const HEADERS: [&str; 3] = ["core/plain.h", "host/literal.h", "host/bridge.h"];

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("run by cargo"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("run by cargo"));
    for (name, sources) in UNITS.iter() {
        let mut text = String::from("// One translation unit, written by host/build.rs.\n");
        for source in sources.iter() {
            let path = root.join(source);
            println!("cargo:rerun-if-changed={}", path.display());
            // Forward slashes serve every compiler, on Windows too.
            let path = path.display().to_string().replace('\\', "/");
            text.push_str(&format!("#include \"{}\"\n", path));
        }
        fs::write(out.join(format!("{}.cpp", name)), text).expect("writing a translation unit");
    }
    for header in HEADERS.iter() {
        println!("cargo:rerun-if-changed={}", root.join(header).display());
    }
    println!(
        "cargo:rerun-if-changed={}",
        root.join("host/build.rs").display()
    );

    let msvc = cc::Build::new().cpp(true).get_compiler().is_like_msvc();
    let mut guess = configured(&root, msvc);
    if msvc {
        guess.flag("/std:c++17");
    } else {
        guess.flag("-std=c++17");
    }
    let mut compiler = guess.get_compiler();
    // Both units at once, unless cargo gives this build script one job only.
    let parallel = env::var("NUM_JOBS").ok().as_deref() != Some("1");
    let mut running = start(&compiler, &out, msvc, parallel);
    if !msvc {
        // The check runs while the units compile.
        let mut checked = configured(&root, msvc);
        checked.flag_if_supported("-std=c++17");
        let checked = checked.get_compiler();
        if !has_arg(&checked, "-std=c++17") {
            for child in running.iter_mut() {
                let _ = child.kill();
                let _ = child.wait();
            }
            compiler = checked;
            running = start(&compiler, &out, msvc, parallel);
        }
    }
    for (i, child) in running.into_iter().enumerate() {
        finish(child, &out, UNITS[i].0);
    }

    let mut archive = cc::Build::new();
    // The core needs the C library only.
    archive.cpp(true).cpp_link_stdlib(None);
    for (name, _) in UNITS.iter() {
        archive.object(out.join(object_name(name, msvc)));
    }
    archive.compile("varnhold_core");
}

/// The configuration that both compiler set-ups share.
fn configured(root: &Path, msvc: bool) -> cc::Build {
    let mut build = cc::Build::new();
    build
        .cpp(true)
        .include(root.join("core"))
        .include(root.join("host"));
    if !msvc {
        build
            .flag("-fvisibility=hidden")
            .flag("-fno-exceptions")
            .flag("-fno-rtti");
        // Proc macros are built at opt-level 0 unless the profile says
        // otherwise; only that default is replaced. CXXFLAGS come after this
        // and still win.
        let level = env::var("OPT_LEVEL").unwrap_or_default();
        if level.is_empty() || level == "0" {
            build.opt_level_str("g");
        }
    }
    build
}

fn object_name(unit: &str, msvc: bool) -> String {
    format!("{}.{}", unit, if msvc { "obj" } else { "o" })
}

fn has_arg(compiler: &cc::Tool, flag: &str) -> bool {
    for arg in compiler.args().iter() {
        if arg.to_str() == Some(flag) {
            return true;
        }
    }
    false
}

/// Starts the compile of each unit; with `parallel` unset each one is
/// finished before the next starts.
fn start(compiler: &cc::Tool, out: &Path, msvc: bool, parallel: bool) -> Vec<Child> {
    let mut running = Vec::new();
    for (name, _) in UNITS.iter() {
        let object = out.join(object_name(name, msvc));
        let mut command = compiler.to_command();
        if msvc {
            command.arg(format!("-Fo{}", object.display()));
        } else {
            command.arg("-o").arg(&object);
        }
        command.arg("-c").arg(out.join(format!("{}.cpp", name)));
        let log = fs::File::create(out.join(format!("{}.log", name))).expect("creating a log");
        command.stdout(Stdio::null()).stderr(log);
        println!("running: {:?}", command);
        let child = command.spawn().expect("running the C++ compiler");
        if parallel {
            running.push(child);
        } else {
            finish(child, out, name);
        }
    }
    running
}

/// Waits for a compile; its diagnostics become warnings, or the panic's
/// message when it failed.
fn finish(mut child: Child, out: &Path, unit: &str) {
    let status = child.wait().expect("waiting for the C++ compiler");
    let log = fs::read_to_string(out.join(format!("{}.log", unit))).unwrap_or_default();
    if !status.success() {
        panic!("the C++ compiler failed on {} ({}):\n{}", unit, status, log);
    }
    for line in log.lines() {
        println!("cargo:warning={}", line);
    }
}

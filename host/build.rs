// Compiles the C++ core and the C ABI into the objects that the proc macro
// links.
//
// Every crate that uses the macro runs this on every clean build, so it is
// kept cheap (bench/README.md has the figures):
// - the sources include the C headers only and use nothing of the C++
//   runtime library (no exceptions, no operator new, no type information),
//   so nothing of it is linked: rustc loads the macro without
//   `libstdc++.so`, and the object stays small;
// - the seven sources are compiled as four translation units that include
//   them, all at once, so that they share the wall time;
// - `-Og` instead of the `-O0` that proc macros get by default: a little
//   more compile time, and a scanner several times faster;
// - the objects are linked as they are, without an archive (`ar` twice was
//   a quarter of this script's run);
// - this file stays small and plain (few generic calls): it is compiled on
//   the same path.
use std::env;
use std::fs;
use std::path::PathBuf;
use std::process::{Child, Stdio};

/// The translation units, of about the same compile time: a name and the
/// sources that it includes.
const UNITS: [(&str, &str); 4] = [
    ("varnhold_scan", "core/scan.cpp"),
    ("varnhold_render", "core/render.cpp core/text.cpp"),
    ("varnhold_driver", "core/driver.cpp core/args.cpp"),
    ("varnhold_host", "host/literal.cpp host/bridge.cpp"),
];

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("run by cargo"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("run by cargo"));
    // Cargo looks at every file below these directories.
    println!("cargo:rerun-if-changed=core");
    println!("cargo:rerun-if-changed=host");

    let mut build = cc::Build::new();
    build
        .cpp(true)
        .include(root.join("core"))
        .include(root.join("host"));
    let msvc = build.get_compiler().is_like_msvc();
    if msvc {
        build.flag("/std:c++17");
    } else {
        build.flag("-std=c++17");
        build.flag("-fvisibility=hidden");
        build.flag("-fno-exceptions");
        build.flag("-fno-rtti");
        // Proc macros are built at opt-level 0 unless the profile says
        // otherwise; only that default is replaced. CXXFLAGS come after this
        // and still win.
        let level = env::var("OPT_LEVEL").unwrap_or_default();
        if level.is_empty() || level == "0" {
            build.opt_level_str("g");
        }
    }
    let compiler = build.get_compiler();

    // All units at once, unless cargo gives this build script one job only.
    let parallel = env::var("NUM_JOBS").ok().as_deref() != Some("1");
    let mut running: Vec<Child> = Vec::new();
    for unit in UNITS.iter() {
        let mut text = String::from("// One translation unit, written by host/build.rs.\n");
        for source in unit.1.split(' ') {
            // Forward slashes serve every compiler, on Windows too.
            let path = root.join(source).display().to_string();
            text.push_str("#include \"");
            text.push_str(&path.replace('\\', "/"));
            text.push_str("\"\n");
        }
        let source = out.join(String::from(unit.0) + ".cpp");
        fs::write(&source, text).expect("writing a translation unit");
        let object = out.join(String::from(unit.0) + if msvc { ".obj" } else { ".o" });
        let mut command = compiler.to_command();
        if msvc {
            command.arg(String::from("-Fo") + &object.display().to_string());
        } else {
            command.arg("-o").arg(&object);
        }
        command.arg("-c").arg(&source).stdout(Stdio::null());
        println!("running: {:?}", command);
        let child = command.spawn().expect("running the C++ compiler");
        running.push(child);
        if !parallel {
            finish(&mut running);
        }
        // The objects go to the linker as they are: no archive to write,
        // and the proc macro is the only thing linked from them. The core
        // needs the C library only, which every Rust program links.
        println!("cargo:rustc-link-arg={}", object.display());
    }
    finish(&mut running);
}

/// Waits for the compiles; their diagnostics are on this script's standard
/// error, which cargo shows when the build fails.
fn finish(running: &mut Vec<Child>) {
    for mut child in running.drain(..) {
        let status = child.wait().expect("waiting for the C++ compiler");
        if !status.success() {
            panic!("the C++ compiler failed ({})", status);
        }
    }
}

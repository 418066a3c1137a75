// Compiles the C++ core and the C ABI into the static library that the proc
// macro links. Every crate that uses the macro runs this on its clean build,
// so it stays small and quick to compile: the C++ compiler is run directly
// on two translation units at once (the sources include the C headers only,
// so no C++ runtime is linked), and `cc` only where the compiler must be
// found through the Visual Studio installation.
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
#[cfg(not(target_env = "msvc"))]
use std::process::{Child, Command};

include!("abi.rs");

// The units, of about the same compile time, and the sources they include.
const UNITS: [(&str, &str); 2] = [
    ("varnhold_scan", "scan.cpp"),
    (
        "varnhold_rest",
        "text.cpp render.cpp args.cpp literal.cpp bridge.cpp",
    ),
];

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("run by cargo"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("run by cargo"));
    println!("cargo:rerun-if-changed=core");
    println!("cargo:rerun-if-changed=host");
    // The sources by bare name, found through the include directories.
    let mut units = Vec::new();
    for (name, sources) in UNITS.iter() {
        let mut text = String::from("// Written by host/build.rs.\n");
        for source in sources.split(' ') {
            text.push_str("#include \"");
            text.push_str(source);
            text.push_str("\"\n");
        }
        let unit = out.join(format!("{}.cpp", name));
        fs::write(&unit, text).expect("writing a translation unit");
        units.push(unit);
    }
    let defines = format!(
        "-DVH_RUST_IDENT={} -DVH_RUST_PUNCT={} -DVH_RUST_LITERAL={} -DVH_RUST_GROUP={}",
        VH_IDENT, VH_PUNCT, VH_LITERAL, VH_GROUP
    );
    build(&root, &out, &units, &defines);
}

#[cfg(target_env = "msvc")]
fn build(root: &Path, _out: &Path, units: &[PathBuf], defines: &str) {
    let mut build = cc::Build::new();
    build.cpp(true).files(units).flag("/std:c++17");
    build.include(root.join("core")).include(root.join("host"));
    for define in defines.split(' ') {
        build.flag(&define.replacen("-D", "/D", 1));
    }
    build.compile("varnhold_core");
}

#[cfg(not(target_env = "msvc"))]
fn build(root: &Path, out: &Path, units: &[PathBuf], defines: &str) {
    let target = env::var("TARGET").unwrap_or_default();
    let compiler = setting("CXX", &target).unwrap_or_else(|| String::from("c++"));
    let flags = setting("CXXFLAGS", &target).unwrap_or_default();
    let mut objects = Vec::new();
    let mut running: Vec<Child> = Vec::new();
    for unit in units {
        let object = unit.with_extension("o");
        let mut command = Command::new(&compiler);
        command.arg("-std=c++17").arg("-nostdinc++");
        command.arg("-fno-exceptions").arg("-fno-rtti");
        // Proc macros are built at opt-level 0 unless the profile says
        // otherwise, and that also compiles fastest.
        command.arg(format!("-O{}", opt_level()));
        if !target.contains("windows") {
            command.arg("-fPIC").arg("-fvisibility=hidden");
        }
        command.arg("-I").arg(root.join("core"));
        command.arg("-I").arg(root.join("host"));
        for define in defines.split(' ') {
            command.arg(define);
        }
        // The user's flags come last, so that they win.
        for flag in flags.split_whitespace() {
            command.arg(flag);
        }
        command.arg("-c").arg(unit).arg("-o").arg(&object);
        running.push(start(command, &compiler, "CXX", "a C++17 compiler"));
        objects.push(object);
        // One job from cargo: one compile at a time.
        if env::var("NUM_JOBS").ok().as_deref() == Some("1") {
            finish(&mut running, &compiler);
        }
    }
    finish(&mut running, &compiler);

    let library = out.join("libvarnhold_core.a");
    let _ = fs::remove_file(&library);
    let archiver = setting("AR", &target).unwrap_or_else(|| String::from("ar"));
    let mut command = Command::new(&archiver);
    command.arg("crs").arg(&library).args(&objects);
    let mut running = vec![start(
        command,
        &archiver,
        "AR",
        "the archiver of the C++ tool chain",
    )];
    finish(&mut running, &archiver);
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=varnhold_core");
}

/// A tool or its flags: `NAME_<target>`, `HOST_NAME`, then `NAME`.
#[cfg(not(target_env = "msvc"))]
fn setting(name: &str, target: &str) -> Option<String> {
    let keys = [
        format!("{}_{}", name, target),
        format!("{}_{}", name, target.replace('-', "_")),
        format!("HOST_{}", name),
        String::from(name),
    ];
    for key in keys.iter() {
        println!("cargo:rerun-if-env-changed={}", key);
        match env::var(key) {
            Ok(value) if !value.is_empty() => return Some(value),
            _ => {}
        }
    }
    None
}

#[cfg(not(target_env = "msvc"))]
fn opt_level() -> &'static str {
    match env::var("OPT_LEVEL").as_deref() {
        Ok("1") => "1",
        Ok("2") => "2",
        Ok("3") => "3",
        Ok("s") | Ok("z") => "s",
        _ => "0",
    }
}

/// Starts a tool. Its messages go to this script's output, which cargo shows
/// when the build fails.
#[cfg(not(target_env = "msvc"))]
fn start(mut command: Command, program: &str, variable: &str, what: &str) -> Child {
    match command.spawn() {
        Ok(child) => child,
        Err(e) => panic!(
            "varnhold needs {} to build: `{}` could not be run ({}); install one, or name it with the {} environment variable",
            what, program, e, variable
        ),
    }
}

#[cfg(not(target_env = "msvc"))]
fn finish(running: &mut Vec<Child>, program: &str) {
    for mut child in running.drain(..) {
        match child.wait() {
            Ok(status) if status.success() => {}
            Ok(status) => panic!("`{}` failed ({}); its messages are above", program, status),
            Err(e) => panic!("waiting for `{}`: {}", program, e),
        }
    }
}

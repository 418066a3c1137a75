// Compiles the C++ core and the C ABI into the static library that the proc
// macro links. Every crate that uses the macro runs this on its clean build,
// so it stays small: one translation unit, compiled by the C++ compiler
// directly (the sources include the C headers only, so no C++ runtime is
// linked), and `cc` only where the compiler must be found through the
// Visual Studio installation.
use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::Path;
use std::process::Command;

include!("abi.rs");

const SOURCES: [&str; 6] = [
    "text.cpp",
    "scan.cpp",
    "render.cpp",
    "args.cpp",
    "literal.cpp",
    "bridge.cpp",
];

fn main() {
    let root = env::var_os("CARGO_MANIFEST_DIR").expect("run by cargo");
    let root = Path::new(&root);
    let out = env::var_os("OUT_DIR").expect("run by cargo");
    let out = Path::new(&out);
    println!("cargo:rerun-if-changed=core");
    println!("cargo:rerun-if-changed=host");
    for name in [
        "CXX",
        "HOST_CXX",
        "CXXFLAGS",
        "HOST_CXXFLAGS",
        "AR",
        "HOST_AR",
    ] {
        println!("cargo:rerun-if-env-changed={}", name);
    }

    // The sources by bare name, found through the include directories.
    let mut unit = String::from("// The crate's C++, written by host/build.rs.\n");
    for source in SOURCES {
        unit.push_str(&format!("#include \"{}\"\n", source));
    }
    let unit_path = out.join("varnhold.cpp");
    fs::write(&unit_path, unit).expect("writing the translation unit");
    let kinds = [
        ("VH_RUST_IDENT", VH_IDENT),
        ("VH_RUST_PUNCT", VH_PUNCT),
        ("VH_RUST_LITERAL", VH_LITERAL),
        ("VH_RUST_GROUP", VH_GROUP),
    ];
    build(root, out, &unit_path, &kinds);
}

#[cfg(target_env = "msvc")]
fn build(root: &Path, _out: &Path, unit: &Path, kinds: &[(&str, u32)]) {
    let mut build = cc::Build::new();
    build
        .cpp(true)
        .file(unit)
        .include(root.join("core"))
        .include(root.join("host"))
        .flag("/std:c++17");
    for (name, value) in kinds {
        build.define(name, value.to_string().as_str());
    }
    build.compile("varnhold_core");
}

#[cfg(not(target_env = "msvc"))]
fn build(root: &Path, out: &Path, unit: &Path, kinds: &[(&str, u32)]) {
    let target = env::var("TARGET").unwrap_or_default();
    let object = out.join("varnhold.o");
    let compiler = tool("CXX", &target).unwrap_or_else(|| OsString::from("c++"));
    let mut command = Command::new(&compiler);
    command.args(["-std=c++17", "-fno-exceptions", "-fno-rtti", "-nostdinc++"]);
    command.arg(format!("-O{}", opt_level()));
    if !target.contains("windows") {
        command.args(["-fPIC", "-fvisibility=hidden"]);
    }
    command.arg("-I").arg(root.join("core"));
    command.arg("-I").arg(root.join("host"));
    for (name, value) in kinds {
        command.arg(format!("-D{}={}", name, value));
    }
    // The user's flags come last, so that they win.
    if let Some(flags) = tool("CXXFLAGS", &target) {
        command.args(flags.to_string_lossy().split_whitespace());
    }
    command.arg("-c").arg(unit).arg("-o").arg(&object);
    run(command, &compiler, "CXX", "a C++17 compiler");

    let library = out.join("libvarnhold_core.a");
    let _ = fs::remove_file(&library);
    let archiver = tool("AR", &target).unwrap_or_else(|| OsString::from("ar"));
    let mut command = Command::new(&archiver);
    command.arg("crs").arg(&library).arg(&object);
    run(
        command,
        &archiver,
        "AR",
        "the archiver of the C++ tool chain",
    );
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=varnhold_core");
}

/// The setting of a tool or its flags: `NAME_<target>`, `HOST_NAME`, `NAME`.
#[cfg(not(target_env = "msvc"))]
fn tool(name: &str, target: &str) -> Option<OsString> {
    let names = [
        format!("{}_{}", name, target),
        format!("{}_{}", name, target.replace('-', "_")),
        format!("HOST_{}", name),
        name.to_string(),
    ];
    for key in names.iter() {
        println!("cargo:rerun-if-env-changed={}", key);
        if let Some(value) = env::var_os(key) {
            if !value.is_empty() {
                return Some(value);
            }
        }
    }
    None
}

/// The optimisation level of the build profile; proc macros get 0 unless the
/// profile says otherwise, and that also compiles fastest.
#[cfg(not(target_env = "msvc"))]
fn opt_level() -> String {
    match env::var("OPT_LEVEL").as_deref() {
        Ok("1") => "1",
        Ok("2") => "2",
        Ok("3") => "3",
        Ok("s") | Ok("z") => "s",
        _ => "0",
    }
    .to_string()
}

/// Runs a tool; its messages go to this script's standard error, which cargo
/// shows when the build fails.
#[cfg(not(target_env = "msvc"))]
fn run(mut command: Command, program: &OsString, variable: &str, what: &str) {
    let output = match command.output() {
        Ok(output) => output,
        Err(e) => panic!(
            "varnhold needs {} to build: `{}` could not be run ({}); install one, or name it with the {} environment variable",
            what,
            program.to_string_lossy(),
            e,
            variable
        ),
    };
    eprint!("{}", String::from_utf8_lossy(&output.stdout));
    eprint!("{}", String::from_utf8_lossy(&output.stderr));
    if !output.status.success() {
        panic!(
            "`{}` failed ({}); its messages are above",
            program.to_string_lossy(),
            output.status
        );
    }
}

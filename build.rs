// Compiles the C++ core (the sources that core/sources.txt lists) into the
// static library that the proc macro links. Every crate that uses the macro
// runs this on its clean build, so it stays small and quick: the C++
// compiler is run directly, on two translation units at once, and the
// sources include the C headers only, so no C++ runtime is linked. On
// Windows with MSVC the `cc` crate finds the compiler through the Visual
// Studio installation.
use std::env;
use std::fs;
use std::path::{Path, PathBuf};

/// The core's sources: the crate's, then, after a line `command:`, those
/// that only the command compiles. CMake and the command read it too.
const SOURCES: &str = include_str!("core/sources.txt");
/// The core's flags for GCC-style compilers (g++, clang++, MinGW) and for
/// cl.exe and clang-cl. CMake and the command read them too.
const GCC_FLAGS: &str = include_str!("core/flags-gcc.txt");
#[cfg(target_env = "msvc")]
const MSVC_FLAGS: &str = include_str!("core/flags-msvc.txt");

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("run by cargo"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("run by cargo"));
    let core = root.join("core");
    println!("cargo:rerun-if-changed=core");
    // Two translation units, taking in turn the crate's sources (the names
    // before the line `command:`), so that two compilers share the work.
    let mut units = [String::new(), String::new()];
    let mut second = false;
    for name in SOURCES.split_whitespace() {
        if name == "command:" {
            break;
        }
        let text = &mut units[second as usize];
        second = !second;
        *text += "#include \"";
        *text += name;
        *text += "\"\n";
    }
    let mut files = Vec::new();
    for (i, text) in units.iter().enumerate() {
        let unit = out.join(format!("varnhold_core_{}.cpp", i));
        fs::write(&unit, text).expect("writing a translation unit");
        files.push(unit);
    }
    build(&core, &out, &files);
}

#[cfg(target_env = "msvc")]
fn build(core: &Path, _out: &Path, units: &[PathBuf]) {
    let mut build = cc::Build::new();
    build.cpp(true).files(units).include(core);
    // cl.exe and clang-cl, or a GCC-style compiler
    let msvc = build.get_compiler().is_like_msvc();
    for flag in if msvc { MSVC_FLAGS } else { GCC_FLAGS }.split_whitespace() {
        build.flag(flag);
    }
    if !msvc {
        build.flag("-fno-lto");
    }
    build.compile("varnhold_core");
}

#[cfg(not(target_env = "msvc"))]
fn build(core: &Path, out: &Path, units: &[PathBuf]) {
    use std::process::Command;

    let target = env::var("TARGET").unwrap_or_default();
    let cxx = tool("CXX", &target, "c++");
    let user_flags = setting("CXXFLAGS", &target).unwrap_or_default();
    let serial = env::var("NUM_JOBS").as_deref() == Ok("1");
    let target_flags = target_flags(&target, &cxx);
    let mut running = Vec::new();
    for unit in units {
        let mut command = Command::new(&cxx[0]);
        command.args(&cxx[1..]);
        // -pipe: the assembler reads the compiler's output as it comes.
        command.args(GCC_FLAGS.split_whitespace()).arg("-pipe");
        // Proc macros are built at opt-level 0 unless the profile says
        // otherwise, and that also compiles fastest.
        command.arg(format!("-O{}", opt_level()));
        if env::var("CARGO_CFG_TARGET_OS").as_deref() != Ok("windows") {
            command.args(["-fPIC", "-fvisibility=hidden"]);
        }
        command.args(target_flags.split_whitespace());
        command.arg("-I").arg(core);
        // The user's flags come after ours, so that they win, except that
        // the objects must hold machine code for rustc's linker: LTO would
        // leave only the compiler's intermediate form in them.
        command.args(user_flags.split_whitespace());
        command.arg("-fno-lto");
        command
            .arg("-c")
            .arg(unit)
            .arg("-o")
            .arg(unit.with_extension("o"));
        running.push(start(command, &cxx[0], "CXX", "a C++17 compiler"));
        if serial {
            finish(&mut running, &cxx[0]);
        }
    }
    finish(&mut running, &cxx[0]);

    let library = out.join("libvarnhold_core.a");
    let _ = fs::remove_file(&library);
    let ar = tool("AR", &target, "ar");
    let mut command = Command::new(&ar[0]);
    command.args(&ar[1..]).arg("crs").arg(&library);
    for unit in units {
        command.arg(unit.with_extension("o"));
    }
    running.push(start(
        command,
        &ar[0],
        "AR",
        "the archiver of the C++ tool chain",
    ));
    finish(&mut running, &ar[0]);
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=varnhold_core");
}

/// The flags that choose the target, as the `cc` crate derives them: the
/// word size where one compiler makes code of both (x86 and x86_64, ...),
/// so that a 32-bit toolchain on a 64-bit system needs no CXXFLAGS; clang's
/// `--target` (a compiler whose name holds "clang") when the target is not
/// the host; on macOS the architecture and the oldest system to run on:
/// MACOSX_DEPLOYMENT_TARGET, else one no newer than rustc's own, so that the
/// linker meets no object made for a newer system than the library it makes.
#[cfg(not(target_env = "msvc"))]
fn target_flags(target: &str, cxx: &[String]) -> String {
    let arch = env::var("CARGO_CFG_TARGET_ARCH").unwrap_or_default();
    let width = env::var("CARGO_CFG_TARGET_POINTER_WIDTH").unwrap_or_default();
    let mut flags = String::from(match (arch.as_str(), width.as_str()) {
        ("x86_64", "32") => "-mx32",
        ("x86" | "powerpc" | "sparc", _) => "-m32",
        ("x86_64" | "powerpc64" | "sparc64" | "s390x", _) => "-m64",
        _ => "",
    });
    let clang = cxx
        .iter()
        .any(|w| w.as_bytes().windows(5).any(|w| w == b"clang"));
    if clang && env::var("HOST").as_deref() != Ok(target) {
        flags = flags + " --target=" + target;
    }
    if env::var("CARGO_CFG_TARGET_OS").as_deref() == Ok("macos") {
        // The compiler's name of the architecture, and a macOS no newer
        // than rustc's oldest for it.
        let (arch, oldest) = match arch.as_str() {
            "aarch64" => ("arm64", "11.0"),
            "x86" => ("i386", "10.7"),
            arch => (arch, "10.7"),
        };
        println!("cargo:rerun-if-env-changed=MACOSX_DEPLOYMENT_TARGET");
        let oldest = env::var("MACOSX_DEPLOYMENT_TARGET").unwrap_or_else(|_| oldest.into());
        flags = flags + " -arch " + arch + " -mmacosx-version-min=" + &oldest;
    }
    flags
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

/// A setting by the names the `cc` crate reads: `NAME_<target>` (also with
/// underscores), `HOST_NAME`, then `NAME`.
#[cfg(not(target_env = "msvc"))]
fn setting(name: &str, target: &str) -> Option<String> {
    // The target with underscores, as a shell can name it.
    let mut underscored = target.as_bytes().to_vec();
    for byte in underscored.iter_mut() {
        if *byte == b'-' {
            *byte = b'_';
        }
    }
    let keys = [
        format!("{}_{}", name, target),
        format!("{}_{}", name, String::from_utf8_lossy(&underscored)),
        format!("HOST_{}", name),
        String::from(name),
    ];
    for key in keys.iter() {
        println!("cargo:rerun-if-env-changed={}", key);
        match env::var(key) {
            Ok(value) if !value.trim().is_empty() => return Some(value),
            _ => {}
        }
    }
    None
}

/// A tool and the arguments that its setting holds, as the `cc` crate reads
/// it: a path that exists is taken whole (it may hold spaces); otherwise the
/// words are the program and its first arguments, so that `ccache g++` runs
/// the wrapper and `g++ -m64` passes the flag. A compiler without a wrapper,
/// the default one too, goes through `RUSTC_WRAPPER` when that is sccache or
/// cachepot.
#[cfg(not(target_env = "msvc"))]
fn tool(name: &str, target: &str, default: &str) -> Vec<String> {
    let value = setting(name, target).unwrap_or_else(|| String::from(default));
    if Path::new(&value).exists() {
        return vec![value];
    }
    let mut words = Vec::new();
    for word in value.split_whitespace() {
        words.push(String::from(word));
    }
    if name == "CXX"
        && !is_one_of(
            &words[0],
            &["ccache", "distcc", "sccache", "icecc", "cachepot"],
        )
    {
        println!("cargo:rerun-if-env-changed=RUSTC_WRAPPER");
        if let Ok(wrapper) = env::var("RUSTC_WRAPPER") {
            if is_one_of(&wrapper, &["sccache", "cachepot"]) {
                words.insert(0, wrapper);
            }
        }
    }
    words
}

/// True when the program's file name, without an extension, is one of these.
#[cfg(not(target_env = "msvc"))]
fn is_one_of(program: &str, names: &[&str]) -> bool {
    let stem = Path::new(program).file_stem().unwrap_or_default();
    names.iter().any(|name| stem == *name)
}

/// Starts a tool. Its messages go to this script's output, which cargo shows
/// when the build fails.
#[cfg(not(target_env = "msvc"))]
fn start(
    mut command: std::process::Command,
    program: &str,
    variable: &str,
    what: &str,
) -> std::process::Child {
    match command.spawn() {
        Ok(child) => child,
        Err(e) => panic!(
            "varnhold needs {} to build: `{}` could not be run ({}); install one, or name it with the {} environment variable",
            what, program, e, variable
        ),
    }
}

/// Waits for every tool that runs, then fails when one of them did: all
/// their messages come before the panic.
#[cfg(not(target_env = "msvc"))]
fn finish(running: &mut Vec<std::process::Child>, program: &str) {
    let mut failed = None;
    for child in running.iter_mut() {
        match child.wait() {
            Ok(status) if status.success() => {}
            Ok(status) => failed = failed.or(Some(format!("{}", status))),
            Err(e) => failed = failed.or(Some(format!("{}", e))),
        }
    }
    running.clear();
    if let Some(status) = failed {
        panic!("`{}` failed ({}); its messages are above", program, status);
    }
}

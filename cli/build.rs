// Compiles the command's C++ and the core it calls into the static library
// that `cargo-varnhold` links, and puts the macro's reader of manifest files
// (host/read.rs) in OUT_DIR, where src/main.rs includes it. The C++ is
// built as the macro's build script builds its own: the C++ compiler run
// directly (`CXX`, else `c++`), `CXXFLAGS` last so that they win, the
// compiler's messages shown when it fails. Unlike the macro, the command
// uses the C++ standard library, which is linked too: libc++ where it is
// the system's (macOS, the BSDs), else libstdc++; `CXXSTDLIB` names
// another. The JSON library nlohmann/json is header-only: from the system's
// include path (Debian's nlohmann-json3-dev) or the folder that
// `VARNHOLD_JSON_INCLUDE` names.
use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};

/// The command's sources; the core's are every .cpp file of its folder.
const SOURCES: [&str; 4] = ["command.cpp", "report.cpp", "sync.cpp", "workspace.cpp"];

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("run by cargo"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("run by cargo"));
    let target = env::var("TARGET").unwrap_or_default();
    if env::var("CARGO_CFG_TARGET_FAMILY").unwrap_or_default() != "unix" {
        panic!(
            "the varnhold command builds on Unix-like systems only (target {})",
            target
        );
    }
    // A published package holds its copy of the core; this repository has
    // it beside the command.
    let core = if root.join("core").join("varnhold.h").is_file() {
        root.join("core")
    } else {
        root.join("..").join("core")
    };
    if !core.join("varnhold.h").is_file() {
        panic!(
            "the varnhold core is missing: no varnhold.h in {}",
            core.display()
        );
    }
    // The one reader of manifest files, the macro's: copied into the package
    // by `cli/publish`, beside the command in this repository.
    let reader = [root.join("host"), root.join("..").join("host")]
        .iter()
        .map(|dir| dir.join("read.rs"))
        .find(|path| path.is_file())
        .unwrap_or_else(|| {
            panic!(
                "the macro's reader of manifest files is missing: no host/read.rs in {} or its parent",
                root.display()
            )
        });
    println!("cargo:rerun-if-changed={}", reader.display());
    fs::copy(&reader, out.join("read.rs"))
        .unwrap_or_else(|e| panic!("copying {} into {}: {}", reader.display(), out.display(), e));

    for path in SOURCES
        .iter()
        .map(|s| root.join(s))
        .chain([root.join("cli.h"), root.join("json.h")])
    {
        println!("cargo:rerun-if-changed={}", path.display());
    }
    println!("cargo:rerun-if-changed={}", core.display());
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
    println!("cargo:rerun-if-env-changed=CXXSTDLIB");
    println!("cargo:rerun-if-env-changed=VARNHOLD_JSON_INCLUDE");

    let mut sources: Vec<PathBuf> = SOURCES.iter().map(|s| root.join(s)).collect();
    let mut core_sources: Vec<PathBuf> = fs::read_dir(&core)
        .expect("reading the core's folder")
        .filter_map(|entry| entry.ok().map(|e| e.path()))
        .filter(|path| path.extension().map_or(false, |x| x == "cpp"))
        .collect();
    core_sources.sort();
    sources.extend(core_sources);

    let json = env::var_os("VARNHOLD_JSON_INCLUDE").filter(|v| !v.is_empty());
    if let Some(dir) = &json {
        if !Path::new(dir).join("nlohmann").join("json.hpp").is_file() {
            panic!(
                "VARNHOLD_JSON_INCLUDE names {}, which holds no nlohmann/json.hpp",
                Path::new(dir).display()
            );
        }
    }

    let compiler = tool("CXX", &target).unwrap_or_else(|| OsString::from("c++"));
    let flags = tool("CXXFLAGS", &target).map(|f| f.to_string_lossy().into_owned());
    let version = env::var("CARGO_PKG_VERSION").unwrap_or_default();
    // The sources compile at once, each in a compiler of its own, unless
    // cargo gives this script one job only.
    let parallel = env::var("NUM_JOBS").ok().as_deref() != Some("1");
    let mut running: Vec<(Child, &Path)> = Vec::new();
    let mut objects = Vec::new();
    for (i, source) in sources.iter().enumerate() {
        let stem = source.file_stem().unwrap().to_string_lossy();
        let object = out.join(format!("{}-{}.o", i, stem));
        let mut command = Command::new(&compiler);
        command.args(["-std=c++17", "-fPIC"]);
        command.arg(format!("-O{}", opt_level()));
        command.arg(format!("-DVARNHOLD_VERSION=\"{}\"", version));
        command.arg("-I").arg(&core).arg("-I").arg(&root);
        if let Some(dir) = &json {
            command.arg("-I").arg(dir);
        }
        if let Some(flags) = &flags {
            command.args(flags.split_whitespace());
        }
        command.arg("-c").arg(source).arg("-o").arg(&object);
        command.stdout(Stdio::piped()).stderr(Stdio::piped());
        running.push((spawn(command, &compiler, "CXX", "a C++17 compiler"), source));
        objects.push(object);
        if !parallel {
            finish(&mut running, &compiler);
        }
    }
    finish(&mut running, &compiler);

    let library = out.join("libvarnhold_cli.a");
    let _ = fs::remove_file(&library);
    let archiver = tool("AR", &target).unwrap_or_else(|| OsString::from("ar"));
    let mut command = Command::new(&archiver);
    command.arg("crs").arg(&library).args(&objects);
    command.stdout(Stdio::piped()).stderr(Stdio::piped());
    let child = spawn(
        command,
        &archiver,
        "AR",
        "the archiver of the C++ tool chain",
    );
    check(wait(child, &archiver), &archiver, None);

    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=varnhold_cli");
    let stdlib = env::var("CXXSTDLIB")
        .ok()
        .filter(|s| !s.is_empty())
        .unwrap_or_else(|| {
            let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
            let libcxx = ["macos", "ios", "freebsd", "openbsd"].contains(&os.as_str())
                || flags
                    .as_deref()
                    .map_or(false, |f| f.contains("-stdlib=libc++"));
            String::from(if libcxx { "c++" } else { "stdc++" })
        });
    println!("cargo:rustc-link-lib={}", stdlib);
}

/// The setting of a tool or its flags: `NAME_<target>`, `HOST_NAME`, `NAME`.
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

/// The optimisation level of the build profile (3 for `cargo install`).
fn opt_level() -> &'static str {
    match env::var("OPT_LEVEL").as_deref() {
        Ok("1") => "1",
        Ok("2") => "2",
        Ok("3") => "3",
        Ok("s") | Ok("z") => "s",
        _ => "0",
    }
}

fn spawn(mut command: Command, program: &OsString, variable: &str, what: &str) -> Child {
    println!("running: {:?}", command);
    match command.spawn() {
        Ok(child) => child,
        Err(e) => panic!(
            "the varnhold command needs {} to build: `{}` could not be run ({}); install one, or name it with the {} environment variable",
            what,
            program.to_string_lossy(),
            e,
            variable
        ),
    }
}

fn wait(child: Child, program: &OsString) -> Output {
    child
        .wait_with_output()
        .unwrap_or_else(|e| panic!("waiting for `{}`: {}", program.to_string_lossy(), e))
}

/// Shows a tool's messages on this script's standard error, which cargo
/// prints when the build fails, and fails when the tool did.
fn check(output: Output, program: &OsString, source: Option<&Path>) {
    eprint!("{}", String::from_utf8_lossy(&output.stdout));
    let messages = String::from_utf8_lossy(&output.stderr);
    eprint!("{}", messages);
    if output.status.success() {
        return;
    }
    let on = source
        .map(|s| format!(" on {}", s.display()))
        .unwrap_or_default();
    if messages.contains("nlohmann/json.hpp") {
        panic!(
            "`{}` failed{}: the JSON library nlohmann/json is missing; install Debian's nlohmann-json3-dev (or your system's nlohmann-json), or name the folder that holds nlohmann/json.hpp in VARNHOLD_JSON_INCLUDE",
            program.to_string_lossy(),
            on
        );
    }
    panic!(
        "`{}` failed{} ({}); its messages are above",
        program.to_string_lossy(),
        on,
        output.status
    );
}

fn finish(running: &mut Vec<(Child, &Path)>, compiler: &OsString) {
    // Every compile is waited for before the first failure is reported, so
    // that all messages are shown.
    let outputs: Vec<(Output, &Path)> = running
        .drain(..)
        .map(|(c, s)| (wait(c, compiler), s))
        .collect();
    let mut failed = None;
    for (output, source) in outputs {
        if output.status.success() {
            check(output, compiler, Some(source));
        } else if failed.is_none() {
            failed = Some((output, source));
        } else {
            eprint!("{}", String::from_utf8_lossy(&output.stderr));
        }
    }
    if let Some((output, source)) = failed {
        check(output, compiler, Some(source));
    }
}

# Shared set-up for the project's scripts: installs what is missing, once,
# and runs cargo offline against Debian's crate sources when crates.io is out
# of reach.

VARNHOLD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DEBIAN_CRATES=/usr/share/cargo/registry
_apt_updated=

# need_packages PKG... installs the Debian packages that are not installed.
need_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null; then
    echo "missing packages: ${missing[*]} (install them by hand)" >&2
    return 1
  fi
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  if [ -z "$_apt_updated" ]; then
    $sudo apt-get update -qq
    _apt_updated=1
  fi
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# The C++ tool chain and test libraries, and the crates that the macro and
# the command build on, from Debian, when cargo uses Debian's crate sources.
need_build_tools() {
  local pkgs=(cmake ninja-build g++ clang clang-format clang-tidy libgtest-dev
    libbenchmark-dev python3 valgrind)
  command -v cargo >/dev/null || pkgs+=(cargo)
  # The sanitizer and libFuzzer runtimes of the installed clang.
  local clang_major
  clang_major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  [ -n "$clang_major" ] && pkgs+=("libclang-rt-$clang_major-dev")
  if [ -d "$DEBIAN_CRATES" ] || ! cargo_reaches_crates_io; then
    pkgs+=("${COMMAND_CRATES[@]}")
  fi
  need_packages "${pkgs[@]}"
}

# The crates of the command (cli/Cargo.toml) and of the macro's build, as
# Debian packages them.
COMMAND_CRATES=(librust-cc-dev librust-clap-dev librust-clap-derive-dev
  librust-serde-json-dev librust-serde-derive-dev librust-strsim-dev
  librust-libc-dev librust-toml-edit-dev)

# The command's Windows build, checked under Wine (tests/windows/run):
# MinGW-w64's C++ compiler for the core, Wine, Debian's rustc and cargo
# (1.63, 1.65) with the Windows standard library, and the command's crates
# with winapi (and its import-library crates) for Windows.
need_windows_tools() {
  need_packages g++-mingw-w64-x86-64-posix wine64 rustc cargo libstd-rust-dev-windows \
    "${COMMAND_CRATES[@]}" librust-winapi-dev
}

cargo_reaches_crates_io() {
  timeout 5 bash -c 'exec 3<>/dev/tcp/index.crates.io/443' 2>/dev/null
}

# cargo_offline ARGS... runs cargo with Debian's crate sources in place of
# crates.io when they are installed; a normal user's set-up is left alone.
# The settings go right after the subcommand, before any `--`.
cargo_offline() {
  if [ -d "$DEBIAN_CRATES" ]; then
    cargo "$1" --offline \
      --config 'source.crates-io.replace-with="debian-crates"' \
      --config "source.debian-crates.directory=\"$DEBIAN_CRATES\"" "${@:2}"
  else
    cargo "$@"
  fi
}

# cli/Cargo.lock holds the versions that `cargo install --locked` builds, the
# ones Rust 1.63 builds, and leaves out the checksums of the crates that
# Debian repacked: Debian's sources give them a placeholder in place of
# crates.io's checksum, and either one, committed, stops cargo with the
# other source ("checksum for ... changed between lock files").

# fill_cli_checksums [CARGO]: lets CARGO (cargo_offline unless named) write
# the checksums that cli/Cargo.lock leaves out, and fails when cargo changed
# more than checksum lines. With Debian's sources every checksum is Debian's:
# committed ones from crates.io would not match the repacked crates.
fill_cli_checksums() {
  local cargo=${1:-cargo_offline} lock=$VARNHOLD_ROOT/cli/Cargo.lock before
  before=$(grep -v '^checksum = ' "$lock") || return 1
  if [ "$cargo" = cargo_offline ] && [ -d "$DEBIAN_CRATES" ]; then
    sed -i '/^checksum = /d' "$lock" || return 1
  fi
  if ! "$cargo" metadata --format-version 1 --manifest-path "$VARNHOLD_ROOT/cli/Cargo.toml" >/dev/null; then
    echo "cli/Cargo.lock: cargo metadata could not fill in the checksums" >&2
    return 1
  fi
  if [ "$(grep -v '^checksum = ' "$lock")" != "$before" ]; then
    echo "cli/Cargo.lock: cargo would change more than checksums; its versions are the ones that Rust 1.63 builds (CONTRIBUTING.md: the command's lock file):" >&2
    diff <(printf '%s\n' "$before") <(grep -v '^checksum = ' "$lock") | sed -n '1,40p' >&2
    return 1
  fi
}

# with_cli_lock COMMAND...: runs COMMAND, a build of the command (with
# --locked or not), once cargo has filled in the checksums of cli/Cargo.lock.
# With Debian's sources the file is put back as it was on every way out, so
# that no placeholder checksum is left in it; with crates.io it keeps
# crates.io's checksums, a change of checksum lines only.
with_cli_lock() (
  lock=$VARNHOLD_ROOT/cli/Cargo.lock
  if [ -d "$DEBIAN_CRATES" ]; then
    saved=$(mktemp) || exit 1
    cp "$lock" "$saved" || { rm -f "$saved"; exit 1; }
    trap 'cmp -s "$saved" "$lock" || cp "$saved" "$lock"; rm -f "$saved"' EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
  fi
  fill_cli_checksums || exit 1
  "$@"
)

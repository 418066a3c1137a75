#!/usr/bin/env python3
"""Checks that CMake's varnhold_core compiles the crate's units.

    cmake_units.py COMPILE_COMMANDS BUILD_SCRIPT_OUT FLAGS_FILE

Each translation unit that the build script wrote (varnhold_core_*.cpp in
its OUT_DIR) is, byte for byte, the file of one compile of the varnhold_core
target in compile_commands.json, and that compile has every flag of
FLAGS_FILE (core/flags-gcc.txt). Prints what is wrong; the last line counts
the units. Exit status 1 when something is wrong.
"""

import json
import shlex
import sys
from pathlib import Path


def main():
    commands = json.loads(Path(sys.argv[1]).read_text())
    flags = Path(sys.argv[3]).read_text().split()
    units = sorted(Path(sys.argv[2]).glob("varnhold_core_*.cpp"))
    bad = not units
    for unit in units:
        found = [c for c in commands
                 if "/varnhold_core.dir/" in c["command"] and Path(c["file"]).name == unit.name]
        if len(found) != 1:
            print(f"{unit.name}: {len(found)} compiles of it in varnhold_core")
            bad = True
            continue
        if Path(found[0]["file"]).read_bytes() != unit.read_bytes():
            print(f"{unit.name}: CMake's file is not the build script's")
            bad = True
        missing = [f for f in flags if f not in shlex.split(found[0]["command"])]
        if missing:
            print(f"{unit.name}: compiled without {' '.join(missing)}")
            bad = True
    print(f"{len(units)} units, {' '.join(flags)}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

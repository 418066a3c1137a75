// The manifest of the worked example that the scanner and renderer tests
// both read.
#pragma once

inline constexpr const char* kWorkedManifest =
    "[features]\n"
    "default = [\"std\", \"json\"]\n"
    "#! Feature flags of this package.\n"
    "\n"
    "## Use the standard library\n"
    "std = []\n"
    "## Read and write JSON\n"
    "##\n"
    "## Needs an allocator.\n"
    "json = [\"std\"]\n"
    "##\n"
    "raw = []\n"
    "\n"
    "#! ### Experimental\n"
    "## Faster, less exact arithmetic\n"
    "fast-math = []\n"
    "\n"
    "[dependencies]\n"
    "## Compression of stored files\n"
    "compress = { version = \"1\", optional = true }\n"
    "\n"
    "#! More features may follow.\n";

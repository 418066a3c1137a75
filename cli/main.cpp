// The command's entry point when CMake builds it; cargo's build has the one
// in src/main.rs.
#include "cli.h"

int main(int argc, char** argv) { return varnhold_cli_main(argc, argv); }

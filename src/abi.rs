//! The C++ core through its C ABI (core/abi.h): text in, text out, one call
//! per expansion. The declarations, and the safe calls over them, are
//! core/abi.rs, and the options' table core/options.rs, which the command
//! includes too.

include!("../core/abi.rs");
include!("../core/options.rs");

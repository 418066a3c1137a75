//! The crate that the leak check runs the command on.
//!
//! <!-- varnhold:begin -->
//! An old list.
//! <!-- varnhold:end -->

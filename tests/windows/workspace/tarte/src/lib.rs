//! Une tarte.

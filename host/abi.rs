// The token kinds of the C ABI, as varnhold::TokenKind numbers them
// (core/varnhold.h). The build script hands these numbers to the C++
// compiler, which checks that both sides agree.
pub const VH_IDENT: u32 = 0;
pub const VH_PUNCT: u32 = 1;
pub const VH_LITERAL: u32 = 2;
pub const VH_GROUP: u32 = 3;

// Whether statement code may hold an `await`: the code is read token by
// token as the language reads it, so the word inside a comment, a text, a
// template's text part or a regular expression, inside a longer name, or as
// a member's name after `.`, `?.` or `#`, or inside the body of a function
// or an arrow the code defines, is none; a name written with escapes counts
// as the language reads it.
// Where the reading cannot be sure (unterminated text, a `/` whose meaning
// the token before it does not settle, a `/` first on its line after a value,
// a closer that matches no opener, odd input) it answers that the code may
// await.
// Pure; linear in the code's length.
#pragma once
#include <string_view>

namespace qv {

bool may_await(std::string_view code);

}  // namespace qv

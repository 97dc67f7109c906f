// The verdict on a typed text: what a field made of it, told apart from a
// text it did not take. Pure code; the page's side reads the field.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// What an input made of a field's text.
enum class TypedVerdict {
  Holds,      // the field holds the text exactly
  Formatted,  // the page formatted it and kept what it means
  NotTaken,   // the field did not change, or its value is not the text's
  OldKept,    // the text went in beside what the field held before
};

// Judges an input from what the field held before (`before`), what it
// holds now and the text typed. The text is taken when the field holds it
// exactly; otherwise, when the field changed and is no password field
// (which holds the exact text or did not take it), when it holds what the
// text means: every letter and digit in order, and a minus sign where the
// text had one. The page may add, change or move separators between
// groups (1000 as 1,000; 15.03.2027 as 15/03/2027), change white space
// and letter case, add an affix apart from the text ($, USD, kg, +1,
// https://) and zeros after a number's decimal point (20 as 20.00); it may
// drop all the separators of a number, not some while it parts the number
// elsewhere (2027-03-15 as 20/27/0315). A digit joined to the typed ones, a
// sign lost or added, a decimal point dropped or put in, a letter or digit
// dropped, and the text repeated are a changed value. The old text
// standing beside the text (or all there is besides it) is told as kept,
// unless it is what a mask shows on its own ($, +1, a default 0).
TypedVerdict judge_typed_text(std::string_view before, std::string_view now, std::string_view text,
                              bool password = false);

// A text lower-cased as scalar values, white space dropped or kept.
std::u32string folded(std::string_view s, bool drop_space);

}  // namespace qv

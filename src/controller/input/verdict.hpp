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
// text means: every letter and digit in order, every mark between or around
// words as typed and every sign of a sum or comparison between numbers (2+2,
// 10 > 5), every line break, and the sign ("-" or "+") before each number.
// The page may change white space within a line (not join two words or
// part one) and letter case; it may add, change or move separators only
// inside and between digit groups (1000 as 1,000; 15.03.2027 as
// 15/03/2027; 555-123-4567 as (555) 123-4567), and drop all the separators of a number, not some while it
// parts the number elsewhere (2027-03-15 as 20/27/0315). It may add an
// affix that is a currency or unit sign ($, USD, kg), a scheme (https://)
// or what the field held before or showed once focused as a mask does
// ("+1 ", given as `shown`); give a number part leading zeros (8/29 as
// 08/29, 2024-1-5 as 2024-01-05, .5 as 0.5; not a card or phone number's
// group), write digits in its locale's script (١٢٣), an hour its minutes (9 as 09:00), a decimal trailing zeros or
// take them away (20 as 20.00, 20.00 as 20); and drop a phone number's
// country code the text gave apart (+1 555 123 4567 as (555) 123-4567).
// Digits or words put beside the text, a sign lost or added, a decimal
// point dropped or put in, a letter or digit dropped, and the text repeated
// are a changed value. The old text standing beside the text (or all there
// is besides it) is told as kept, unless it is what a mask shows on its own
// ($, +1, a default 0). `exact`: a text of several lines went in as one
// insertion, so the field holds it exactly (no-break spaces read as spaces,
// an empty last line shown as one more line break, as an editable area
// shows it) or did not take it, unless it kept its old text beside it.
TypedVerdict judge_typed_text(std::string_view before, std::string_view now, std::string_view text,
                              bool password = false, std::string_view shown = {}, bool exact = false);

// A text lower-cased as scalar values, white space dropped or kept.
std::u32string folded(std::string_view s, bool drop_space);

}  // namespace qv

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

// What the read-back knows of the field besides its text.
struct FieldSeen {
  bool password = false;    // a password field: it holds the exact text or did not take it
  std::string_view shown;   // what it showed once focused (a mask's "+1 ")
  std::string_view beside;  // what it shows around it (its placeholder, label, a prefix beside it)
  bool exact = false;       // a text of several lines went in as one insertion
  bool area = false;        // it is an editable area, read as the browser shows it
};

// Judges an input from what the field held before (`before`), what it
// holds now and the text typed. The text is taken when the field holds it
// exactly; otherwise, when the field changed and is no password field,
// when it holds the value the text gives as a page may have formatted it
// (same_value_at, with what the field showed and shows beside it). Old
// text standing beside the text (or all there is besides it) is told as
// kept, unless it is what a mask shows on its own ($, +1, a default 0).
// `exact`: the field holds the lines exactly (no-break spaces read as
// spaces, typographic quotes as straight ones but in code, an empty last line shown as
// one more line break, as an editable area shows it; in an editable area
// one more line break after the last line, as one laid out inline with
// its white space kept shows it) or did not take them, unless it kept its
// old text beside them.
TypedVerdict judge_typed_text(std::string_view before, std::string_view now, std::string_view text,
                              const FieldSeen& seen = {});

// A text lower-cased as scalar values, white space dropped or kept.
std::u32string folded(std::string_view s, bool drop_space);

}  // namespace qv

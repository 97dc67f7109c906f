// What the parts of the input action share (the field found and its kind,
// the focus press, the boxes of a row, the read-back, the date fields): page
// functions and helpers, each defined in the part it belongs to. The page
// helpers the parts' page functions take in (active_in.js, node_within.js,
// value_of.js, same_value.js, row_from.js, field_kind.js, editable.js,
// input_watch.js, …) are .js files of this folder, written in where a
// script names them with include().
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controller/input/fields.hpp"
#include "core/json.hpp"

namespace qv {

// How long a field that does not hold the typed text at once may take to
// show it.
inline constexpr int kHoldWaitMs = 300;

// --- the field and its kind (fields.cpp)
// "{who} does not take input - the field is disabled" (or read-only), from
// a page function's {"refused"}.
std::string refusal_text(std::string_view who, const Json& answer);

// --- the read-back (read.cpp)
// The page function `fn` for a node the action found before a wait (for the
// page to settle, for its requests): it answers null, as for a node no
// longer found by its backend id, once the node's document (or that of a
// node given to it) is no longer shown in a frame (the frame navigated or
// went): in_frame_only.js with `fn` written in. Which function it wraps is
// the caller's choice between complete texts; the lists the function takes
// (types.hpp) go in as its arguments, passed through.
std::string in_frame_only(std::string_view fn);

// --- what the page shows anew (choices.cpp)
// From a page function's {"added", "gone"} (shown_anew.js): "the page now
// shows \"a\", \"b\" and no longer shows \"c\"", or "" when the page
// shows nothing anew.
std::string shown_anew_text(const Json& answer);

// --- what a field shows around it (beside.cpp)
// What the page shows around the field `field` besides its text (its
// placeholder, its label, a prefix beside it: shown_beside.js), where it
// counts for the verdict on `text` (country_code_matters); else, and where
// the page cannot be asked, empty.
std::string shown_beside(NodeScope& scope, const PageNode& field, std::string_view text);

// --- the boxes of a row (box_rows.cpp)
// The boxes a text went through from the taker on: how many hold a part
// of it, what each holds, and the boxes past the taker that were written
// (their place in the row and what each held before).
struct BoxRun {
  int run = 1;
  std::vector<std::string> values;
  std::vector<std::pair<int, std::string>> written;
};

// While the page moves the focus on to the next text field as each part of
// the text lands (one-digit code boxes, a card number or a date in boxes),
// the rest of the text goes into the focused field, as a keyboard's typing
// would, separators skipped at the boxes' bounds; only while that field is
// the next box of the same value and empty.
BoxRun type_on(NodeScope& scope, const std::string& page_session, const TextTaker& taker, const std::string& text,
               std::string_view who);

// The boxes the focus watch let a text go into from the taker on (two or
// more): what each holds, its length limit (0 for none), and whether each
// is the next box of the same value as the one before it, as their names,
// groups, autocomplete tokens and what they hold tell; nullopt without a
// watch or with one box.
struct BoxesSeen {
  std::vector<std::string> values;
  std::vector<int64_t> limits;
  bool one = false;
};
std::optional<BoxesSeen> boxes_seen(NodeScope& scope, const PageNode& taker);
// The boxes seen are two values: the focus watch counts the focus as lost
// to the second box, so that every field is put back.
void refuse_boxes(NodeScope& scope, const PageNode& taker);

// --- date and time fields (date_field.cpp)
// A date or time field that did not take the text is set in its own
// format, or the action fails saying so; anything the check cannot tell
// keeps the typing as it is.
Status settle_date_field(NodeScope& scope, const PageNode& field, const std::string& text, std::string_view who);
// The text of the whole value when `taker` is a segment of one drawn as
// spin buttons (the month of a date field, its day and year beside it),
// its segments and separators in order; nullopt for any other element.
std::optional<std::string> segments_text(NodeScope& scope, const PageNode& taker);

}  // namespace qv

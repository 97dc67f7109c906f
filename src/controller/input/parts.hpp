// What the parts of the input action share (the field found and its kind,
// the focus press, the boxes of a row, the read-back, the date fields): page
// functions and helpers, each defined in the part it belongs to. The page
// helpers the parts' page functions take in (active_in.js, node_within.js,
// value_of.js, boxes_apart.js, row_from.js, field_kind.js, editable.js,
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
// empty and says nothing of itself that tells it apart from the box before
// (boxes_apart.js). A box left full at its length limit gives the page a
// moment, bounded, to move the focus on before the next key.
BoxRun type_on(NodeScope& scope, const std::string& page_session, const TextTaker& taker, const std::string& text,
               std::string_view who);

// Where the box the keys go into now is full at its length limit, the page
// is given a moment, bounded, to move the focus on from it: whether it did.
bool moved_on(NodeScope& scope, const PageNode& taker);

// The boxes the focus watch let a text go into from the taker on (two or
// more), each as boxes_value reads it, with its name as the page gives it;
// nullopt without a watch or with one box.
struct BoxesSeen {
  std::vector<BoxFilled> boxes;
  std::vector<std::string> names;
};
std::optional<BoxesSeen> boxes_seen(NodeScope& scope, const PageNode& taker);
// The element `node` as the scan named it ("[12] (Card part 2)"), "" for
// one the scan did not number.
std::string scanned_who(NodeScope& scope, const PageNode& node, const ScanNames& names);
// Each box seen as the scan named it ("[12] (Card part 2)"), "" for one the
// scan did not number.
std::vector<std::string> boxes_named(NodeScope& scope, const PageNode& taker, size_t count, const ScanNames* names);
// The boxes seen are two values: the focus watch counts them as split, so
// that every field is put back.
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
// The group of segments the element named is one of, or else the one the
// element its press focused (`taker`) is one of (two or more segments), as
// it shows them before a text goes in: each segment's own text and label,
// and the segment named (0 where the group as a whole was); nullopt for
// any other element.
struct SegmentGroup {
  PageNode taker;
  std::vector<std::string> before;
  std::vector<std::string> labels;
  size_t start = 0;
};
std::optional<SegmentGroup> segment_group(NodeScope& scope, const PageNode& named, const PageNode& taker);
// Types each part of `text` (its runs of letters and digits, in order) into
// a segment of its own, as a user presses each segment and types its part:
// the first part into the segment named where the parts fit from there on,
// else into the first segment the group shows; each next part
// into the segment the page moved the focus on to as the part before
// filled its own (given a moment, bounded, to move it), else into the
// segment after that one, pressed. Parts past the last segment are not
// typed; the read-back tells the text short of them. The tab is watched
// for another document as type_watching_documents watches it: one that
// came before the last character is the error, one the last character
// asked for sets `left`.
Status type_into_segments(NodeScope& scope, const std::string& sid, const SegmentGroup& group, std::string_view text,
                          std::string_view who, const ScanNames& names, bool* left);
// Each segment that changed is put back as a user's keys put it back (the
// segment pressed, its old text typed; where that does not show it, the
// segment emptied key by key); whether every segment holds its old text
// again.
bool segments_put_back(NodeScope& scope, const std::string& sid, const SegmentGroup& group, std::string_view who,
                       const ScanNames& names);
// The answer of a text typed into segments: each segment as the scan named
// it (or by its label in the page) with what it holds ("the segments hold
// [5] (year, Start date) \"2026\", ..."), "" where they cannot be read.
std::string segments_note(NodeScope& scope, const SegmentGroup& group, const ScanNames& names);

}  // namespace qv

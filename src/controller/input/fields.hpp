// The page's side of the input action: the field the named element stands
// for and what it takes (text, an option, a checked state), the refusals of
// a field that takes nothing, the element that took the focus, the checks
// right before the text goes in, the text read back, the option chosen as
// a user chooses it, and the date and time fields that ignore typed text.
// Every page function runs in the field's own frame. Each part is a file of
// its own; parts.hpp names what they share.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/input/typing.hpp"
#include "controller/input/verdict.hpp"
#include "controller/press/page_nodes.hpp"
#include "controller/press/point.hpp"
#include "core/result.hpp"

namespace qv {

enum class FieldKind { Text, Select, Checkbox, Radio };

struct InputField {
  PageNode node;
  FieldKind kind = FieldKind::Text;
  bool checked = false;  // a checkbox's or radio button's state when found
  // The element a press for the field is readied for: the named element
  // while it is in its document, else the field.
  std::optional<PageNode> pressed;
  // A widget that is no field itself but holds an editable element it
  // takes text through (a code editor's hidden text area), or shows the
  // text cursor: what takes the focus when it is pressed decides.
  bool through = false;
  // A widget with no editable part of its own: when nothing editable takes
  // the focus, it is refused as an element that takes no input.
  bool bare = false;
  // The element is a code editor's root or a line of one
  // (tree/code_editor.hpp), as the scan named it or, for an editable area,
  // as the browser edits it at the input: the editor takes the text whole,
  // as its exact text.
  bool code_editor = false;
  // That code editor's root where it lies inside the field, a larger
  // editable area: the part the text goes into.
  std::optional<PageNode> code_root;
};

// The element typed text goes to, found after the focus press.
struct TextTaker {
  PageNode node;
  // The field's own text before the typing, when the text goes in through
  // an element inside it or one its press focused.
  std::optional<std::string> field_text;
  // What the element held before the text went in.
  std::string before;
  // The element lies outside the named widget, which focused it when
  // pressed: what it is, for the answer ("the text area \"Notes\"").
  std::string elsewhere;
  // The widget as a whole, read in place of the named part of it: the
  // nearest element around it that holds the element the text went into
  // (a code editor around the line that was pressed).
  std::optional<PageNode> whole;
  // What the element showed once focused, before its old text was deleted
  // (a mask's "+1 ").
  std::string shown;
  // It is a text field or text area, as the focus press found it: the focus
  // watch is set with the checks right before the typing.
  bool watched = false;
  // Nobody sees it (a code editor's hidden text area): its own selection
  // holds none of the text of the widget it types through.
  bool unseen = false;
  // The element of the editable area `node` that is typed over alone (a
  // paragraph, a list item, a table cell named inside it), the shape of the
  // area around it before the typing (area_outside.js), and the area's
  // markup then, which a refusal puts back (with its text then, where the
  // browser edits it as plain text); the part's place in the area then
  // (part_in_place.js), where the page may draw an element anew in its
  // place.
  std::optional<PageNode> part;
  std::optional<std::string> outside;
  std::optional<std::string> markup;
  std::optional<std::string> plain;
  Json path;
  // Its text's lines went in as a paste that its editor took: they are
  // judged as its paste made them.
  bool pasted = false;
  // It types into a code editor, as the scan named the field's element.
  bool code_editor = false;
};

// What a field was read back as, to be read once more when the page settled.
struct ReadBack {
  std::string session;
  int64_t taker = -1;  // backend id of the element the text went into
  int64_t host = -1;   // of the field it types through, or -1
  // The same two as the action found them, while its objects are kept;
  // else they are found again by their backend ids.
  std::optional<PageNode> taker_node, host_node;
  int run = 1;         // how many fields from the taker on hold it together
  // The editable area the taker is a part of, and its shape around the
  // part before the typing; the area is to show that same shape.
  std::optional<PageNode> area_node;
  std::string outside;
  std::optional<std::string> markup;
  std::optional<std::string> plain;  // its text then, edited as plain text
  Json path;  // the part's place in the area before the typing
  std::string page_session;  // the tab's page session, for keys that put the area back
  std::string text, before, host_before, shown;
  // The text went into an element outside the field typed through: it
  // counts only while that field shows it.
  bool host_shows = false;
  // The taker is a segment of a value drawn as spin buttons, read with the
  // other segments.
  bool segments = false;
  // The lines went in as a paste (TextTaker::pasted).
  bool pasted = false;
};

// The field `input` works on: the named element when it takes input (an
// option stands for its select, a part of an editable area for the area,
// though a rich-text part is typed over alone: editable_part),
// the control of a named label, a field of the named element at its click
// point `p`, or the named element as a widget holding an editable element;
// without the scan's node, the field at `p` when the element there is the
// one the scan line of `names` names (else the error saying the page
// changed since the scan). An element that takes no input, or a disabled or
// read-only field, gives the refusal "{who} does not take input - …". `who`
// names the element ("[n] (label)"). `described`: what
// describe_field.js answered for `named`, when it was asked already.
Result<InputField> find_input_field(NodeScope& scope, const std::string& page_session,
                                    const std::optional<PageNode>& named, PressPoint p, std::string_view who,
                                    const ScanNames* names = nullptr, const Json* described = nullptr);

// A text quoted for an answer, cut after its first 200 characters with an
// ellipsis, so that no answer carries a long text whole.
std::string quoted_text(std::string_view text);

// What is left of `text` once each box of `boxes` took its part, in order
// (letter case apart, white space of the text aside): separators of the
// text where a box starts (white space, punctuation: the "/" of a date, the
// spaces of a card number) stand for the bound between boxes, and those the
// rest starts with are dropped; nullopt when a box holds something else, or
// nothing. One box: what is left once it took the text's start.
std::optional<std::string> text_after_boxes(std::string_view text, const std::vector<std::string>& boxes);

// The parts of a value typed whole into a group of segments, one for each
// segment: the runs of letters and digits of `text`, in order (what parts
// them, "/" of a date, ":" of a time, white space, goes into no segment).
std::vector<std::string> value_parts(std::string_view text);

// One box of a run a text went into, as the focus watch saw it: what it
// held before the text and holds now, its length limit in UTF-16 code
// units (0 for none), and whether the page moved the focus off it after
// its last character.
struct BoxFilled {
  std::string before;
  std::string value;
  int64_t limit = 0;
  bool moved_on = false;
};
// What a run of boxes made of a text: whether they are one value, and the
// separators of the text that went into no box, one entry per bound
// between two boxes that had any (white space aside).
struct BoxesValue {
  bool one = false;
  std::vector<std::string> skipped;
};
// Boxes are one value only where the page itself moved the focus from each
// box to the next (every box but the last moved on from), each box past
// the first was empty before, each is left full (at its length limit; one
// with none, full once the page moved on from it, and the last, that the
// page had nowhere to move from, where every box has no limit and holds as
// many characters as it), and together they hold the whole text, save
// only separators between one box's part and the next. Fewer than two
// boxes are no run.
BoxesValue boxes_value(std::string_view text, const std::vector<BoxFilled>& boxes);

// The state a checkbox text names (true, yes, on, 1, checked / false, no,
// off, 0, unchecked; trimmed, any case); nullopt for any other text.
std::optional<bool> box_state_named(std::string_view text);
// The state a box of `kind` is to end in, or the refusal: a text naming no
// state, or a false text for a radio button.
Result<bool> wanted_box_state(FieldKind kind, std::string_view text, std::string_view who);
// After the press and the page's own handlers: the box holds `want`, or
// the error saying it did not stay so. A box the page brings there a
// little later (a switch that flips once its save request returns) is
// waited for.
Status box_stayed(NodeScope& scope, const InputField& field, bool want, std::string_view who);

// Before the focus press: the element focused in the field's document, as
// `along` asked it when it did (`focused_before_ask`), else asked now.
CdpCommand focused_before_ask(NodeScope& scope, const InputField& field);
std::optional<PageNode> focused_before(NodeScope& scope, const InputField& field, const RideAlong* along = nullptr);

// What an element holds now, read as the read-back reads it (a field's
// value, an editable area's text); nullopt when the page cannot be asked.
std::optional<std::string> text_held(NodeScope& scope, const PageNode& node);

// After the focus press at `p`: the element that took the focus through
// it, when that is the field, an editable element inside it, or one the
// page moved the focus to in answer to the press and put in the field's
// place; else "{who} did not take the focus, so nothing was typed into it"
// (also when the focus only stayed where it was before the press), or the
// refusal of a field that turned disabled or read-only. A widget that is no
// field types through the element its press focused when that element lies
// at the widget's place, is seen by nobody (an editor's hidden text area),
// or the widget made way for it; else "{who} handed the focus to {what},
// so nothing was typed" ("the text field \"Search the shop\"").
Result<TextTaker> focus_taker(NodeScope& scope, const std::string& page_session, const InputField& field,
                              const std::optional<PageNode>& before, PressPoint p, std::string_view who);

// What the taker showed right before the text went in, read with the
// checks then; unset (or the defaults) when the page could not be asked.
struct ReadyField {
  std::optional<std::string> held;  // what it holds, as text_held reads it
  KnownField known;                 // whether it holds one line, its room
  bool watched = true;              // a text field or text area: the focus watch applies
  bool counted = false;             // it holds text, and its input events are counted from now on
  bool watching = false;            // the focus watch was set on it with the checks
  std::optional<std::string> outside;  // the shape of the area around the taker's part
  std::optional<std::string> markup;   // the area's markup then
  std::optional<std::string> plain;    // its text then, where it is edited as plain text
  Json path;                           // the part's place in the area then
};

// The named element of the editable area `field` when it is a part of it
// typed over alone (area_part: any element inside the area, editable with
// it), else nullopt: the whole field is typed over (a line of a code editor
// stands for the editor).
std::optional<PageNode> editable_part(NodeScope& scope, const InputField& field);

// Right before the text goes in: the taker still has the focus and takes
// input, and its whole content is selected (through the field itself when
// the page cancelled the select-all key), or only what its part holds.
// Given `seen`, what the typing asks of the taker next is read in the same
// call, and with `watch` too, the focus watch (watch_focus) is set last on
// a text field or text area, with what it holds as its old text.
Status ready_to_insert(NodeScope& scope, const TextTaker& taker, std::string_view who,
                       ReadyField* seen = nullptr, bool watch = false);

// After the text went in and before any Enter: the taker (or the field it
// types through) took the text as `judge_typed_text` decides, or the error
// says what it holds. The answer is the note a success adds to its message
// (what the page made of the text, where it went), "" for none. A date or
// time field that did not take the text is set in its own format, or the
// action fails saying so. Anything the check cannot tell keeps the typing as
// it is. `back`, when given, is filled for the read once the page settled.
// When the page moved the focus on to the next text field as the text went
// in, the rest of the text is typed there only while that field is an
// empty box that says nothing of itself telling it apart from the one
// before (type_on), separators skipped at the boxes' bounds. The boxes took
// the text only as one value (boxes_value); the note then names each box
// as the scan named it (`names`) with what it holds, and the separators no
// box took. Otherwise every field is put back and the answer, an error,
// names each box and what it took; without a watch, the boxes written past
// the taker are put back and the taker alone is judged. A segment of a
// value drawn as spin buttons is read with the other segments. A widget
// typed through an element outside it took the text only once the widget
// shows it.
struct CountedInputs;
Result<std::string> holds_text(NodeScope& scope, const std::string& page_session, const InputField& field,
                               const TextTaker& taker, const std::string& text, std::string_view who,
                               ReadBack* back = nullptr, const CountedInputs* counted = nullptr,
                               const ScanNames* names = nullptr);

// Given to holds_text when the taker's input events were counted from right
// before the keys (it held text then): their number is read with the first
// read-back. A taker that got input events and then shows what it held
// before took the keys and wrote the new text in its own format (1,000
// typed again as 1000), so that is no old text left beside the new; nor is
// the widget's text (`host`, read before the keys when it could be) while
// the widget shows it still.
struct CountedInputs {
  std::optional<std::string> host;
};

// The answer of a text that went into several boxes: each box as
// `named` names it ("" for none) with what it holds, then the separators
// of the text no box took (" - the text went into 2 boxes: [5] (MM)
// \"12\", [6] (YY) \"27\"; \"/\" went into no box").
std::string boxes_note(const std::vector<std::string>& named, const std::vector<std::string>& values,
                       const std::vector<std::string>& skipped = {});
// The refusal of a text the page moved on into boxes that are not one
// value, each box named with what it took.
std::string boxes_refusal(std::string_view who, std::string_view text, const std::vector<std::string>& named,
                          const std::vector<std::string>& values);

// Once the page settled: the field read back still took the text (one
// read), or the error says what it holds now.
Status still_holds_text(NodeScope& scope, const ReadBack& back, std::string_view who);

// Once the page settled: the box still holds `want` (one read), or the
// error of `box_stayed`. `node`: the box as the action found it, while its
// objects are kept; else it is found again by its backend id.
Status box_still(NodeScope& scope, const std::string& session, int64_t box, FieldKind kind, bool want,
                 std::string_view who, const std::optional<PageNode>& node = std::nullopt);

// A select an option was chosen in, to be read once more when the page
// settled.
struct ChosenOption {
  std::string session;
  int64_t select = -1;  // backend id of the select
  std::string text;     // the option asked for
  bool held = true;     // the select showed it right after the choice
  // The requests and frames the change made the page send were answered
  // (or there were none) before the wait's bound.
  bool answered = true;
  // The select as the action found it, while its objects are kept; else
  // it is found again by its backend id.
  std::optional<PageNode> node;
};

// While a text goes into `taker` (which held `orig` before the input):
// each key and insertion first looks where the focus is. The text goes on
// only into `taker`, the field the page drew anew in its place, or an empty
// box of the same value; once the focus is anywhere else the keys are held
// back.
void watch_focus(NodeScope& scope, const PageNode& taker, const std::string& orig);

// What the focus watch saw: whether the focus left (`to`: where, "the text
// field \"CVC\"", empty for nowhere), what had gone in by then, the field
// the page drew anew in the taker's place (`now`), what each box the text
// went into holds.
struct FocusWatched {
  bool left = false;
  std::string to;
  std::string typed;
  bool drawn = false;
  std::optional<PageNode> now;
  std::vector<std::string> boxes;
  bool split = false;  // the boxes the text went into were two values
};
// Where the focus is at the end counts as where it went while the text
// went in: never (`None`), as for a next key (`Rest`: not all of the text
// went in), or only where the element there changed meanwhile (`Changed`:
// all of it went in; the page may move the focus on once the text is in),
// and then a field that changed and holds what `text` lacks in the taker
// (keys a page's own listener carried there) counts too; or the focus
// counts as left (`Away`: the keys reached a field the watch does not see).
enum class FocusLook { None = 0, Rest = 1, Changed = 2, Away = 3 };
// `end`: the watch ends; `undo`: once the focus left, the watch ends and
// every field the text went into, or that changed since the watch was set,
// holds its old text again. nullopt without a watch.
std::optional<FocusWatched> focus_watched(NodeScope& scope, const PageNode& taker, bool end, bool undo,
                                         FocusLook look = FocusLook::None, const std::string& text = {});
// Right before an Enter, once the page had a moment to act on the last
// key: what it moved the focus to off the field `taker` and the boxes the
// text went into, as the ended focus watch saw them ("the link
// \"Paris\""), "" when nothing the page shows has it (the field let go of
// it); nullopt while the focus is there, or without a watch.
std::optional<std::string> focus_away(NodeScope& scope, const PageNode& taker);
// Types `text` into the focused field `field` as type_within does, while
// the tab's page is watched for another document, as a press watches it
// (navigating_away): the keys before the last character go in first, and a
// document the page then asked to load in place of its own or of the
// field's frame, that came or is still on its way once a bounded wait ran
// out (a request that ended leaving the document is none), is the error:
// the text did not all go in. Either way, a new document sets
// `left` (one the last character asked for is told as a press that loads
// one is).
// An address change within the document, the field still in it, is none.
// `page_session`: the tab's page session; `pasted` as `type_within` sets it.
Result<std::string> type_watching_documents(NodeScope& scope, const std::string& page_session, const PageNode& field,
                                            std::string_view text, const KnownField& known, std::string_view who,
                                            bool* left, bool* pasted = nullptr);

// The refusal of a text in whose typing the page loaded another document
// before its last character went in.
std::string new_document_text(std::string_view who, std::string_view text);

// The refusal of a text whose focus left the field: "{who} lost the focus
// to {where} while the text went in, so nothing was typed into it".
std::string focus_left_text(std::string_view who, const FocusWatched& w);

// The documents of the tab's frames, of its renderer and of others, save
// the one that holds `field`, each guarded (frame_guard.js): a key the
// browser hands one of them while a text goes into `field` (the page moved
// the focus there) is held back, and the field it was meant for noted.
std::vector<PageNode> guard_frames(NodeScope& scope, const std::string& page_session, const PageNode& field);
// The guards of `guard_frames` end: each field the keys reached holds its
// old text again. Those fields, as the answers name them, in the order the
// keys reached them; "" for a frame whose document the keys reached for no
// field of its.
std::vector<std::string> unguard_frames(NodeScope& scope, const std::vector<PageNode>& docs);
// The refusal of a text whose keys reached the fields `reached` of other
// frames, as focus_left_text tells it, the focus left to the first named
// (a key held back there ends the typing, so no later key reaches another),
// else to where the watch saw it go.
std::string keys_reached_text(std::string_view who, FocusWatched w, const std::vector<std::string>& reached);

// A select's option whose shown text or value matches `text` (exact, then
// trimmed and case-insensitive), chosen with the input and change events;
// the error names what went wrong (no such option, a disabled one, a page
// that put the choice back). Given `after`, it is filled for the read once
// the page settled, and a select that does not show the option right after
// the choice (a placeholder the page shows while it acts on it) is left to
// that read.
Status choose_option(NodeScope& scope, const InputField& field, const std::string& text, std::string_view who,
                     ChosenOption* after = nullptr);

// Once the page settled (and the requests the choice started answered):
// a select that shows the option chosen took it, and the answer is the note
// quoting what the page shows anew (shown_anew_note); one that does not is
// never a success: the error says the page took the change once and set
// the select back to what it shows now, quotes what the page shows anew,
// and says that choosing the option again sends the change again.
Result<std::string> option_still(NodeScope& scope, const ChosenOption& chosen, std::string_view who);
// Whether the page hears the change of the select chosen, as the browser
// tells: a "change" or "input" listener on it, on a node around it (out of
// shadow roots), or on its window; true when that cannot be read.
bool change_heard(NodeScope& scope, const ChosenOption& chosen);
// Once a select was chosen: until the page set it back, or held still
// for a moment since the change or its last change, at most 2 s from the
// change.
void page_held_still(NodeScope& scope, const PageNode& select);

}  // namespace qv

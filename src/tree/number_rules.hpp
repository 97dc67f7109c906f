// The rules that settle, once a document's elements are judged one by one,
// which of its records take numbers and what names them: transparent
// controls, sliders drawn by plain elements, nameless boxes (an editor's
// among them) and labels.
#pragma once
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tree/collect_reading.hpp"

namespace qv::collect_detail {

// One document's records and what its collection knows of them.
struct DocumentRecords {
  const SnapshotTables& snap;
  const SnapshotDocument& doc;
  const AxNodeMap& ax;
  uint64_t document;
  const ElementSets& sets;
  const ScanLimits& limits;
  double ox, oy;
  std::vector<ScanElement>& out;
  size_t first_record;                // the document's first record in `out`
  std::vector<uint8_t>& represented;  // per node: it has a record, or one swallowed it
  std::vector<uint8_t>& controls;     // per node: it has an interactive record
  NodeTextMemo& memo;
  IdIndex& ids;
  FadeMemo& faded;
};

// An element that hears clicks: one in the snapshot's clickable set or with
// a press listener of its own; not the body or root of a document, which
// hear them for the whole page.
struct HeardForClicks {
  const SnapshotTables& snap;
  const SnapshotDocument& doc;
  const PressHints* hints;
  bool operator()(int64_t n) const;
};

// Whether an element, or one it sits in up to its document, hears clicks.
using ClickHeard = UpwardMemo<HeardForClicks>;

// Whether element `node` (layout row `row`) shows a pointer cursor of its
// own: its cursor is the pointer and its parent's is not.
bool shows_own_pointer(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, int64_t row);

// Whether an element is a list of alike items: two or more laid-out
// elements of one tag, class and role with words or pictures in each, and
// no words of its own beside them; items written inline (words in spans)
// only when each stands on a line of its own. A button, link or other
// control is no such list. Read once per element.
class AlikeItems {
 public:
  AlikeItems(const SnapshotTables& snap, const SnapshotDocument& doc) : snap_(snap), doc_(doc) {}
  bool of(int64_t list);

 private:
  bool judge(int64_t list) const;
  const SnapshotTables& snap_;
  const SnapshotDocument& doc_;
  std::unordered_map<int64_t, bool> known_;
};

// Whether an element that only its pointer cursor would make a control is
// a part of the control around it: it shows the pointer because the element
// it sits in does (not the body or root), and that stands below an element
// that hears clicks; a pseudo-element, which its element draws, never is. A
// card that hears clicks has one number: its title and
// price take none; items of a list each showing a pointer of their own keep
// theirs. A box heard as a whole stops at a list of alike items (a menu's
// options under the menu's one listener): where the list is that box, each
// item is a control of its own; a list inside a card heard as a whole (its
// features) stays a part of the card.
bool is_pointer_part(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, ClickHeard& heard,
                     AlikeItems& lists);

// Whether an element takes presses only as a part of the box around it: it
// shows the pointer because that box does, and hears clicks there.
bool inherits_press(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, ClickHeard& heard);

// Whether an inline element inside a line of text, below an element that
// hears clicks, is a control of its own and is judged apart from the line:
// it has a name or a role of its own (aria-label, aria-labelledby, title, a
// role attribute) and a pointer cursor or a place in the focus order
// (tabindex) of its own, or an icon without words that shows a pointer of
// its own (a sort mark beside its column's words). A date picker's day
// cells are, and an icon beside the words of a line; a card's price, named
// for readers but pointed and focused as the card, is not.
bool stands_apart_in_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node);

// A transparent form control given a record: where, and its node and row.
struct TransparentControl {
  size_t record;
  int64_t node;
  int64_t row;
};

// A transparent control keeps its record only where it shows to a user: a
// todo row's checkbox drawn by the circle beside it keeps its number; a
// field at opacity 0 over empty space (a trap for robots) gets none.
void keep_shown_transparent_controls(DocumentRecords& d, const std::vector<TransparentControl>& ghosts);

// Whether an input of this type (lower case, white space folded) takes
// typed text: it is neither pressed (a button, a box to tick, a file
// picker, a range) nor hidden.
bool is_typed_input_type(std::string_view type);

// What the page draws for a control the user cannot see: a range's rail
// and handle (elements with a box), a text control's text (words laid out).
enum class DrawnBy { Parts, Text };

// The box a control `n` the user cannot see is drawn by: the nearest
// element around it (up to its tree's root, below the body) with a box of
// its own that holds what the page draws for it (`drawn_by`) and no other
// control; -1 when there is none.
int64_t drawn_control_box(const SnapshotTables& snap, const SnapshotDocument& doc, const AxNodeMap& ax, int64_t n,
                          const ScanLimits& limits, double ox, double oy, DrawnBy drawn_by);
// The layout row of the handle drawn for range input `n` in its box `box`;
// -1 when none is drawn there.
int64_t range_thumb(const SnapshotDocument& doc, int64_t n, int64_t box);

// The box that draws a range input clipped to nothing, and the elements in
// it, are the range's: they take no number of their own.
void drop_range_parts(DocumentRecords& d, const std::vector<int64_t>& boxes);

// A text control the user cannot see (clipped to nothing, transparent)
// inside the box that draws its text, and that box.
struct UnseenTextControl {
  int64_t control;
  int64_t box;
};

// A text control the user cannot see has its number on the box that draws
// its text (an editor keeping its hidden text area at its caret): where a
// control numbered inside that box lies at the text control, the text
// control takes no number of its own. One no such control lies at keeps its
// own: no box takes a number for it.
void number_unseen_text_controls_on_their_boxes(DocumentRecords& d, const std::vector<UnseenTextControl>& unseen);

// A slider drawn by plain elements has one number, at its handle, named by
// its label and showing its value; its track, which hears the presses, has
// none, and a handle with a name of its own keeps it.
void number_drawn_sliders(DocumentRecords& d, std::unordered_set<int64_t>& nameless);

// A nameless element pressed as a whole is named by what it holds (a card
// by its text); one that holds several controls (a grid hearing its cells'
// presses) or one control and nothing else to read passes its presses on to
// them and takes no number, unless it is an editor's box that draws the
// lines of a hidden field (a list of buttons is no editor). A control whose
// pointer parts take no record of their own (`part_owners`: a card's title
// and price) is named by all it reads, theirs included, unless the page
// names it.
void name_nameless_boxes(DocumentRecords& d, const std::unordered_set<int64_t>& nameless,
                         const std::unordered_set<int64_t>& part_owners);

// A line of text that a pointer part of a control reads: the part's node
// and the control's.
struct PartLine {
  int64_t part;
  int64_t owner;
};

// A control named by all it reads says each text once: the lines of its
// parts that its name holds go (an inbox row heard as a whole).
void drop_lines_read_in_names(DocumentRecords& d, const std::vector<PartLine>& lines);

// A label whose control has a number of its own takes none (it stays the
// text it shows); one the page hears clicks on itself keeps its number.
void unnumber_labels_of_numbered_controls(DocumentRecords& d, const std::unordered_set<int64_t>& labels);

}  // namespace qv::collect_detail

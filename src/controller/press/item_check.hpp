// Whether the item a press is meant for reads as the model knows it: the
// whole text of the item (tree/rows.hpp) compared with what the model was
// last told it reads, no meaning read into any word or number of it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "browser/scanner_state.hpp"

namespace qv {

// A part of an item that reads otherwise: as the model was told it and as it
// reads now, each with the words around it that place it.
struct ItemPart {
  std::string was;
  std::string now;
};

enum class ItemIs {
  AsTold,     // reads as the model was last told
  Moving,     // otherwise only in a part seen changing on its own again and again
  Otherwise,  // another text: the press is refused
};

struct ItemVerdict {
  ItemIs is = ItemIs::Otherwise;
  std::vector<ItemPart> parts;  // Otherwise: the parts that differ
};

// The verdict on an item that reads `now` (row_key), `seen` being what the
// module read of it (its last reading what the model was told; none: `now`
// is as told), `own` the element's own text, `others` what the other items
// of its list read (now, and as the module read them). An item reads as
// told where its text is the same.
// Otherwise, it goes ahead only where it
// differs in parts the module saw change on its own twice (between the
// first two readings, and again since; the last two where a refusal told the
// model those parts changed), each part on its own and in as many words as
// it read at one of those readings (the text alone cannot tell where a
// name ends and a part begins), the rest of it (the
// text between and around them) the same at every such reading and now,
// holding more than the element's own words (unless a refusal told the
// model those parts changed on its own: `seen.told_moving`) and telling it
// from every other item of `others` as text: no other item reads that rest
// whole and in order, whatever stands in its parts and in however many
// words.
ItemVerdict check_item(const ItemReads& seen, std::string_view now, std::string_view own,
                       const std::vector<std::string>& others);

// Readings of one item kept at most: the last few tell what moved.
inline constexpr size_t kMostReads = 4;

// The module read the item anew (a scan): `reading` is what the model is
// told it reads. `on_its_own`: the module did not act on the page since
// its last reading, so a change since is the page's own and is kept beside
// the readings before; otherwise it replaces them.
void add_reading(ItemReads& seen, std::string reading, bool on_its_own);

// The module read the item at a scan that watched it while it waited for
// the page to settle: `start` is what it read when the wait began, `later`
// what it read once each of its texts had changed once ("" where it read
// as `reading`). `on_its_own` as add_reading's, for the wait's start;
// `acted_before`: the module may have acted since it last read the item (or
// acted at all, where it never read it), so that the first change in the
// wait may be its doing and only a further one is the page's own (`later`).
// `others`: what the other items of its list read at the scan and while it
// waited. Where the parts that changed leave the rest of the item reading
// as one of those does, the list's items traded places (drawn by their
// place, their figures moving too), no part of this one changed: the wait
// counts for nothing.
void add_scan_reading(ItemReads& seen, std::string reading, const std::string& start, const std::string& later,
                      bool on_its_own, bool acted_before, const std::vector<std::string>& others);

// A refusal tells the model that the item reads `now` (add_reading). Where
// the change is the page's own, the refusal says so, and the model's next
// press, made knowing it, is its answer: the part that changed may move on
// (check_item). Returns `on_its_own`.
bool take_refusal(ItemReads& seen, std::string reading, bool on_its_own);

// After the module's own press of the item (`seen.pressed`), which read
// `after` once the page answered it: what the item reads then is what the
// next press compares with, unless another item of its list read that
// before the press (`seen.others`: a Move up, an Archive that shifted the
// list); then the reading before stays.
void take_press_result(ItemReads& seen, std::string_view after);

// Whether the module saw the page change the item on its own since the
// module last acted (readings kept beside each other, add_reading).
bool seen_changing(const ItemReads& seen);

// The module acted on the page (a press elsewhere, a key, typing, a scroll): what any item reads from now on may be its doing, no change of
// its own. Each item of `memory` but `except` keeps only what the model was
// last told it reads.
void keep_told_only(ItemMemory& memory, const ItemReads* except = nullptr);

// Whether `check_item` may need `others`: only a part seen changing twice
// reads them.
bool item_may_move(const ItemReads& seen, std::string_view now);

// The parts in which `now` differs from `was`, each with a few words around
// it (an ellipsis where a quote starts or ends inside the text); at most a
// few.
std::vector<ItemPart> item_parts(std::string_view was, std::string_view now);

}  // namespace qv

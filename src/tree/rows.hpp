// The item an element stands for in its page: the nearest box around it
// whose text tells it from every other element of its name and role (the
// row of a list, the card of a lone result), and the whole text that box
// reads. The scan keeps both per numbered element (how many boxes up the
// item is, and its text), so that a press can tell the item it meets from
// another drawn in its place; the press reads the box the same number of
// boxes up in the page the same way (`row_function`).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "tree/snapshot_tables.hpp"

namespace qv {

// Boxes above an element looked at for its item.
inline constexpr int kRowLevels = 12;

// A text as items are compared: each run of white space one space, none at
// either end. Never cut.
std::string row_key(std::string_view text);

// One element whose item is asked: its name and role as one key (`kin`:
// elements of one kin are namesakes) and the text it reads itself.
struct ItemAsked {
  std::string kin;
  std::string own;
};

// The text of the box `level` boxes above element `k` (1: its parent), as
// an item reads; nullptr where there is no such box.
using BoxTextAt = std::function<const std::string*(size_t k, int level)>;

// How many boxes above each element its item is (0: none). The item is the
// nearest box, at most kRowLevels up, whose text differs from that of the
// box as many boxes up around every other element of its kin, and from the
// element's own text: a button group or a count that reads alike on every
// row is not the item, its row is. An element with no namesake, or one no
// box tells apart (rows that read alike), takes the nearest box that holds
// more than its own words. Whatever the boxes' tags, classes or siblings.
std::vector<int> item_levels(const std::vector<ItemAsked>& elements, const BoxTextAt& box);

// An element of a snapshot document whose item is asked.
struct ItemNode {
  int64_t node = -1;
  std::string kin;
};
struct ItemRead {
  int levels = 0;    // as item_levels gives it
  std::string text;  // its item's text (row_key), "" when it has none
  std::string own;   // its own text
};

// The items of elements of one snapshot document, each box read once. A
// box's text is that of every text node under it, and the alt text of every
// image, outside shadow roots and outside the fields under it (a text area,
// a select, an editable area, an element whose role is a field's: what a
// user sets there is no part of what tells the item, as an input's value is
// none), texts of different elements kept apart by a space, uncut. A box
// is looked for inside the element's document or shadow root, below its
// body.
std::vector<ItemRead> items_of(const SnapshotTables& snap, const SnapshotDocument& doc,
                               const std::vector<ItemNode>& elements);

// What a watch over the page saw of its texts while a scan waited for it
// to settle, by backend node id: each text node that changed, with the
// text it held when the watch began (`start`) and, where it changed again,
// the text it held after its first change (`later`); and the elements whose
// children were added or removed otherwise than one text node put in
// another's place (`redrawn`; for a shadow root's own children, its host),
// or whose image text changed.
struct WatchedTexts {
  std::unordered_map<int64_t, std::string> start;
  std::unordered_map<int64_t, std::string> later;
  std::unordered_set<int64_t> redrawn;
};

// What the item `levels` boxes above element `node` read while the scan
// waited, rebuilt from the texts its nodes held: `start` when the watch
// began, `later` after each text's first change (texts that changed once
// read as now). Empty where it read as now, where the box or an element in
// it was redrawn, or where every text of it outside the element changed
// and there were several (the item drawn anew in its nodes, not a part of
// it; a lone text, such as a label that holds a name and a figure, is
// left to the words the readings share).
// Where its reading is kept, `beside` holds what the other boxes beside
// the item's box (its parent's other elements, hidden ones too) read at the
// scan and, where they read otherwise, when the wait began: a list whose
// rows traded places reads another row's name there. None where the list
// gained or lost a box while the scan waited (its rows may have moved), or
// where the boxes beside it read more than kMostBesideChars.
inline constexpr size_t kMostBesideChars = 100000;
struct ItemBefore {
  std::string start;
  std::string later;
  std::vector<std::string> beside;
};
// One per element of `items` (its node and how many boxes up its item is).
std::vector<ItemBefore> items_before(const SnapshotTables& snap, const SnapshotDocument& doc,
                                     const std::vector<std::pair<int64_t, int>>& items, const WatchedTexts& watched);

// The text of `node` itself, read as an item's text is (`node` read even
// where it is a field).
std::string own_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node);

// The page's own reading of the same, run on the element `this` with
// `row_limits()` as its first argument: see tree/row_texts.js.
const std::string& row_function();

// The limits of the page's item reading, {"levels"}: the argument of
// `row_function`, and of any page function that includes tree/row_texts.js
// or tree/row_reading.js.
const Json& row_limits();

}  // namespace qv

// The row an element sits in: the nearest list item, table row or card
// around it, and the text that row reads. The scan keeps it per numbered
// element, so that an element drawn anew since can be told from another
// row's element of the same name; the press reads the row of what it finds
// the same way in the page (`row_function`).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.hpp"
#include "tree/snapshot_tables.hpp"

namespace qv {

// Ancestors looked at for a row, and the characters of its text kept.
inline constexpr int kRowLevels = 12;
inline constexpr size_t kRowChars = 200;

// A row's text as it is compared: each run of white space one space, none
// at either end, cut to kRowChars characters.
std::string row_key(std::string_view text);

// The rows of one snapshot document, each read once.
struct RowMemo {
  std::unordered_map<int64_t, std::string> text;  // row node -> its key
  // parent node -> how many of its element children have each kind (a tag
  // and a class, each as a number: see `names` and `classes`)
  std::unordered_map<int64_t, std::unordered_map<uint64_t, uint32_t>> kinds;
  // The number of each tag (by the string of its name, lowercased) and of
  // each class text, given in the order first met.
  std::unordered_map<int64_t, uint32_t> names;
  std::unordered_map<std::string, uint32_t> lowered_names;
  std::unordered_map<std::string_view, uint32_t> classes;
};

// The key of the row around `node` (one of its ancestors, itself not, up to
// kRowLevels, inside its document or shadow root): an `li`, `tr` or
// `article`, an element whose role is listitem, row or article, or a card:
// an element beside another of its tag and class (a table's cell is none).
// Its text is that of every text node under it, and the alt text of every
// image, outside shadow roots and outside the fields under it (a text area,
// a select, an editable area, an element whose role is a field's: what a
// user sets there is no part of what tells the row's item, as an input's
// value is none), texts of different elements kept apart by a space. ""
// when there is no row.
std::string row_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, RowMemo& memo);

// The text of `node` itself, read as a row's text is (`node` read even where
// it is a field).
std::string own_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node);

// The page's own reading of the same, run on the element `this` with
// `row_limits()` as its argument; gives the row's text uncut (white space
// kept, up to a few times kRowChars), or "".
const std::string& row_function();

// The limits of the page's row reading, {"levels", "bytes"}: the argument of
// `row_function`, and of any page function that includes tree/row_texts.js
// or tree/row_reading.js. `row_function` takes `true` as its second argument
// for the row's text as a person reads it (white space kept as one space).
const Json& row_limits();

}  // namespace qv

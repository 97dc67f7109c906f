// Element collection: one snapshot document (and the same-process child
// documents inside it) turned into ScanElement records: interactive
// elements, landmarks and visible text, each with its visible box: the part
// that the clip and the scroll boxes it sits in leave in view.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tree/scan_element.hpp"
#include "tree/snapshot_tables.hpp"

namespace qv {

// Computed-style columns, in the order the snapshot is asked for them.
enum StyleColumn : size_t {
  kStyleCursor = 0,
  kStylePointerEvents = 1,
  kStyleVisibility = 2,
  kStyleOpacity = 3,
  kStyleBorderLeft = 4,
  kStyleBorderTop = 5,
  kStyleOverflowX = 6,
  kStyleOverflowY = 7,
  kStylePosition = 8,
};

// The text of node `node` from its text nodes and inline children
// (white space folded, uncut); memoised per document.
struct NodeTextMemo {
  std::vector<std::string> text;
  std::vector<uint8_t> state;  // 0 not built, 1 in progress, 2 built
};
std::string node_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node,
                      NodeTextMemo& memo);

// The accessibility facts of same-process child document `document`, asked
// for when the collection enters it; nullptr: its parent's facts serve.
using ChildAxFn = std::function<const AxNodeMap*(uint64_t document)>;

// Appends the records of document `document` (and, up to 8 levels deep, of
// its same-process child documents) to `out`; records every measured box in
// `node_boxes`. Never fails: what the snapshot lacks reads as empty.
void collect_document_elements(const SnapshotTables& snap, uint64_t document, uint64_t frame,
                               const ScanRect& clip, const AxNodeMap& ax, const ElementSets& sets,
                               double ox, double oy, const ScanSignals& signals,
                               const ScanLimits& limits, std::vector<ScanElement>& out,
                               NodeBoxes& node_boxes, uint32_t depth, const ChildAxFn& child_ax = {});

// One session's turn once its replies are in: the top document's scroll
// offsets turned into the document offset (frame offset minus scroll), then
// the collection of document 0. A snapshot without documents adds nothing.
void collect_session_elements(const SnapshotTables& snap, uint64_t frame, const ScanRect& clip,
                              double frame_x, double frame_y, const AxNodeMap& ax,
                              const ElementSets& sets, const ScanSignals& signals,
                              const ScanLimits& limits, std::vector<ScanElement>& out,
                              NodeBoxes& node_boxes, const ChildAxFn& child_ax = {});

}  // namespace qv

// Element collection: one snapshot document (and the same-process child
// documents inside it) turned into ScanElement records: interactive
// elements, landmarks and visible text, each with its visible box: the part
// that the clip and the scroll boxes it sits in leave in view.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tree/scan_element.hpp"
#include "tree/snapshot_tables.hpp"
#include "tree/press_listeners.hpp"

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
  kStyleBorderRight = 9,
  kStyleBorderBottom = 10,
  kStyleContain = 11,
  kStyleClipPath = 12,
  kStyleOverlay = 13,  // "auto" for an element in the top layer
  kStyleBackgroundImage = 14,
};

// The computed styles the collection reads, in the order of StyleColumn.
inline constexpr const char* kScanStyles[] = {
    "cursor",   "pointer-events", "visibility",         "opacity",             "border-left-width",
    "border-top-width", "overflow-x", "overflow-y",     "position",            "border-right-width",
    "border-bottom-width", "contain", "clip-path",      "overlay",             "background-image"};

// The part of `box` (an element's border box) that clip-path value `value`
// leaves visible, as the bounding box of its basic shape; nullopt when the
// value clips nothing or is a shape not read here (it is taken to clip
// nothing).
std::optional<ScanRect> clip_path_bounds(std::string_view value, const ScanRect& box);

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

// What the clip and the scroll boxes around them leave in view of the
// insides of frame owners whose documents the snapshot does not hold (frames
// of another renderer), by the owner's backend node id; nullopt: nothing.
using FrameViews = std::unordered_map<int64_t, std::optional<ScanRect>>;

// The part of `clip` (a frame's place in the viewport) that the view of its
// owner `owner` leaves visible: all of it when the view is not known, nullopt
// when nothing is left.
std::optional<ScanRect> seen_through_owner(const FrameViews& views, int64_t owner, const ScanRect& clip);

// Appends the records of document `document` (and, up to 8 levels deep, of
// its same-process child documents) to `out`; records every measured box in
// `node_boxes`, and the views of other renderers' frames in `views` when
// given; `hints`: what the browser told of the presses the elements take
// beyond the snapshot's clickable set, when asked. Never fails: what the snapshot lacks reads as empty.
void collect_document_elements(const SnapshotTables& snap, uint64_t document, uint64_t frame,
                               const ScanRect& clip, const AxNodeMap& ax, const ElementSets& sets,
                               double ox, double oy, const ScanSignals& signals,
                               const ScanLimits& limits, std::vector<ScanElement>& out,
                               NodeBoxes& node_boxes, uint32_t depth, const ChildAxFn& child_ax = {},
                               FrameViews* views = nullptr, const PressHints* hints = nullptr);

// One session's turn once its replies are in: the top document's scroll
// offsets turned into the document offset (frame offset minus scroll), then
// the collection of document 0. `seen`: the part of `clip` that the scroll
// boxes around the session's frame leave visible (nullopt: none; what they
// hide is kept and flagged like content of the session's own scroll boxes).
// A snapshot without documents adds nothing.
void collect_session_elements(const SnapshotTables& snap, uint64_t frame, const ScanRect& clip,
                              const std::optional<ScanRect>& seen, double frame_x, double frame_y,
                              const AxNodeMap& ax, const ElementSets& sets, const ScanSignals& signals,
                              const ScanLimits& limits, std::vector<ScanElement>& out,
                              NodeBoxes& node_boxes, const ChildAxFn& child_ax = {},
                              FrameViews* views = nullptr, const PressHints* hints = nullptr);

}  // namespace qv

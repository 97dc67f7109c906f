// What stands at a press point, and whether it is the element to press:
// the browser's hit test there, through frames of every kind and shadow
// roots of both modes, told against the scan's node of the element or,
// where the page drew the element anew, against its scan line
// (target.hpp); the point readied over what shows of the element, and
// the errors that name its cover or say that the page changed.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "controller/press/page_nodes.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

// A press point, in the page's (visual) viewport pixels, as mouse events
// take them.
struct PressPoint {
  double x = 0.0;
  double y = 0.0;
  // The point lies on a part of the element away from its centre: only the
  // element itself or a part of it that does not act on its own may lie
  // there.
  bool part = false;
  // The element's node is gone: the point holds the element its scan line
  // names.
  bool named = false;
  // The element was scrolled to the point, where a frame of another
  // renderer lay before the scroll or lies now: the browser sends input
  // there to what it last drew, which may not show the scroll yet.
  bool undrawn = false;
};

// What a press learns of items (tree/rows.hpp) as it goes: what the module
// read of each (kept across actions), and, where the item pressed reads
// otherwise than the model was told, that reading, to be refused with
// (target.hpp).
struct ItemNotes {
  ItemMemory memory;
  struct Otherwise {
    std::pair<std::string, int64_t> key;  // the scan's node of the element
    std::string told;                     // what the model was told it reads
    std::string now;                      // what it reads now
  };
  std::optional<Otherwise> otherwise;
  // When the module last acted on the page (ScannerState::acted_at).
  std::chrono::steady_clock::time_point acted_at{};
};

// What an action knows of the last scan, to name an element in its texts.
struct ScanNames {
  const Json& mapping;
  const std::map<int64_t, ScannedNode>& nodes;
  // The element number the action presses (0: none); its scan line names
  // what may be pressed when its node is gone.
  int64_t number = 0;
  // What the module read of items; none: an item is compared with its scan
  // reading alone.
  ItemNotes* items = nullptr;
};

// The topmost element at a viewport point of the page session.
std::optional<PageNode> element_at(NodeScope& scope, const std::string& page_session, double x, double y);

// The four checks below give one verdict at a point: what the browser's
// hit test reaches there through every frame it passes is the element (a
// part of it, a label of it, the control of it as a label, or an element
// with its scan line's tag or role and name where its node left the page:
// the page drew it anew), a cover, a box it is clipped away in, or, when
// the element left its page and something else is there or the page
// changed during the check, a sign that it is gone. The hit test looks at
// whole CSS pixels of the page: a point is moved to the one it looks at,
// and the point given back to press is that one.
//
// Readies a press meant for `target`, `p` being its centre as the scan saw
// it. The element's centre, where the browser places it now, is pressed
// when the verdict there is the element. Otherwise the search goes on over
// what shows of the element: its boxes less what the points tried met
// (their covers' boxes), the middle of the largest piece left first, then
// a grid over the element, taking only the element itself or a part of it
// that does not act on its own; when nothing is found, the element is
// scrolled into view and looked at once more; then the error names what
// covers its centre, or says that it could not be scrolled into view. A
// node that left its page is handled as `named_press_point` does. `who`
// names the target.
Result<PressPoint> clear_press_point(NodeScope& scope, const std::string& page_session, const PageNode& target,
                                     PressPoint p, std::string_view who, const ScanNames& names);

// For a numbered element whose scanned node is gone: `p` may be pressed
// only when the element at it is the element the scan line names (its tag
// or role and its name); otherwise the error says that the page changed
// since the scan.
Result<PressPoint> named_press_point(NodeScope& scope, const std::string& page_session, PressPoint p,
                                     std::string_view who, const ScanNames& names);

// At the moment of the press (the pointer already there): the point still
// reaches `target` (or, without it, the element the scan line names), else
// the error names the cover. The reads of `along` are asked with the
// check's reads when they can be. A page that asked to load another
// document in the element's place since the first `navigations_seen`
// requests (the pointer's coming set it off) has changed since the scan.
Status confirm_press_point(NodeScope& scope, const std::string& page_session, const std::optional<PageNode>& target,
                           const PressPoint& p, std::string_view who, const ScanNames& names, RideAlong* along,
                           uint64_t navigations_seen);

// Whether the page asked, after the first `seen` requests, to load another
// document in place of its own (`page_session`'s) or of the frame `frame`
// of `session` or one above it, and that document comes (or may still
// come, once a bounded wait ran out).
bool navigating_away(NodeScope& scope, const std::string& page_session, const std::string& session,
                     const std::string& frame, uint64_t seen);

// Before the pointer moves to a point that may not be drawn yet
// (`PressPoint::undrawn`): what the pointer reaches in `target`'s document
// is noted; false when it cannot be.
bool watch_pointer(NodeScope& scope, const PageNode& target);
// After the move: whether it reached `target` (or a part of it); the note
// ends.
bool pointer_reached(NodeScope& scope, const PageNode& target);
// Waits until the page drew two frames (at most 200 ms): what a scroll
// moved is then where the browser sends input too.
Status wait_for_drawing(NodeScope& scope, const std::string& page_session);

// The element at `p` when it is the element the scan line of
// `names.number` names (nullopt when nothing lies there); the error of
// `named_press_point` when something else does. Without a number, the
// element at `p`.
Result<std::optional<PageNode>> element_named_at(NodeScope& scope, const std::string& page_session, PressPoint p,
                                                 std::string_view who, const ScanNames& names);

// The scan's node of the element pressed (`names.number`), unless the page
// reused it for another item since the scan (its name or its row read
// otherwise, as in a virtual list that scrolled): then none, and the
// element is looked for as one drawn anew. Asked once, before a gesture's
// first press.
std::optional<PageNode> node_as_scanned(NodeScope& scope, const std::optional<PageNode>& target,
                                        const ScanNames& names);

}  // namespace qv

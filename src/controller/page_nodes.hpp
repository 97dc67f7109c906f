// The page nodes an action works on: the scan's node of a numbered element,
// the topmost element at a point (the browser's own hit test, through frames
// of every kind and shadow roots of both modes), and functions run on them in
// an isolated world of their own frame, where the page's scripts cannot
// change what the functions see, in that frame's own session when it has its
// own renderer. The press check lives here too; whether an element found in
// place of a gone one is the one the scan named is told in press_target.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/scanner_state.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

struct PageNode {
  std::string session;    // the DevTools session of the node's frame
  std::string object_id;  // its remote object in an isolated world of its frame
  int64_t backend = -1;   // its DevTools backend node id, when known
  // The frame whose isolated world holds it; empty for the world of the
  // session's main frame.
  std::string frame;
};

// The remote objects an action made; released when the scope ends.
class NodeScope {
 public:
  explicit NodeScope(CdpSession& s) : s_(s) {}
  ~NodeScope();
  NodeScope(const NodeScope&) = delete;
  NodeScope& operator=(const NodeScope&) = delete;
  CdpSession& session() { return s_; }
  void used(const std::string& session);
  // Where the frames of other renderers lie and what their viewports show,
  // as a press check found them: asked once for the check before the
  // pointer moves and the one after; a new check (or a scroll) starts
  // afresh.
  std::map<std::string, std::array<double, 6>>& placements() { return placements_; }
  // The session of the frame an element holds, by the element's session
  // and backend id, as the check found it.
  std::map<std::string, std::string>& frame_sessions() { return frame_sessions_; }

 private:
  CdpSession& s_;
  std::vector<std::string> sessions_;
  std::map<std::string, std::array<double, 6>> placements_;
  std::map<std::string, std::string> frame_sessions_;
};

// An argument of a page function: a JSON value, or a node of the same
// frame as the node the function runs on.
struct NodeArg {
  Json value;
  const PageNode* node = nullptr;
};

// fn.apply(node, args) by value (undefined reads as null); a thrown
// exception or a failed call is the error.
Result<Json> call_on(NodeScope& scope, const PageNode& node, std::string_view fn,
                     const std::vector<NodeArg>& args = {}, bool await_promise = false);
// The same, keeping the result as a node; nullopt when it is not an object.
Result<std::optional<PageNode>> node_from(NodeScope& scope, const PageNode& node, std::string_view fn,
                                          const std::vector<NodeArg>& args = {});

// The scan's node of element `n`, when the scan recorded one with the line
// the mapping shows for `n` and it is still in its document.
std::optional<PageNode> scanned_node(NodeScope& scope, const std::map<int64_t, ScannedNode>& nodes,
                                     const Json& mapping, int64_t n);

// The `document` of a session's main frame.
std::optional<PageNode> document_of_session(NodeScope& scope, const std::string& session);

// The topmost element at a viewport point of the page session.
std::optional<PageNode> element_at(NodeScope& scope, const std::string& page_session, double x, double y);

// The DevTools backend node id of a node; nullopt when it cannot be read.
std::optional<int64_t> backend_id_of(NodeScope& scope, const PageNode& node);

// The node with the DevTools backend node id `backend` of a session, in an
// isolated world of its own frame (also a node of a closed shadow root, or
// such a root itself); nullopt when it is gone.
std::optional<PageNode> node_by_backend(NodeScope& scope, const std::string& session, int64_t backend);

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

// What an action knows of the last scan, to name an element in its texts.
struct ScanNames {
  const Json& mapping;
  const std::map<int64_t, ScannedNode>& nodes;
  // The element number the action presses (0: none); its scan line names
  // what may be pressed when its node is gone.
  int64_t number = 0;
};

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
// the error names the cover.
Status confirm_press_point(NodeScope& scope, const std::string& page_session, const std::optional<PageNode>& target,
                           const PressPoint& p, std::string_view who, const ScanNames& names);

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

}  // namespace qv

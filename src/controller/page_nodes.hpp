// The page nodes an action works on: the scan's node of a numbered element,
// the topmost element at a point (followed through open shadow roots and
// frames of every kind), and functions run on them in their own frame's
// page context, in that frame's own session when it has its own renderer.
#pragma once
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
  std::string object_id;  // its remote object in the frame's page context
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

 private:
  CdpSession& s_;
  std::vector<std::string> sessions_;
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

// The page context's own `document` of a session.
std::optional<PageNode> document_of_session(NodeScope& scope, const std::string& session);

// The topmost element at a viewport point of the page session.
std::optional<PageNode> element_at(NodeScope& scope, const std::string& page_session, double x, double y);

// The DevTools backend node id of a node; nullopt when it cannot be read.
std::optional<int64_t> backend_id_of(NodeScope& scope, const PageNode& node);

// A press point, in viewport pixels.
struct PressPoint {
  double x = 0.0;
  double y = 0.0;
};

// What an action knows of the last scan, to name an element in its texts.
struct ScanNames {
  const Json& mapping;
  const std::map<int64_t, ScannedNode>& nodes;
};

// Readies a press at `p` meant for `target`: a target clipped by a
// scrolling box it sits in (a list box, a scrolled area) is scrolled into
// view there first and the point moves with it; then the point is
// hit-tested. The press may go ahead when the element there is the target,
// inside it, a label of it, or the control of a label that is the target;
// otherwise the error names what covers the point. `who` names the target.
Result<PressPoint> clear_press_point(NodeScope& scope, const std::string& page_session, const PageNode& target,
                                     PressPoint p, std::string_view who, const ScanNames& names);

}  // namespace qv

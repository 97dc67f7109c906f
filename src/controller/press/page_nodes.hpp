// The page nodes an action works on: the scan's node of a numbered element,
// a node by its backend id, and functions run on them in an isolated world
// of their own frame, where the page's scripts cannot change what the
// functions see, in that frame's own session when it has its own renderer.
// What stands at a point, and whether it is the element to press, is told
// in point.hpp.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "browser/cdp_session.hpp"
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
  // The nodes a press check compared, by session, frame and backend id,
  // each with the isolated world it was resolved in; and the elements its
  // hit test met that are neither frames nor pseudo-elements (what a node
  // is never changes). Kept, as the placements, for the check before the
  // pointer moves and the one after.
  struct CheckedNode {
    int64_t world = -1;
    PageNode node;
  };
  std::map<std::string, CheckedNode>& checked_nodes() { return checked_nodes_; }
  std::set<std::string>& plain_elements() { return plain_elements_; }
  // Answers of page functions the check asked ahead, together with the
  // reads they depend on, by what they asked; each is taken once.
  std::map<std::string, Json>& asked_ahead() { return asked_ahead_; }
  // A new check (or the same after a scroll) starts afresh.
  void start_check() {
    placements_.clear();
    frame_sessions_.clear();
    checked_nodes_.clear();
    plain_elements_.clear();
    asked_ahead_.clear();
  }

 private:
  CdpSession& s_;
  std::vector<std::string> sessions_;
  std::map<std::string, std::array<double, 6>> placements_;
  std::map<std::string, std::string> frame_sessions_;
  std::map<std::string, CheckedNode> checked_nodes_;
  std::set<std::string> plain_elements_;
  std::map<std::string, Json> asked_ahead_;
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

// Reads asked together, at one moment (nothing reaches the page between
// them): `answers`, one for each of `asks` as the call alone gives it, once
// asked (`ask_along`, or with the reads of a press check right before the
// press).
struct RideAlong {
  std::vector<CdpCommand> asks;
  std::vector<Result<Json>> answers;
  bool asked() const { return answers.size() == asks.size(); }
};
void ask_along(NodeScope& scope, RideAlong& along);
// Several reads that do not depend on each other, sent at once.
std::vector<Result<Json>> reads_at_once(NodeScope& scope, std::vector<CdpCommand> reads);
// The call of page function `fn` on `node` as `call_on` (`by_value`) or
// `node_from` makes it, to ask with other reads; `value_of_call` and
// `node_of_call` read its answer as they do.
CdpCommand call_command(NodeScope& scope, const PageNode& node, std::string_view fn,
                        const std::vector<NodeArg>& args = {}, bool by_value = true);
Result<Json> value_of_call(Result<Json> reply);
Result<std::optional<PageNode>> node_of_call(const std::string& session, Result<Json> reply);

// The scan's node of element `n`, when the scan recorded one with the line
// the mapping shows for `n` and it is still in its document.
std::optional<PageNode> scanned_node(NodeScope& scope, const std::map<int64_t, ScannedNode>& nodes,
                                     const Json& mapping, int64_t n);

// The `document` of a session's main frame.
std::optional<PageNode> document_of_session(NodeScope& scope, const std::string& session);
// The `document` of the frame `frame` of a session (its main frame for "").
std::optional<PageNode> document_of_frame(NodeScope& scope, const std::string& session, const std::string& frame);

// The DevTools backend node id of a node; nullopt when it cannot be read.
std::optional<int64_t> backend_id_of(NodeScope& scope, const PageNode& node);

// The node with the DevTools backend node id `backend` of a session, in an
// isolated world of its own frame (also a node of a closed shadow root, or
// such a root itself); nullopt when it is gone.
std::optional<PageNode> node_by_backend(NodeScope& scope, const std::string& session, int64_t backend);

}  // namespace qv

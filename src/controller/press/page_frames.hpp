// The plumbing of the page nodes that the press point is told by (kept in
// page_nodes.cpp): points and quads in the page's viewport, the viewports,
// nodes resolved in the isolated world of a given frame, and where a frame
// of another renderer lies, for the browser's hit test through frames of
// every kind that the press point asks. Only the page nodes and the press
// point use it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/cdp_session.hpp"
#include "controller/press/page_nodes.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

// Frames inside frames followed at most.
inline constexpr int kMaxFrameDepth = 8;

// ---- isolated worlds ----

// The isolated world of a frame the action layer's page functions run in,
// kept with the program's other worlds by session and frame; a world whose
// frame navigated since is made anew (`fresh`).
Result<int64_t> world_of(NodeScope& scope, const std::string& session, const std::string& frame, bool fresh);

// The node `backend` as a remote object of the world `ctx`: nullopt when
// the world's frame may not see it (a frame of another origin below it);
// the error when the browser refuses (the node is not in the frame or below
// it, the world is gone).
Result<std::optional<PageNode>> resolve_in(NodeScope& scope, const std::string& session, int64_t backend,
                                           int64_t ctx);

// The node `backend` in the isolated world of the frame `frame`, the world
// made anew once when the browser refuses the one it had.
Result<std::optional<PageNode>> resolve_in_frame(NodeScope& scope, const std::string& session, int64_t backend,
                                                 const std::string& frame);

// The frame above `frame` in a session, with the element holding it.
struct Lifted {
  std::string frame;
  int64_t owner = -1;
};
std::optional<Lifted> lift(NodeScope& scope, const std::string& session, const std::string& frame);
// `frame` of a session and the frames above it there, up to the session's
// main frame (the main frame alone for an empty `frame`).
std::vector<std::string> frame_line(NodeScope& scope, const std::string& session, const std::string& frame);

// The value of `expression` in the isolated world of a session's main frame
// (awaited with `await_promise`); null when it gives none.
Result<Json> value_in_main_world(NodeScope& scope, const std::string& session, std::string_view expression,
                                 bool await_promise);

// ---- geometry ----

// A viewport of a session: its scroll position in its document and its
// size, in CSS pixels.
struct Viewport {
  double page_x = 0.0;
  double page_y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// The page's visual viewport (where mouse events are placed, under pinch
// zoom too) or, in a frame of its own renderer, the frame's viewport.
Result<Viewport> viewport_of(NodeScope& scope, const std::string& session, bool visual);

struct Point {
  double x = 0.0;
  double y = 0.0;
};
using Quad = std::array<Point, 4>;

// The element's content quads in the page's viewport, at most kMostQuads;
// the error when it has none (it left its page). When its frame cannot be
// placed in the page (a frame of another renderer inside another such
// frame), the one point `fallback` stands for it. With `page_vp`, the
// page's visual viewport is asked at the same moment (nullopt when it
// cannot be read).
// Reads in `along` are asked with them.
Result<std::vector<Quad>> quads_in_page(NodeScope& scope, const std::string& page_session, const PageNode& target,
                                        Point fallback, std::optional<Viewport>* page_vp = nullptr,
                                        RideAlong* along = nullptr);

// ---- what the hit test needs (the hit test itself is the press point's) ----

// The viewport of a frame of another renderer, asked once for the checks of
// one press (with the frames' placements).
Result<Viewport> viewport_of_frame(NodeScope& scope, const std::string& session);
// Where a point of the renderer of `session` lies in the viewport of the
// frame whose owner element is `owner` there, under whatever transform and
// zoom the owner shows with; nullopt when the frame is drawn flat.
Result<std::optional<Point>> point_in_frame(NodeScope& scope, const std::string& session, int64_t owner, Point at);
// The backend id of the element the pseudo-element `backend` is drawn for.
std::optional<int64_t> owner_of_pseudo(NodeScope& scope, const std::string& session, int64_t backend,
                                       const std::string& frame);
// The isolated world of the action layer in a frame, when one is kept.
std::optional<int64_t> action_world(const std::string& session, const std::string& frame);
// A read of the browser for a batch (`reads_at_once`), with the page
// functions' time-out.
CdpCommand read_command(const std::string& session, std::string_view method, Json params);
// The command resolving `backend` in the world `world`, as `resolve_in`
// does, and the node its answer gives (nullopt when it gave no object).
CdpCommand resolve_command(NodeScope& scope, const std::string& session, int64_t backend, int64_t world);
std::optional<PageNode> resolved_node(const std::string& session, int64_t backend, const Result<Json>& reply);

// The page's visual viewport, with the reads of `along` asked with it.
Result<Viewport> viewport_with(NodeScope& scope, const std::string& page_session, RideAlong& along);
// The page's visual viewport a check saw last, in any action (a guess).
std::optional<Viewport> last_viewport(const std::string& page_session);
void remember_viewport(const std::string& page_session, const Viewport& vp);
// The node `backend` of a frame in that frame's world `world`, as the
// current press check resolved it; nullopt when it did not.
std::optional<PageNode> checked_node(NodeScope& scope, const std::string& session, const std::string& frame,
                                     int64_t backend, int64_t world);
// A node resolved for the check, kept for the rest of it.
void keep_checked_node(NodeScope& scope, const std::string& frame, int64_t world, const PageNode& node);

}  // namespace qv

#include "controller/press/page_nodes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "browser/cdp_session.hpp"
#include "browser/own_worlds.hpp"
#include "controller/browser_ops.hpp"
#include "controller/press/page_frames.hpp"

namespace qv {
namespace {

constexpr double kCallSeconds = 5.0;
constexpr const char* kGroup = "quorvel-action";
// The isolated world the action layer's page functions run in.
constexpr const char* kWorldName = "quorvel-actions";
// Quads of an inline element looked at.
constexpr size_t kMostQuads = 4;

// The element a pseudo-element `this` (::before, ::after, ::marker) is
// drawn for.
constexpr std::string_view kPseudoOwnerFunction = R"JS(function () {
  const e = this.element || this.parent;
  return e && e.nodeType === 1 ? e : null;
})JS";

const Json* remote_result(const Json& reply) {
  return json_get(reply, "result");
}

Result<Json> checked_reply(Result<Json> reply) {
  if (!reply.ok()) return reply;
  if (const Json* ex = json_get(*reply, "exceptionDetails")) {
    const Json* e = json_get(*ex, "exception");
    std::string what = e != nullptr ? json_str_or(*e, "description") : std::string();
    if (what.empty()) what = json_str_or(*ex, "text");
    return Error::msg("the page function failed: " + what);
  }
  return reply;
}

// The value a page function's call gave (undefined reads as null); a thrown
// exception or a failed call is the error.
Result<Json> call_value(Result<Json> reply) {
  reply = checked_reply(std::move(reply));
  if (!reply.ok()) return reply;
  const Json* r = remote_result(*reply);
  const Json* v = r != nullptr ? json_get(*r, "value") : nullptr;
  return v != nullptr ? *v : Json(nullptr);
}

Json call_params(const PageNode& node, std::string_view fn, const std::vector<NodeArg>& args, bool by_value,
                 bool await_promise) {
  Json p = Json::object();
  p["functionDeclaration"] = std::string(fn);
  p["objectId"] = node.object_id;
  Json list = Json::array();
  for (const NodeArg& a : args) {
    Json one = Json::object();
    if (a.node != nullptr) {
      one["objectId"] = a.node->object_id;
    } else {
      one["value"] = a.value;
    }
    list.push_back(std::move(one));
  }
  p["arguments"] = std::move(list);
  p["returnByValue"] = by_value;
  if (await_promise) p["awaitPromise"] = true;
  p["objectGroup"] = kGroup;
  return p;
}

CdpCommand read_of(const std::string& session, std::string_view method, Json params) {
  return CdpCommand{std::string(method), std::move(params), session, kCallSeconds};
}

std::optional<PageNode> node_of(const std::string& session, const Json& reply) {
  const Json* r = remote_result(reply);
  if (r == nullptr) return std::nullopt;
  const std::string id = json_str_or(*r, "objectId");
  if (id.empty()) return std::nullopt;
  return PageNode{session, id};
}

// A finite number member of a reply.
std::optional<double> number_of(const Json& obj, std::string_view key) {
  const Json* v = json_get(obj, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

std::optional<int64_t> integer_of(const Json& obj, std::string_view key) {
  const Json* v = json_get(obj, key);
  return v != nullptr && v->is_number_integer() ? json_to_i64(*v) : std::nullopt;
}

// ---- frames ----

// Answers of the browser kept across actions, at most this many of a kind
// (sessions and frames come and go: a bound, not a policy).
constexpr size_t kMostKept = 512;

// A session's frames: the main frame first, each with its parent.
struct FrameEntry {
  std::string id;
  std::string parent;
};
// Answers of the browser kept across actions, by key.
template <typename V>
struct Kept {
  std::mutex mu;
  std::map<std::string, V> ids;
};
// The main frame of each session asked before (a main frame keeps its id
// across navigations).
Kept<std::string>& main_frames() {
  static auto* m = new Kept<std::string>();
  return *m;
}
// The page's visual viewport a press check saw last, by the page's session.
Kept<Viewport>& last_viewports() {
  static auto* m = new Kept<Viewport>();
  return *m;
}
// The element holding each frame of another renderer, by the session of
// the frame holding it and the frame's id.
Kept<int64_t>& frame_owners() {
  static auto* m = new Kept<int64_t>();
  return *m;
}
// The session of the frame holding each frame of another renderer, by the
// page's session and the frame's id.
Kept<std::string>& frame_holders() {
  static auto* m = new Kept<std::string>();
  return *m;
}

std::vector<FrameEntry> frames_of(NodeScope& scope, const std::string& session) {
  std::vector<FrameEntry> out;
  auto reply = session_call_text(scope.session(), session, "Page.getFrameTree", Json::object(), kCallSeconds);
  if (!reply.ok()) return out;
  std::vector<std::pair<const Json*, std::string>> todo;
  if (const Json* tree = json_get(*reply, "frameTree")) todo.emplace_back(tree, std::string());
  for (size_t i = 0; i < todo.size() && out.size() < 256; ++i) {
    const auto [tree, parent] = todo[i];
    const Json* frame = json_get(*tree, "frame");
    const std::string id = frame != nullptr ? json_str_or(*frame, "id") : std::string();
    if (id.empty()) continue;
    out.push_back({id, parent});
    const Json* kids = json_get(*tree, "childFrames");
    if (kids == nullptr || !kids->is_array()) continue;
    for (const Json& k : *kids) todo.emplace_back(&k, id);
  }
  if (!out.empty()) {
    std::lock_guard<std::mutex> g(main_frames().mu);
    if (main_frames().ids.size() >= kMostKept) main_frames().ids.clear();
    main_frames().ids[session] = out.front().id;
  }
  return out;
}

// The id of a session's main frame, from what was asked before when it can.
std::optional<std::string> main_frame_of(NodeScope& scope, const std::string& session) {
  {
    std::lock_guard<std::mutex> g(main_frames().mu);
    auto it = main_frames().ids.find(session);
    if (it != main_frames().ids.end()) return it->second;
  }
  const auto frames = frames_of(scope, session);
  if (frames.empty()) return std::nullopt;
  return frames.front().id;
}

// The node `backend` of a session in an isolated world of its own frame:
// the world of the session's main frame sees the nodes of its frames of the
// same origin; a frame of another origin is asked in its own world.
std::optional<PageNode> isolated_node(NodeScope& scope, const std::string& session, int64_t backend) {
  if (auto main = main_frame_of(scope, session)) {
    auto node = resolve_in_frame(scope, session, backend, *main);
    if (node.ok() && *node) return std::move(**node);
  }
  const auto frames = frames_of(scope, session);
  for (size_t i = 1; i < frames.size(); ++i) {
    const FrameEntry& f = frames[i];
    auto node = resolve_in_frame(scope, session, backend, f.id);
    if (node.ok() && *node) {
      (*node)->frame = f.id;
      return std::move(**node);
    }
  }
  return std::nullopt;
}

// The viewport of a frame of another renderer, asked once for the checks
// of one press (with the frames' placements).
Result<Viewport> frame_viewport(NodeScope& scope, const std::string& session) {
  const std::string key = "viewport\n" + session;
  if (auto it = scope.placements().find(key); it != scope.placements().end())
    return Viewport{it->second[0], it->second[1], it->second[2], it->second[3]};
  auto vp = viewport_of(scope, session, false);
  if (vp.ok()) scope.placements()[key] = {vp->page_x, vp->page_y, vp->width, vp->height, 0.0, 0.0};
  return vp;
}

std::optional<Quad> quad_of(const Json& q) {
  if (!q.is_array() || q.size() != 8) return std::nullopt;
  Quad out;
  for (size_t i = 0; i < 4; ++i) {
    const Json& x = q[2 * i];
    const Json& y = q[2 * i + 1];
    if (!x.is_number() || !y.is_number()) return std::nullopt;
    out[i] = {x.get<double>(), y.get<double>()};
    if (!std::isfinite(out[i].x) || !std::isfinite(out[i].y)) return std::nullopt;
  }
  return out;
}

// Where a frame of another renderer shows in the renderer above it: a
// point (u, v) of the frame's viewport lies at o + u * a + v * b there.
struct Placement {
  Point o, a{1.0, 0.0}, b{0.0, 1.0};
  std::array<double, 6> kept() const { return {o.x, o.y, a.x, a.y, b.x, b.y}; }
  static Placement from(const std::array<double, 6>& v) { return {{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}}; }
  // This placement, of a frame inside the frame `outer` places, in the
  // renderer above `outer`.
  Placement within(const Placement& outer) const {
    const auto turn = [&](Point v) { return Point{outer.a.x * v.x + outer.b.x * v.y, outer.a.y * v.x + outer.b.y * v.y}; };
    return {outer.to_outer(o), turn(a), turn(b)};
  }
  Point to_outer(Point p) const { return {o.x + p.x * a.x + p.y * b.x, o.y + p.x * a.y + p.y * b.y}; }
  std::optional<Point> to_inner(Point p) const {
    const double det = a.x * b.y - b.x * a.y;
    if (!(std::fabs(det) > 1e-9)) return std::nullopt;
    const double dx = p.x - o.x, dy = p.y - o.y;
    Point out{(dx * b.y - dy * b.x) / det, (a.x * dy - a.y * dx) / det};
    if (!std::isfinite(out.x) || !std::isfinite(out.y)) return std::nullopt;
    return out;
  }
};

std::optional<std::vector<Quad>> framed_quads(NodeScope& scope, const PageNode& target);
// The same from the answer of the element's local boxes (`kLocalBoxesFunction`).
std::optional<std::vector<Quad>> framed_quads_of(NodeScope& scope, const PageNode& target, const Result<Json>& local);

// The placement of the frame whose owner element is `owner` (a node of
// `session`), under whatever transform and zoom the owner shows with.
Result<Placement> placement_of(NodeScope& scope, const std::string& session, int64_t owner) {
  const std::string key = session + "\n" + std::to_string(owner);
  if (auto it = scope.placements().find(key); it != scope.placements().end()) return Placement::from(it->second);
  Json p = Json::object();
  p["backendNodeId"] = owner;
  auto reply = session_call_text(scope.session(), session, "DOM.getBoxModel", p, kCallSeconds);
  if (!reply.ok()) return std::move(reply).error();
  const Json* model = json_get(*reply, "model");
  const Json* border = model != nullptr ? json_get(*model, "border") : nullptr;
  const Json* content = model != nullptr ? json_get(*model, "content") : nullptr;
  auto b = border != nullptr ? quad_of(*border) : std::nullopt;
  auto c = content != nullptr ? quad_of(*content) : std::nullopt;
  auto w = model != nullptr ? number_of(*model, "width") : std::nullopt;
  auto h = model != nullptr ? number_of(*model, "height") : std::nullopt;
  if (!b || !c || !w || !h || !(*w > 0.0) || !(*h > 0.0)) return Error::msg("the frame has no box to press in");
  Quad box = *b;
  Point inner = (*c)[0];
  // An element inside a frame of the session's renderer is placed through
  // that frame's element (`framed_quads`); of the box model's numbers, only
  // the proportions of its box are kept then.
  if (auto node = isolated_node(scope, session, owner)) {
    if (auto framed = framed_quads(scope, *node)) {
      const Quad& f = framed->front();
      const double seen = std::hypot(box[1].x - box[0].x, box[1].y - box[0].y);
      const double shown = std::hypot(f[1].x - f[0].x, f[1].y - f[0].y);
      if (seen > 0.0 && shown > 0.0) {
        const double k = shown / seen;
        inner = {f[0].x + (inner.x - box[0].x) * k, f[0].y + (inner.y - box[0].y) * k};
        box = f;
      }
    }
  }
  Placement out;
  out.o = inner;
  out.a = {(box[1].x - box[0].x) / *w, (box[1].y - box[0].y) / *w};
  out.b = {(box[3].x - box[0].x) / *h, (box[3].y - box[0].y) / *h};
  scope.placements()[key] = out.kept();
  return out;
}

// The session of the frame whose document holds the element of a session's
// main frame `frame`: the target the browser names as the frame's parent
// (the page's session for the page itself, or when it names none). A frame
// of another renderer may sit in a frame of the page's renderer that lies
// inside another site's frame: that frame has a target of its own, and the
// page's session, though it answers for the element too, measures it in
// that frame's viewport.
Result<std::string> holder_session(NodeScope& scope, const std::string& page_session, const std::string& frame) {
  {
    std::lock_guard<std::mutex> g(frame_holders().mu);
    auto it = frame_holders().ids.find(page_session + "\n" + frame);
    if (it != frame_holders().ids.end()) return it->second;
  }
  auto reply = session_call_text(scope.session(), page_session, "Target.getTargets", Json::object(), kCallSeconds);
  if (!reply.ok()) return std::move(reply).error();
  const Json* infos = json_get(*reply, "targetInfos");
  std::string parent, parent_type;
  if (infos != nullptr && infos->is_array()) {
    for (const Json& info : *infos)
      if (json_str_or(info, "targetId") == frame) parent = json_str_or(info, "parentId");
    for (const Json& info : *infos)
      if (!parent.empty() && json_str_or(info, "targetId") == parent) parent_type = json_str_or(info, "type");
  }
  std::string holder = page_session;
  if (!parent.empty() && parent_type == "iframe") {
    auto attached = attach_target(scope.session(), parent).to_result();
    if (!attached.ok()) return std::move(attached).error();
    holder = std::move(*attached);
  }
  std::lock_guard<std::mutex> g(frame_holders().mu);
  if (frame_holders().ids.size() >= kMostKept) frame_holders().ids.clear();
  frame_holders().ids[page_session + "\n" + frame] = holder;
  return holder;
}

// The placement in the page of a session of a frame with its own renderer:
// its element is asked in the session of the frame holding it and placed
// there, and that frame is placed the same way, up to the page; nullopt for
// the page itself.
Result<std::optional<Placement>> session_placement(NodeScope& scope, const std::string& page_session,
                                                   const std::string& session, int depth = 0) {
  if (session == page_session) return std::optional<Placement>();
  if (depth >= kMaxFrameDepth) return Error::msg("the frame lies too deep");
  const std::string key = page_session + "\n" + session;
  if (auto it = scope.placements().find(key); it != scope.placements().end())
    return std::optional<Placement>(Placement::from(it->second));
  const auto main = main_frame_of(scope, session);
  if (!main) return Error::msg("the frame's document could not be read");
  auto holder = holder_session(scope, page_session, *main);
  if (!holder.ok()) return std::move(holder).error();
  if (*holder == session) return Error::msg("the frame's element could not be found");
  auto outer = session_placement(scope, page_session, *holder, depth + 1);
  if (!outer.ok()) return std::move(outer).error();
  // The element holding a frame stays while the frame lives: it is asked
  // once, and again when its box cannot be read.
  const std::string owner_key = *holder + "\n" + *main;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<int64_t> id;
    if (attempt == 0) {
      std::lock_guard<std::mutex> g(frame_owners().mu);
      auto it = frame_owners().ids.find(owner_key);
      if (it != frame_owners().ids.end()) id = it->second;
    }
    const bool kept = id.has_value();
    if (!id) {
      Json p = Json::object();
      p["frameId"] = *main;
      auto owner = session_call_text(scope.session(), *holder, "DOM.getFrameOwner", p, kCallSeconds);
      if (!owner.ok()) return std::move(owner).error();
      id = integer_of(*owner, "backendNodeId");
      if (!id) return Error::msg("the frame's element could not be found");
      std::lock_guard<std::mutex> g(frame_owners().mu);
      if (frame_owners().ids.size() >= kMostKept) frame_owners().ids.clear();
      frame_owners().ids[owner_key] = *id;
    }
    auto place = placement_of(scope, *holder, *id);
    if (!place.ok()) {
      if (kept) continue;
      return std::move(place).error();
    }
    const Placement whole = *outer ? place->within(**outer) : *place;
    scope.placements()[key] = whole.kept();
    scope.frame_sessions()[*holder + "\n" + std::to_string(*id)] = session;
    return std::optional<Placement>(whole);
  }
  return Error::msg("the frame's element could not be found");
}

// The element's boxes in the viewport of its own frame, and whether its
// document lies below the one of the world it is asked in (a frame of the
// same origin, reached through the frame's element); `most`: the boxes kept
// at most.
constexpr std::string_view kLocalBoxesFunction = R"JS(function (most) {
  'use strict';
  const out = [];
  const list = Element.prototype.getClientRects.call(this);
  for (let i = 0; i < list.length && out.length < most; i++) {
    const r = list[i];
    if (r.width > 0 && r.height > 0) out.push([r.left, r.top, r.right, r.bottom]);
  }
  return {boxes: out, below: this.ownerDocument !== document};
})JS";

// The element of the frame the document of `this` is shown in, when it
// is an element of the world's own document.
constexpr std::string_view kFrameElementFunction = R"JS(function () {
  const view = this.ownerDocument && this.ownerDocument.defaultView;
  const owner = view ? view.frameElement : null;
  return owner && owner.ownerDocument === document ? owner : null;
})JS";


// Where the frame of a node's document shows in its session's main frame,
// when that frame shares the session's renderer and sits right below the
// main frame: through the browser's box of the frame's element, as a frame
// of another renderer is placed (the browser's own quads of such a node
// miss the zoom the frame is shown with). nullopt for a node of the main
// frame; the error for a frame further down.
Result<std::optional<Placement>> frame_placement(NodeScope& scope, const PageNode& node, bool below) {
  if (node.frame.empty() && !below) return std::optional<Placement>();
  int64_t owner = -1;
  if (node.frame.empty()) {
    auto el = node_from(scope, node, kFrameElementFunction);
    if (!el.ok()) return std::move(el).error();
    if (!*el) return Error::msg("the frame's element could not be found");
    auto id = backend_id_of(scope, **el);
    if (!id) return Error::msg("the frame's element could not be found");
    owner = *id;
  } else {
    if (below) return Error::msg("the frame lies deeper");
    auto up = lift(scope, node.session, node.frame);
    auto main = main_frame_of(scope, node.session);
    if (!up || !main || up->frame != *main) return Error::msg("the frame lies deeper");
    owner = up->owner;
  }
  auto place = placement_of(scope, node.session, owner);
  if (!place.ok()) return std::move(place).error();
  return std::optional<Placement>(*place);
}

// The element's boxes in its session's main frame, placed by its frame's
// element when it lies in a frame of the session's renderer; nullopt when
// they are the browser's content quads to take as they are.
std::optional<std::vector<Quad>> framed_quads(NodeScope& scope, const PageNode& target) {
  if (target.object_id.empty()) return std::nullopt;
  return framed_quads_of(scope, target, call_on(scope, target, kLocalBoxesFunction, {{Json(kMostQuads)}}));
}

std::optional<std::vector<Quad>> framed_quads_of(NodeScope& scope, const PageNode& target, const Result<Json>& local) {
  if (!local.ok() || !local->is_object()) return std::nullopt;
  const Json* below = json_get(*local, "below");
  const Json* boxes = json_get(*local, "boxes");
  const bool deeper = below != nullptr && below->is_boolean() && below->get<bool>();
  if (boxes == nullptr || !boxes->is_array() || boxes->empty()) return std::nullopt;
  auto place = frame_placement(scope, target, deeper);
  if (!place.ok() || !*place) return std::nullopt;
  std::vector<Quad> out;
  for (const Json& b : *boxes) {
    if (!b.is_array() || b.size() != 4) continue;
    std::array<double, 4> v{};
    bool fine = true;
    for (size_t i = 0; i < 4; ++i) {
      fine = fine && b[i].is_number() && std::isfinite(b[i].get<double>());
      if (fine) v[i] = b[i].get<double>();
    }
    if (!fine) continue;
    Quad q{Point{v[0], v[1]}, Point{v[2], v[1]}, Point{v[2], v[3]}, Point{v[0], v[3]}};
    for (Point& pt : q) pt = (*place)->to_outer(pt);
    out.push_back(q);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The backend id of the element the pseudo-element `backend` is drawn for.
std::optional<int64_t> pseudo_owner(NodeScope& scope, const std::string& session, int64_t backend,
                                    const std::string& frame) {
  auto pseudo = resolve_in_frame(scope, session, backend, frame);
  if (!pseudo.ok() || !*pseudo) return std::nullopt;
  auto owner = node_from(scope, **pseudo, kPseudoOwnerFunction);
  if (!owner.ok() || !*owner) return std::nullopt;
  return backend_id_of(scope, **owner);
}

}  // namespace

// ---- frames of other renderers, for the hit test ----

Result<Viewport> viewport_of_frame(NodeScope& scope, const std::string& session) {
  return frame_viewport(scope, session);
}

Result<std::optional<Point>> point_in_frame(NodeScope& scope, const std::string& session, int64_t owner, Point at) {
  auto place = placement_of(scope, session, owner);
  if (!place.ok()) return std::move(place).error();
  return place->to_inner(at);
}

std::optional<int64_t> owner_of_pseudo(NodeScope& scope, const std::string& session, int64_t backend,
                                       const std::string& frame) {
  return pseudo_owner(scope, session, backend, frame);
}

std::optional<int64_t> action_world(const std::string& session, const std::string& frame) {
  return kept_world(session, frame, kWorldName);
}

CdpCommand read_command(const std::string& session, std::string_view method, Json params) {
  return read_of(session, method, std::move(params));
}

// ---- isolated worlds ----

Result<int64_t> world_of(NodeScope& scope, const std::string& session, const std::string& frame, bool fresh) {
  if (!fresh) {
    if (std::optional<int64_t> kept = kept_world(session, frame, kWorldName)) return *kept;
  }
  Json p = Json::object();
  p["frameId"] = frame;
  p["worldName"] = kWorldName;
  auto reply = session_call_text(scope.session(), session, "Page.createIsolatedWorld", p, kCallSeconds);
  if (!reply.ok()) return std::move(reply).error();
  auto id = integer_of(*reply, "executionContextId");
  if (!id) return Error::msg("the browser gave no isolated world for the frame");
  keep_world(session, frame, kWorldName, *id);
  return *id;
}

Result<std::optional<PageNode>> resolve_in(NodeScope& scope, const std::string& session, int64_t backend,
                                           int64_t ctx) {
  scope.used(session);
  Json p = Json::object();
  p["backendNodeId"] = backend;
  p["executionContextId"] = ctx;
  p["objectGroup"] = kGroup;
  auto reply = session_call_text(scope.session(), session, "DOM.resolveNode", p, kCallSeconds);
  if (!reply.ok()) return std::move(reply).error();
  const Json* object = json_get(*reply, "object");
  if (object == nullptr) return Error::msg("the browser gave no object for the node");
  const std::string id = json_str_or(*object, "objectId");
  if (id.empty()) return std::optional<PageNode>();
  return std::optional<PageNode>(PageNode{session, id, backend});
}

Result<std::optional<PageNode>> resolve_in_frame(NodeScope& scope, const std::string& session, int64_t backend,
                                                 const std::string& frame) {
  auto ctx = world_of(scope, session, frame, false);
  if (ctx.ok()) {
    auto node = resolve_in(scope, session, backend, *ctx);
    if (node.ok()) return node;
  }
  ctx = world_of(scope, session, frame, true);
  if (!ctx.ok()) return std::move(ctx).error();
  return resolve_in(scope, session, backend, *ctx);
}

std::vector<std::string> frame_line(NodeScope& scope, const std::string& session, const std::string& frame) {
  std::vector<std::string> out;
  if (frame.empty()) {
    if (auto main = main_frame_of(scope, session)) out.push_back(*main);
    return out;
  }
  const auto frames = frames_of(scope, session);
  std::string at = frame;
  while (!at.empty() && out.size() < static_cast<size_t>(kMaxFrameDepth) + 1) {
    out.push_back(at);
    std::string parent;
    for (const FrameEntry& f : frames)
      if (f.id == at) parent = f.parent;
    at = std::move(parent);
  }
  return out;
}

std::optional<Lifted> lift(NodeScope& scope, const std::string& session, const std::string& frame) {
  std::string parent;
  for (const FrameEntry& f : frames_of(scope, session))
    if (f.id == frame) parent = f.parent;
  if (parent.empty()) return std::nullopt;
  Json p = Json::object();
  p["frameId"] = frame;
  auto owner = session_call_text(scope.session(), session, "DOM.getFrameOwner", p, kCallSeconds);
  if (!owner.ok()) return std::nullopt;
  auto id = integer_of(*owner, "backendNodeId");
  if (!id) return std::nullopt;
  return Lifted{parent, *id};
}

Result<Json> value_in_main_world(NodeScope& scope, const std::string& session, std::string_view expression,
                                 bool await_promise) {
  auto main = main_frame_of(scope, session);
  if (!main) return Error::msg("the page's frame could not be read");
  auto ctx = world_of(scope, session, *main, false);
  if (!ctx.ok()) ctx = world_of(scope, session, *main, true);
  if (!ctx.ok()) return std::move(ctx).error();
  Json p = Json::object();
  p["expression"] = std::string(expression);
  p["contextId"] = *ctx;
  if (await_promise) p["awaitPromise"] = true;
  p["returnByValue"] = true;
  auto reply = checked_reply(session_call_text(scope.session(), session, "Runtime.evaluate", p, kCallSeconds));
  if (!reply.ok()) return std::move(reply).error();
  const Json* r = remote_result(*reply);
  const Json* v = r != nullptr ? json_get(*r, "value") : nullptr;
  return v != nullptr ? *v : Json(nullptr);
}

// ---- geometry ----

namespace {

// The viewport in the browser's layout metrics.
Result<Viewport> viewport_from(const Result<Json>& reply, bool visual) {
  if (!reply.ok()) return reply.error();
  const Json* v = json_get(*reply, visual ? "cssVisualViewport" : "cssLayoutViewport");
  if (v == nullptr) return Error::msg("the browser gave no viewport");
  auto x = number_of(*v, "pageX"), y = number_of(*v, "pageY");
  auto w = number_of(*v, "clientWidth"), h = number_of(*v, "clientHeight");
  if (!x || !y || !w || !h) return Error::msg("the browser gave no viewport");
  return Viewport{*x, *y, *w, *h};
}

}  // namespace

Result<Viewport> viewport_of(NodeScope& scope, const std::string& session, bool visual) {
  return viewport_from(
      session_call_text(scope.session(), session, "Page.getLayoutMetrics", Json::object(), kCallSeconds), visual);
}

Result<std::vector<Quad>> quads_in_page(NodeScope& scope, const std::string& page_session, const PageNode& target,
                                        Point fallback, std::optional<Viewport>* page_vp, RideAlong* along) {
  // The element's own boxes (for a frame of its renderer), the browser's
  // quads, the page's viewport and the reads riding along are asked at
  // once.
  std::vector<CdpCommand> reads;
  if (!target.object_id.empty())
    reads.push_back(call_command(scope, target, kLocalBoxesFunction, {{Json(kMostQuads)}}));
  Json p = Json::object();
  p["backendNodeId"] = target.backend;
  reads.push_back(read_of(target.session, "DOM.getContentQuads", std::move(p)));
  if (page_vp != nullptr) reads.push_back(read_of(page_session, "Page.getLayoutMetrics", Json::object()));
  const size_t own = reads.size();
  if (along != nullptr) reads.insert(reads.end(), along->asks.begin(), along->asks.end());
  auto got = reads_at_once(scope, std::move(reads));
  if (along != nullptr) {
    along->answers.assign(std::make_move_iterator(got.begin() + static_cast<std::ptrdiff_t>(own)),
                          std::make_move_iterator(got.end()));
    got.erase(got.begin() + static_cast<std::ptrdiff_t>(own), got.end());
  }
  if (page_vp != nullptr) {
    auto vp = viewport_from(got.back(), true);
    *page_vp = vp.ok() ? std::optional<Viewport>(*vp) : std::nullopt;
  }
  std::vector<Quad> out;
  std::optional<std::vector<Quad>> framed;
  if (!target.object_id.empty()) framed = framed_quads_of(scope, target, call_value(std::move(got.front())));
  if (framed) {
    out = std::move(*framed);
  } else {
    const Result<Json>& reply = got[target.object_id.empty() ? 0 : 1];
    if (!reply.ok()) return reply.error();
    const Json* list = json_get(*reply, "quads");
    if (list != nullptr && list->is_array())
      for (const Json& q : *list)
        if (auto quad = quad_of(q); quad && out.size() < kMostQuads) out.push_back(*quad);
  }
  if (out.empty()) return Error::msg("the element shows nowhere");
  auto place = session_placement(scope, page_session, target.session);
  if (!place.ok()) return std::vector<Quad>{Quad{fallback, fallback, fallback, fallback}};
  if (*place)
    for (Quad& q : out)
      for (Point& pt : q) pt = (*place)->to_outer(pt);
  return out;
}

// ---- nodes the check resolved ----

namespace {

std::string checked_key(const std::string& session, const std::string& frame, int64_t backend) {
  return session + "\n" + frame + "\n" + std::to_string(backend);
}

}  // namespace

CdpCommand resolve_command(NodeScope& scope, const std::string& session, int64_t backend, int64_t world) {
  scope.used(session);
  Json p = Json::object();
  p["backendNodeId"] = backend;
  p["executionContextId"] = world;
  p["objectGroup"] = kGroup;
  return read_of(session, "DOM.resolveNode", std::move(p));
}

// The node of a resolve answer, when it gave an object.
std::optional<PageNode> resolved_node(const std::string& session, int64_t backend, const Result<Json>& reply) {
  if (!reply.ok()) return std::nullopt;
  const Json* object = json_get(*reply, "object");
  const std::string id = object != nullptr ? json_str_or(*object, "objectId") : std::string();
  if (id.empty()) return std::nullopt;
  return PageNode{session, id, backend};
}

std::optional<PageNode> checked_node(NodeScope& scope, const std::string& session, const std::string& frame,
                                     int64_t backend, int64_t world) {
  auto it = scope.checked_nodes().find(checked_key(session, frame, backend));
  if (it == scope.checked_nodes().end() || it->second.world != world) return std::nullopt;
  return it->second.node;
}

void keep_checked_node(NodeScope& scope, const std::string& frame, int64_t world, const PageNode& node) {
  if (node.backend >= 0) scope.checked_nodes()[checked_key(node.session, frame, node.backend)] = {world, node};
}

CdpCommand call_command(NodeScope& scope, const PageNode& node, std::string_view fn, const std::vector<NodeArg>& args,
                        bool by_value) {
  scope.used(node.session);
  return read_of(node.session, "Runtime.callFunctionOn", call_params(node, fn, args, by_value, false));
}

Result<Json> value_of_call(Result<Json> reply) { return call_value(std::move(reply)); }

Result<std::optional<PageNode>> node_of_call(const std::string& session, Result<Json> reply) {
  reply = checked_reply(std::move(reply));
  if (!reply.ok()) return std::move(reply).error();
  return node_of(session, *reply);
}

std::vector<Result<Json>> reads_at_once(NodeScope& scope, std::vector<CdpCommand> reads) {
  std::vector<Result<Json>> out;
  for (auto& r : cdp_call_batch(scope.session(), reads)) out.push_back(std::move(r).to_result());
  return out;
}

void ask_along(NodeScope& scope, RideAlong& along) {
  if (!along.asked()) along.answers = reads_at_once(scope, along.asks);
}

Result<Viewport> viewport_with(NodeScope& scope, const std::string& page_session, RideAlong& along) {
  std::vector<CdpCommand> reads = along.asks;
  reads.push_back(read_of(page_session, "Page.getLayoutMetrics", Json::object()));
  auto got = reads_at_once(scope, std::move(reads));
  auto vp = viewport_from(got.back(), true);
  got.pop_back();
  along.answers = std::move(got);
  return vp;
}

std::optional<Viewport> last_viewport(const std::string& page_session) {
  std::lock_guard<std::mutex> g(last_viewports().mu);
  auto it = last_viewports().ids.find(page_session);
  if (it == last_viewports().ids.end()) return std::nullopt;
  return it->second;
}

void remember_viewport(const std::string& page_session, const Viewport& vp) {
  std::lock_guard<std::mutex> g(last_viewports().mu);
  if (last_viewports().ids.size() >= kMostKept) last_viewports().ids.clear();
  last_viewports().ids[page_session] = vp;
}

// ---- the nodes an action works on ----

std::optional<PageNode> document_of_session(NodeScope& scope, const std::string& session) {
  return document_of_frame(scope, session, std::string());
}

std::optional<PageNode> document_of_frame(NodeScope& scope, const std::string& session, const std::string& frame) {
  auto main = frame.empty() ? main_frame_of(scope, session) : std::optional<std::string>(frame);
  if (!main) return std::nullopt;
  scope.used(session);
  for (bool fresh : {false, true}) {
    auto ctx = world_of(scope, session, *main, fresh);
    if (!ctx.ok()) continue;
    Json p = Json::object();
    p["expression"] = "document";
    p["contextId"] = *ctx;
    p["objectGroup"] = kGroup;
    auto reply = checked_reply(session_call_text(scope.session(), session, "Runtime.evaluate", p, kCallSeconds));
    if (reply.ok())
      if (auto node = node_of(session, *reply)) {
        node->frame = frame;
        return node;
      }
  }
  return std::nullopt;
}

NodeScope::~NodeScope() {
  for (const std::string& sid : sessions_) {
    Json p = Json::object();
    p["objectGroup"] = kGroup;
    (void)cdp_send(s_, "Runtime.releaseObjectGroup", p, sid);
  }
}

void NodeScope::used(const std::string& session) {
  if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) sessions_.push_back(session);
}

Result<Json> call_on(NodeScope& scope, const PageNode& node, std::string_view fn, const std::vector<NodeArg>& args,
                     bool await_promise) {
  scope.used(node.session);
  return call_value(session_call_text(scope.session(), node.session, "Runtime.callFunctionOn",
                                         call_params(node, fn, args, true, await_promise), kCallSeconds));
}

Result<std::optional<PageNode>> node_from(NodeScope& scope, const PageNode& node, std::string_view fn,
                                          const std::vector<NodeArg>& args) {
  scope.used(node.session);
  auto reply = checked_reply(session_call_text(scope.session(), node.session, "Runtime.callFunctionOn",
                                               call_params(node, fn, args, false, false), kCallSeconds));
  if (!reply.ok()) return std::move(reply).error();
  return node_of(node.session, *reply);
}

std::optional<PageNode> scanned_node(NodeScope& scope, const std::map<int64_t, ScannedNode>& nodes,
                                     const Json& mapping, int64_t n) {
  auto it = nodes.find(n);
  if (it == nodes.end() || it->second.backend_node < 0 || it->second.session_id.empty()) return std::nullopt;
  const Json* entry = json_get(mapping, std::to_string(n));
  if (entry == nullptr || json_str_or(*entry, "line") != it->second.line) return std::nullopt;
  return isolated_node(scope, it->second.session_id, it->second.backend_node);
}

std::optional<int64_t> backend_id_of(NodeScope& scope, const PageNode& node) {
  if (node.backend >= 0) return node.backend;
  Json p = Json::object();
  p["objectId"] = node.object_id;
  auto reply = session_call_text(scope.session(), node.session, "DOM.describeNode", p, kCallSeconds);
  if (!reply.ok()) return std::nullopt;
  const Json* n = json_get(*reply, "node");
  return n != nullptr ? integer_of(*n, "backendNodeId") : std::nullopt;
}

std::optional<PageNode> node_by_backend(NodeScope& scope, const std::string& session, int64_t backend) {
  return isolated_node(scope, session, backend);
}

}  // namespace qv

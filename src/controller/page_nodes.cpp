#include "controller/page_nodes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "browser/cdp_session.hpp"
#include "browser/own_worlds.hpp"
#include "controller/action_args.hpp"
#include "controller/browser_ops.hpp"
#include "controller/press_target.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kCallSeconds = 5.0;
constexpr const char* kGroup = "quorvel-action";
// The isolated world the action layer's page functions run in.
constexpr const char* kWorldName = "quorvel-actions";
// Frames inside frames followed at most.
constexpr int kMaxFrameDepth = 8;
// Elements above the covering one looked at for a number of the tree.
constexpr int kCoverAncestors = 4;
constexpr size_t kCoverTextChars = 40;
// Points of an element's visible part tried at most, and the grid they
// come from (per side, by the element's size: one line per kGridStep px).
constexpr size_t kMostPoints = 100;
constexpr int kFewestLines = 3;
constexpr int kMostLines = 9;
constexpr double kGridStep = 24.0;
// Quads of an inline element looked at.
constexpr size_t kMostQuads = 4;
// A point this close to the viewport's edge is not pressed.
constexpr double kEdge = 1.0;

// Whether a press on the element `this` reaches `t`. "yes": `this` is t or
// inside it (through shadow roots of both modes), inside one of t's labels,
// inside the control of t when t is a label (also with `strict`), or the
// list box showing t when t is an option; with `strict`, nothing between
// `this` and t (or its label) acts on its own (a link, a button, a field). "inside": `this` is a box t
// sits in (t is clipped away there). "no": anything else, or `this` lies in
// another document than t (a frame above t's).
constexpr std::string_view kReachFunction = R"JS(function (t, strict) {
  'use strict';
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const within = (n, a) => { for (let i = 0; n && i < 4096; i++, n = up(n)) if (n === a) return true; return false; };
  const target = t.nodeType === 1 ? t : up(t);
  if (!target || this.ownerDocument !== target.ownerDocument) return 'no';
  const acting = 'a[href], area[href], button, input, select, textarea, summary, [contenteditable=""], ' +
      '[contenteditable="true"], [role="button"], [role="link"], [role="checkbox"], [role="radio"], ' +
      '[role="switch"], [role="textbox"], [role="searchbox"], [role="combobox"], [role="menuitem"], ' +
      '[role="tab"], [role="option"], [role="slider"]';
  const plain = (from, to) => {
    for (let n = from, i = 0; n && n !== to && i < 4096; n = up(n), i++)
      if (n.nodeType === 1 && n.matches(acting)) return false;
    return true;
  };
  // The control of a label is the label's own, drawn or not (a checkbox
  // laid unseen over the picture of one).
  if (target.localName === 'label' && target.control && within(this, target.control)) return 'yes';
  if (within(this, target)) return !strict || plain(this, target) ? 'yes' : 'no';
  for (const l of (target.labels || [])) if (within(this, l)) return !strict || plain(this, l) ? 'yes' : 'no';
  if ((target.localName === 'option' || target.localName === 'optgroup') && this === target.closest('select'))
    return 'yes';
  return within(target, this) ? 'inside' : 'no';
})JS";

// Whether the node `this` is in its page.
constexpr std::string_view kConnectedFunction = R"JS(function () { return this.isConnected === true; })JS";

// The tag and the start of the text of the element `this`.
constexpr std::string_view kDescribeFunction = R"JS(function () {
  'use strict';
  const text = String(this.innerText || this.textContent || this.getAttribute('aria-label') || '');
  return {tag: this.localName || '', text: text.replace(/\s+/g, ' ').trim().slice(0, 200)};
})JS";

// The element a pseudo-element `this` (::before, ::after, ::marker) is
// drawn for.
constexpr std::string_view kPseudoOwnerFunction = R"JS(function () {
  const e = this.element || this.parent;
  return e && e.nodeType === 1 ? e : null;
})JS";

constexpr std::string_view kParentFunction = R"JS(function () {
  const p = this.parentNode;
  return p && p.nodeType === 11 ? (p.host || null) : (p && p.nodeType === 1 ? p : null);
})JS";

// Resolves after the page drew two frames (at most 200 ms), so that what a
// scroll moved is where the browser's own hit test for input looks too.
constexpr std::string_view kTwoFramesExpression = R"JS(new Promise((done) => {
  let n = 0;
  const tick = () => { if (++n >= 2) done(true); else requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  setTimeout(() => done(false), 200);
}))JS";

// Notes what the next moves of the pointer reach in the document of
// `this` (listened to first, on its window, in this isolated world).
constexpr std::string_view kWatchPointerFunction = R"JS(function () {
  'use strict';
  const w = this.ownerDocument && this.ownerDocument.defaultView;
  if (!w) return false;
  if (w.pointerWatch) {
    w.removeEventListener('pointermove', w.pointerWatch.note, true);
    w.removeEventListener('mousemove', w.pointerWatch.note, true);
  }
  const watch = {seen: null, note: null};
  watch.note = (e) => { watch.seen = e.composedPath()[0] || null; };
  w.pointerWatch = watch;
  w.addEventListener('pointermove', watch.note, true);
  w.addEventListener('mousemove', watch.note, true);
  return true;
})JS";

// Whether the last move noted by `kWatchPointerFunction` reached `this`
// or a node inside it; the note ends.
constexpr std::string_view kPointerReachedFunction = R"JS(function () {
  'use strict';
  const w = this.ownerDocument && this.ownerDocument.defaultView;
  const watch = w && w.pointerWatch;
  if (!watch) return false;
  w.removeEventListener('pointermove', watch.note, true);
  w.removeEventListener('mousemove', watch.note, true);
  w.pointerWatch = null;
  let n = watch.seen;
  for (let i = 0; n && i < 4096; i++) {
    if (n === this) return true;
    n = n.parentNode || (n.nodeType === 11 ? n.host : null);
  }
  return false;
})JS";

// The boxes of the page's frames, in its viewport: every frame element of
// the document and of its open shadow roots (a frame of another renderer
// lies inside one of them, however deep); null when the page is pinch
// zoomed, where those boxes are not where mouse events are placed.
constexpr std::string_view kFrameBoxesExpression = R"JS((() => {
  const vv = window.visualViewport;
  if (vv && (vv.scale !== 1 || vv.offsetLeft !== 0 || vv.offsetTop !== 0)) return null;
  const out = [];
  const walk = (root, depth) => {
    for (const el of root.querySelectorAll('iframe, frame, embed, object, portal, fencedframe')) {
      const r = el.getBoundingClientRect();
      out.push([r.left, r.top, r.right, r.bottom]);
    }
    if (depth < 32)
      for (const el of root.querySelectorAll('*')) if (el.shadowRoot) walk(el.shadowRoot, depth + 1);
  };
  walk(document, 0);
  return out;
})())JS";

// A page function with its limit (MOST in its text) written in.
template <typename N>
std::string with_limit(std::string_view fn, N most) {
  std::string f(fn);
  f.replace(f.find("MOST"), 4, std::to_string(most));
  return f;
}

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

// ---- isolated worlds ----

// The isolated world of each frame a check used is kept with the program's
// other worlds, by session and frame; a world whose frame navigated since is
// made anew (`fresh`).
constexpr size_t kMostWorlds = 512;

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
    if (main_frames().ids.size() >= kMostWorlds) main_frames().ids.clear();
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

// The node `backend` as a remote object of the world `ctx`: nullopt when
// the world's frame may not see it (a frame of another origin below it);
// the error when the browser refuses (the node is not in the frame or below
// it, the world is gone).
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

// The node `backend` in the isolated world of the frame `frame`, the world
// made anew once when the browser refuses the one it had.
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
Result<Viewport> viewport_of(NodeScope& scope, const std::string& session, bool visual) {
  auto reply = session_call_text(scope.session(), session, "Page.getLayoutMetrics", Json::object(), kCallSeconds);
  if (!reply.ok()) return std::move(reply).error();
  const Json* v = json_get(*reply, visual ? "cssVisualViewport" : "cssLayoutViewport");
  if (v == nullptr) return Error::msg("the browser gave no viewport");
  auto x = number_of(*v, "pageX"), y = number_of(*v, "pageY");
  auto w = number_of(*v, "clientWidth"), h = number_of(*v, "clientHeight");
  if (!x || !y || !w || !h) return Error::msg("the browser gave no viewport");
  return Viewport{*x, *y, *w, *h};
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

struct Point {
  double x = 0.0;
  double y = 0.0;
};
using Quad = std::array<Point, 4>;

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
  if (frame_holders().ids.size() >= kMostWorlds) frame_holders().ids.clear();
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
      if (frame_owners().ids.size() >= kMostWorlds) frame_owners().ids.clear();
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

// The frame above `frame` in a session, with the element holding it.
struct Lifted {
  std::string frame;
  int64_t owner = -1;
};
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


// The element's boxes in the viewport of its own frame, and whether its
// document lies below the one of the world it is asked in (a frame of the
// same origin, reached through the frame's element).
constexpr std::string_view kLocalBoxesFunction = R"JS(function () {
  'use strict';
  const out = [];
  const list = Element.prototype.getClientRects.call(this);
  for (let i = 0; i < list.length && out.length < MOST; i++) {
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

const std::string& local_boxes_function() {
  static const std::string fn = with_limit(kLocalBoxesFunction, kMostQuads);
  return fn;
}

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
  auto local = call_on(scope, target, local_boxes_function());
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

// The element's content quads in the page's viewport, at most kMostQuads;
// the error when it has none (it left its page). When its frame cannot be
// placed in the page (a frame of another renderer inside another such
// frame), the one point `fallback` stands for it.
Result<std::vector<Quad>> quads_in_page(NodeScope& scope, const std::string& page_session, const PageNode& target,
                                        Point fallback) {
  std::vector<Quad> out;
  if (auto framed = framed_quads(scope, target)) {
    out = std::move(*framed);
  } else {
    Json p = Json::object();
    p["backendNodeId"] = target.backend;
    auto reply = session_call_text(scope.session(), target.session, "DOM.getContentQuads", p, kCallSeconds);
    if (!reply.ok()) return std::move(reply).error();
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

double quad_area(const Quad& q) {
  double a = 0.0;
  for (size_t i = 0; i < 4; ++i) a += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
  return std::fabs(a) / 2.0;
}

Point bilinear(const Quad& q, double s, double t) {
  const Point top{q[0].x + (q[1].x - q[0].x) * s, q[0].y + (q[1].y - q[0].y) * s};
  const Point bottom{q[3].x + (q[2].x - q[3].x) * s, q[3].y + (q[2].y - q[3].y) * s};
  return {top.x + (bottom.x - top.x) * t, top.y + (bottom.y - top.y) * t};
}

bool shows_in(const Viewport& vp, Point p) {
  return p.x >= kEdge && p.y >= kEdge && p.x <= vp.width - kEdge && p.y <= vp.height - kEdge;
}

int grid_lines(double extent) {
  const double n = std::isfinite(extent) ? extent / kGridStep : 0.0;
  return static_cast<int>(std::clamp(n, static_cast<double>(kFewestLines), static_cast<double>(kMostLines)));
}

// The points to try: the centre of the element's largest quad, then a grid
// of points over its quads inside the viewport, nearest the centre first.
std::vector<Point> press_candidates(const std::vector<Quad>& quads, const Viewport& vp, Point& centre) {
  const Quad* main = &quads.front();
  for (const Quad& q : quads)
    if (quad_area(q) > quad_area(*main)) main = &q;
  centre = bilinear(*main, 0.5, 0.5);
  std::vector<Point> grid;
  for (const Quad& q : quads) {
    if (quad_area(q) < 1.0) continue;
    const double w = std::hypot(q[1].x - q[0].x, q[1].y - q[0].y);
    const double h = std::hypot(q[3].x - q[0].x, q[3].y - q[0].y);
    const int nx = grid_lines(w), ny = grid_lines(h);
    for (int i = 1; i <= nx; ++i)
      for (int j = 1; j <= ny; ++j) {
        Point pt = bilinear(q, static_cast<double>(i) / (nx + 1), static_cast<double>(j) / (ny + 1));
        if (shows_in(vp, pt)) grid.push_back(pt);
      }
  }
  const auto dist = [&](Point a) { return std::hypot(a.x - centre.x, a.y - centre.y); };
  std::stable_sort(grid.begin(), grid.end(), [&](Point a, Point b) { return dist(a) < dist(b); });
  std::vector<Point> out;
  if (shows_in(vp, centre)) out.push_back(centre);
  for (const Point& pt : grid) {
    if (out.size() >= kMostPoints) break;
    out.push_back(pt);
  }
  return out;
}

// ---- the hit test ----

// The element the browser's hit test finds at a point, in one renderer.
struct Hit {
  std::string session;
  int64_t backend = -1;
  std::string frame;  // the frame whose document holds it
};

int32_t pixel(double d) { return static_cast<int32_t>(std::lround(std::clamp(d, -1.0e9, 1.0e9))); }

// The backend id of the element the pseudo-element `backend` is drawn for.
std::optional<int64_t> pseudo_owner(NodeScope& scope, const std::string& session, int64_t backend,
                                    const std::string& frame) {
  auto pseudo = resolve_in_frame(scope, session, backend, frame);
  if (!pseudo.ok() || !*pseudo) return std::nullopt;
  auto owner = node_from(scope, **pseudo, kPseudoOwnerFunction);
  if (!owner.ok() || !*owner) return std::nullopt;
  return backend_id_of(scope, **owner);
}

// What lies at a point of the page's viewport, renderer by renderer: the
// page's own hit (through its frames and shadow roots), then, when that is
// the element of a frame with a renderer of its own, the hit inside that
// frame at the point the frame's placement maps it to, and so on. Empty
// when the point lies outside the viewport. The walk ends early at `stop`.
Result<std::vector<Hit>> hits_at(NodeScope& scope, const std::string& page_session, Point at,
                                 const PageNode* stop = nullptr, const Viewport* page_vp = nullptr) {
  std::vector<Hit> hits;
  std::string session = page_session;
  for (int depth = 0; depth < kMaxFrameDepth; ++depth) {
    auto vp = depth == 0 && page_vp != nullptr ? Result<Viewport>(*page_vp)
              : depth == 0                      ? viewport_of(scope, session, true)
                                                : frame_viewport(scope, session);
    if (!vp.ok()) return std::move(vp).error();
    if (at.x < 0.0 || at.y < 0.0 || at.x >= vp->width || at.y >= vp->height) return hits;
    Json p = Json::object();
    p["x"] = pixel(at.x + vp->page_x);
    p["y"] = pixel(at.y + vp->page_y);
    p["includeUserAgentShadowDOM"] = false;
    p["ignorePointerEventsNone"] = false;
    auto reply = session_call_text(scope.session(), session, "DOM.getNodeForLocation", p, kCallSeconds);
    if (!reply.ok()) return std::move(reply).error();
    auto backend = integer_of(*reply, "backendNodeId");
    const std::string frame = json_str_or(*reply, "frameId");
    if (!backend || frame.empty()) return Error::msg("the browser's hit test gave no element");
    hits.push_back({session, *backend, frame});
    if (stop != nullptr && stop->session == session && stop->backend == *backend) return hits;
    const std::string owner_key = session + "\n" + std::to_string(*backend);
    if (auto known = scope.frame_sessions().find(owner_key); known != scope.frame_sessions().end()) {
      // A frame element this check entered before.
      auto place = placement_of(scope, session, *backend);
      if (!place.ok()) return std::move(place).error();
      auto inner = place->to_inner(at);
      if (!inner) return Error::msg("the frame is drawn flat");
      at = *inner;
      session = known->second;
      continue;
    }
    // A frame element whose document the hit test could not enter has a
    // renderer of its own.
    Json d = Json::object();
    d["backendNodeId"] = *backend;
    auto described = session_call_text(scope.session(), session, "DOM.describeNode", d, kCallSeconds);
    if (!described.ok()) return std::move(described).error();
    const Json* node = json_get(*described, "node");
    if (node == nullptr) return Error::msg("the browser could not describe the element");
    if (!json_str_or(*node, "pseudoType").empty()) {
      // A pseudo-element counts as the element it is drawn for.
      auto owner = pseudo_owner(scope, session, *backend, frame);
      if (!owner) return Error::msg("the element a pseudo-element belongs to could not be found");
      hits.back().backend = *owner;
      return hits;
    }
    const std::string name = json_str_or(*node, "nodeName");
    const std::string child_frame = json_str_or(*node, "frameId");
    if ((name != "IFRAME" && name != "FRAME") || child_frame.empty() || json_get(*node, "contentDocument") != nullptr)
      return hits;
    auto child = attach_target(scope.session(), child_frame).to_result();
    if (!child.ok()) return hits;  // a frame without a document of its own to look into
    auto place = placement_of(scope, session, *backend);
    if (!place.ok()) return std::move(place).error();
    auto inner = place->to_inner(at);
    if (!inner) return Error::msg("the frame is drawn flat");
    at = *inner;
    scope.frame_sessions()[owner_key] = *child;
    session = std::move(*child);
  }
  return hits;
}

enum class Reach { Yes, Inside, No };

// Whether the press at the hits reaches `target`. The hit of the target's
// renderer counts; a hit in a frame below the target's own counts as that
// frame's element in the target's frame. Both are compared in an isolated
// world of that frame.
Result<Reach> reaches(NodeScope& scope, const std::vector<Hit>& hits, const PageNode& target, bool strict) {
  const Hit* h = nullptr;
  for (auto it = hits.rbegin(); it != hits.rend() && h == nullptr; ++it)
    if (it->session == target.session) h = &*it;
  if (h == nullptr) return Reach::No;
  if (h->backend == target.backend) return Reach::Yes;
  std::string frame = h->frame;
  int64_t backend = h->backend;
  for (int depth = 0; depth < kMaxFrameDepth; ++depth) {
    auto hit = resolve_in_frame(scope, h->session, backend, frame);
    if (!hit.ok()) return std::move(hit).error();
    if (!*hit) return Error::msg("the element at the point could not be read");
    auto ctx = world_of(scope, h->session, frame, false);
    if (!ctx.ok()) return std::move(ctx).error();
    auto t = resolve_in(scope, h->session, target.backend, *ctx);
    if (t.ok()) {
      // A target in a frame of another origin below the hit's is out of
      // its reach: the hit covers that frame.
      if (!*t) return Reach::No;
      auto answer = call_on(scope, **hit, kReachFunction, {{Json(), &**t}, {Json(strict)}});
      if (!answer.ok()) return std::move(answer).error();
      const std::string said = answer->is_string() ? answer->get<std::string>() : std::string();
      if (said == "yes") return Reach::Yes;
      if (said == "inside") return Reach::Inside;
      if (said == "no") return Reach::No;
      return Error::msg("the page function gave no answer");
    }
    // The target is not in this frame nor below it: the hit counts as the
    // element holding its frame, one frame up.
    auto up = lift(scope, h->session, frame);
    if (!up) return Error::msg("the element is in none of the frames at the point");
    frame = std::move(up->frame);
    backend = up->owner;
  }
  return Error::msg("the frames at the point are nested too deep");
}

std::string cover_text(const Json& described) {
  std::string tag = json_str_or(described, "tag");
  std::string text = json_str_or(described, "text");
  std::string out = "<";
  out += tag.empty() ? std::string_view("element") : std::string_view(tag);
  out += '>';
  if (text.empty()) return out;
  std::string cut = truncate_chars(text, kCoverTextChars);
  if (cut.size() < text.size()) cut += "…";
  return out + " " + json_quote(cut);
}

// "[k] (label)" for the covering element or the nearest numbered element
// it sits in, else its tag and the start of its text.
std::string name_cover(NodeScope& scope, const PageNode& hit, const ScanNames& names) {
  PageNode cur = hit;
  for (int i = 0; i <= kCoverAncestors; ++i) {
    if (auto backend = backend_id_of(scope, cur)) {
      for (const auto& [n, node] : names.nodes) {
        // The element pressed is never its own cover; when it stands at
        // its place reading otherwise, it is named by what it reads now.
        if (n == 1 || n == names.number || node.backend_node != *backend || node.session_id != cur.session)
          continue;
        return element_who(names.mapping, n);
      }
    }
    auto parent = node_from(scope, cur, kParentFunction);
    if (!parent.ok() || !*parent) break;
    cur = **parent;
  }
  auto described = call_on(scope, hit, kDescribeFunction);
  return described.ok() && described->is_object() ? cover_text(*described) : std::string("another element");
}

std::string name_hit(NodeScope& scope, const Hit& hit, const ScanNames& names) {
  auto node = resolve_in_frame(scope, hit.session, hit.backend, hit.frame);
  if (!node.ok() || !*node) return "another element";
  return name_cover(scope, **node, names);
}

std::string covered_text(std::string_view who, const std::string& cover) {
  return format("{} is covered by {} at its click point - close that or scroll it away first", who, cover);
}

std::string unchecked_text(std::string_view who, const Error& why) {
  return format("could not check what lies at the click point of {}: {}", who, why.message);
}

std::string changed_text(std::string_view who, const std::optional<std::string>& now) {
  if (!now)
    return format("{} is gone - the page changed since the scan; read the new element_tree and use an id from it",
                  who);
  return format("{} is gone - the page changed since the scan and {} is at its place now; read the new "
                "element_tree and use an id from it",
                who, *now);
}

// A hit as a node of the same world as the scan's nodes (`isolated_node`),
// so that the two can be compared.
std::optional<PageNode> node_of_hit(NodeScope& scope, const Hit& hit) {
  return isolated_node(scope, hit.session, hit.backend);
}

// Whether the element at the hit (or one it sits in) is the one the scan
// line of `names.number` names (`is_named_element`).
Result<bool> hit_is_named(NodeScope& scope, const Hit& hit, const ScanNames& names) {
  auto node = node_of_hit(scope, hit);
  if (!node) return Error::msg("the element at the point could not be read");
  return is_named_element(scope, *node, names);
}

// Whether the scan met frames of other renderers in the page: the browser
// routes a press to them by what the page last drew, so a scroll is drawn
// before the press; the page's own renderer places it by its layout.
bool other_renderers(const std::string& page_session, const ScanNames& names) {
  return std::any_of(names.nodes.begin(), names.nodes.end(),
                     [&](const auto& kv) { return kv.second.session_id != page_session; });
}

// The boxes of the page's frames (`kFrameBoxesExpression`); nullopt when
// they cannot be told.
std::optional<std::vector<std::array<double, 4>>> frame_boxes(NodeScope& scope, const std::string& page_session) {
  auto main = main_frame_of(scope, page_session);
  if (!main) return std::nullopt;
  auto ctx = world_of(scope, page_session, *main, false);
  if (!ctx.ok()) ctx = world_of(scope, page_session, *main, true);
  if (!ctx.ok()) return std::nullopt;
  Json p = Json::object();
  p["expression"] = std::string(kFrameBoxesExpression);
  p["contextId"] = *ctx;
  p["returnByValue"] = true;
  auto reply = checked_reply(session_call_text(scope.session(), page_session, "Runtime.evaluate", p, kCallSeconds));
  const Json* r = reply.ok() ? remote_result(*reply) : nullptr;
  const Json* list = r != nullptr ? json_get(*r, "value") : nullptr;
  if (list == nullptr || !list->is_array()) return std::nullopt;
  std::vector<std::array<double, 4>> out;
  for (const Json& b : *list) {
    if (!b.is_array() || b.size() != 4) return std::nullopt;
    std::array<double, 4> box{};
    for (size_t i = 0; i < 4; ++i) {
      if (!b[i].is_number() || !std::isfinite(b[i].get<double>())) return std::nullopt;
      box[i] = b[i].get<double>();
    }
    out.push_back(box);
  }
  return out;
}

// Around a frame's box, what a press at a point is still taken to reach it
// by (edges and rounding).
constexpr double kFrameMargin = 4.0;

bool in_a_frame_box(const std::vector<std::array<double, 4>>& boxes, double x, double y) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const std::array<double, 4>& b) {
    return x >= b[0] - kFrameMargin && x <= b[2] + kFrameMargin && y >= b[1] - kFrameMargin &&
           y <= b[3] + kFrameMargin;
  });
}

// What a press at a point meets.
enum class Meets {
  Element,  // the element, a part of it, its label or control
  Inside,   // a box the element sits in: the element is clipped away there
  Cover,    // something else
  Gone,     // the element left its page, and what is there now is not it
  Nothing,  // the point lies outside the viewport
};
struct Verdict {
  Meets meets = Meets::Nothing;
  std::optional<Hit> top;  // the topmost element at the point
  bool named = false;      // met through the scan line's name, not the scan's node
  Point at;                // the point the hit test looked at, to press
};

// Whether a node is still in its page (false when that cannot be read).
bool in_page(NodeScope& scope, const PageNode& node) {
  auto answer = call_on(scope, node, kConnectedFunction);
  return answer.ok() && answer->is_boolean() && answer->get<bool>();
}

// The one verdict at a point of the page's viewport, by what the browser's
// hit test reaches there through every frame it passes. `target` is the
// scan's node (with its backend id), or nullptr when it is gone; `strict`
// admits only parts of it that do not act on their own. Where the target
// left its page, or there is none, an element with the scan line's tag or
// role and name is the element (the page drew it anew); anything else
// there means the element is gone, as does a page that changed under the
// check. The hit test takes whole CSS pixels of the page, a press takes
// fractions: the point is moved to the pixel the hit test looks at, and
// that is the point to press (at a device scale or under zoom, an edge
// between two such pixels would otherwise leave the press on the other
// side of it).
Result<Verdict> verdict_at(NodeScope& scope, const std::string& page_session, const PageNode* target, Point at,
                           bool strict, const ScanNames& names, const Viewport* vp = nullptr) {
  Result<Viewport> page_vp = vp != nullptr ? Result<Viewport>(*vp) : viewport_of(scope, page_session, true);
  if (!page_vp.ok()) return std::move(page_vp).error();
  at = {pixel(at.x + page_vp->page_x) - page_vp->page_x, pixel(at.y + page_vp->page_y) - page_vp->page_y};
  auto hits = hits_at(scope, page_session, at, target, &*page_vp);
  if (!hits.ok()) {
    if (target != nullptr && in_page(scope, *target)) return std::move(hits).error();
    return Verdict{Meets::Gone, std::nullopt, false, at};
  }
  if (hits->empty()) return Verdict{Meets::Nothing, std::nullopt, false, at};
  Verdict v{Meets::Cover, hits->back(), false, at};
  if (target != nullptr) {
    auto r = reaches(scope, *hits, *target, strict);
    if (r.ok() && *r == Reach::Yes) {
      v.meets = Meets::Element;
      return v;
    }
    if (in_page(scope, *target)) {
      if (!r.ok()) return std::move(r).error();
      if (*r == Reach::Inside) v.meets = Meets::Inside;
      return v;
    }
  }
  if (names.number <= 0) {
    v.meets = target != nullptr ? Meets::Gone : Meets::Element;
    return v;
  }
  auto named = hit_is_named(scope, hits->back(), names);
  v.meets = named.ok() && *named ? Meets::Element : Meets::Gone;
  v.named = true;
  return v;
}

// The error for a point whose verdict is not the element.
Error refusal(NodeScope& scope, const Verdict& v, std::string_view who, const ScanNames& names) {
  if (v.meets == Meets::Gone)
    return Error::msg(changed_text(who, v.top ? std::optional<std::string>(name_hit(scope, *v.top, names))
                                              : std::nullopt));
  if (v.meets == Meets::Nothing) return Error::msg(changed_text(who, std::nullopt));
  return Error::msg(covered_text(who, v.top ? name_hit(scope, *v.top, names) : std::string("another element")));
}

// An upright box of the viewport, for what shows of an element.
struct Box {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  double area() const { return std::max(0.0, x1 - x0) * std::max(0.0, y1 - y0); }
  bool holds(Point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};
// Pieces of what shows kept at most; a piece narrower than this is left.
constexpr size_t kMostPieces = 64;
constexpr double kThinnest = 2.0;
// Points of what shows tried before the grid, and the cell taken away
// around a point whose cover has no box of its own.
constexpr int kMostShownPoints = 10;
constexpr double kCell = 6.0;

Box bounds(const Quad& q) {
  Box b{q[0].x, q[0].y, q[0].x, q[0].y};
  for (const Point& p : q) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

// `pieces` less `cut`.
void take_away(std::vector<Box>& pieces, const Box& cut) {
  std::vector<Box> out;
  const auto keep = [&](Box b) {
    if (b.x1 - b.x0 >= kThinnest && b.y1 - b.y0 >= kThinnest && out.size() < kMostPieces) out.push_back(b);
  };
  for (const Box& b : pieces) {
    if (cut.x1 <= b.x0 || cut.x0 >= b.x1 || cut.y1 <= b.y0 || cut.y0 >= b.y1) {
      keep(b);
      continue;
    }
    keep({b.x0, b.y0, b.x1, std::max(b.y0, cut.y0)});
    keep({b.x0, std::min(b.y1, cut.y1), b.x1, b.y1});
    const double y0 = std::max(b.y0, cut.y0), y1 = std::min(b.y1, cut.y1);
    keep({b.x0, y0, std::max(b.x0, cut.x0), y1});
    keep({std::min(b.x1, cut.x1), y0, b.x1, y1});
  }
  pieces = std::move(out);
}

// What shows of the element: its quads' boxes inside the viewport.
std::vector<Box> shown_pieces(const std::vector<Quad>& quads, const Viewport& vp) {
  std::vector<Box> out;
  for (const Quad& q : quads) {
    Box b = bounds(q);
    b = {std::max(b.x0, kEdge), std::max(b.y0, kEdge), std::min(b.x1, vp.width - kEdge),
         std::min(b.y1, vp.height - kEdge)};
    if (b.x1 - b.x0 >= kThinnest && b.y1 - b.y0 >= kThinnest) out.push_back(b);
  }
  return out;
}

// The box of what a point met that is not the element, so that the search
// looks beside it: the element's box, or a small cell around the point
// when it has none that holds the point.
Box met_box(NodeScope& scope, const std::string& page_session, const Verdict& v, Point at) {
  const Box cell{at.x - kCell, at.y - kCell, at.x + kCell, at.y + kCell};
  if (v.meets != Meets::Cover || !v.top) return cell;
  auto quads = quads_in_page(scope, page_session, PageNode{v.top->session, std::string(), v.top->backend}, at);
  if (!quads.ok()) return cell;
  for (const Quad& q : *quads)
    if (Box b = bounds(q); b.holds(at)) return b;
  return cell;
}

}  // namespace

std::optional<PageNode> document_of_session(NodeScope& scope, const std::string& session) {
  auto main = main_frame_of(scope, session);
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
      if (auto node = node_of(session, *reply)) return node;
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
  auto reply = checked_reply(session_call_text(scope.session(), node.session, "Runtime.callFunctionOn",
                                               call_params(node, fn, args, true, await_promise), kCallSeconds));
  if (!reply.ok()) return reply;
  const Json* r = remote_result(*reply);
  const Json* v = r != nullptr ? json_get(*r, "value") : nullptr;
  return v != nullptr ? *v : Json(nullptr);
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

std::optional<PageNode> element_at(NodeScope& scope, const std::string& page_session, double x, double y) {
  auto hits = hits_at(scope, page_session, {x, y});
  if (!hits.ok() || hits->empty()) return std::nullopt;
  return node_of_hit(scope, hits->back());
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

Result<PressPoint> named_press_point(NodeScope& scope, const std::string& page_session, PressPoint p,
                                     std::string_view who, const ScanNames& names) {
  scope.placements().clear();
  scope.frame_sessions().clear();
  auto v = verdict_at(scope, page_session, nullptr, {p.x, p.y}, false, names);
  if (!v.ok()) return Error::msg(unchecked_text(who, v.error()));
  if (v->meets != Meets::Element) return refusal(scope, *v, who, names);
  return PressPoint{v->at.x, v->at.y, false, true};
}

Result<std::optional<PageNode>> element_named_at(NodeScope& scope, const std::string& page_session, PressPoint p,
                                                 std::string_view who, const ScanNames& names) {
  if (names.number <= 0) return element_at(scope, page_session, p.x, p.y);
  auto v = verdict_at(scope, page_session, nullptr, {p.x, p.y}, false, names);
  if (!v.ok()) return Error::msg(unchecked_text(who, v.error()));
  if (v->meets == Meets::Nothing) return std::optional<PageNode>();
  if (v->meets != Meets::Element) return refusal(scope, *v, who, names);
  return node_of_hit(scope, *v->top);
}

Result<PressPoint> clear_press_point(NodeScope& scope, const std::string& page_session, const PageNode& target,
                                     PressPoint p, std::string_view who, const ScanNames& names) {
  scope.placements().clear();
  scope.frame_sessions().clear();
  PageNode t = target;
  if (auto backend = backend_id_of(scope, target)) t.backend = *backend;
  const Point scan_centre{p.x, p.y};
  auto quads = t.backend >= 0 ? quads_in_page(scope, page_session, t, scan_centre)
                              : Result<std::vector<Quad>>(Error::msg("the element is not on the page"));
  if (!quads.ok()) {
    // A node without a box of its own (an option of a closed list,
    // contents laid out by its parent), or one that left its page, is
    // pressed where the scan saw it when the verdict there is the element.
    auto v = verdict_at(scope, page_session, &t, scan_centre, false, names);
    if (!v.ok()) return Error::msg(unchecked_text(who, v.error()));
    if (v->meets == Meets::Element) return PressPoint{v->at.x, v->at.y, false, v->named};
    if (v->meets == Meets::Nothing && in_page(scope, t)) return p;
    return refusal(scope, *v, who, names);
  }
  std::optional<Hit> centre_top;
  bool clipped = false;
  // After a scroll, on a page with frames of other renderers: the frames'
  // boxes before it, and whether the scroll may not be drawn yet.
  std::optional<std::vector<std::array<double, 4>>> frames_before;
  bool undrawn = false;
  // After the scroll, the element is looked at again while the page still
  // moves it (a virtual list places its items once it scrolled), at most
  // this many times.
  constexpr int kMostLooksAfterScroll = 4;
  for (int pass = 0; pass < 1 + kMostLooksAfterScroll; ++pass) {
    auto vp = viewport_of(scope, page_session, true);
    if (!vp.ok()) return Error::msg(unchecked_text(who, vp.error()));
    Point centre;
    const auto grid = press_candidates(*quads, *vp, centre);
    clipped = !shows_in(*vp, centre);
    centre_top.reset();
    // First the centre, then the middle of the largest piece of what shows
    // once what the points before met is taken away; then a grid over it.
    auto pieces = shown_pieces(*quads, *vp);
    // What the points met that is not the element: a grid point inside it
    // is not asked again.
    std::vector<Box> met;
    const auto try_point = [&](Point at, bool part) -> Result<std::optional<PressPoint>> {
      auto v = verdict_at(scope, page_session, &t, at, part, names, &*vp);
      if (!v.ok()) return Error::msg(unchecked_text(who, v.error()));
      if (v->meets == Meets::Element) {
        PressPoint found{v->at.x, v->at.y, part, v->named};
        if (undrawn) {
          // The browser sends a press into the frame its last drawing
          // shows at the point: where a frame lay before the scroll or
          // lies now, the press must not outrun the drawing.
          undrawn = false;
          auto now = frame_boxes(scope, page_session);
          found.undrawn = !frames_before || !now || in_a_frame_box(*frames_before, v->at.x, v->at.y) ||
                          in_a_frame_box(*now, v->at.x, v->at.y);
        }
        return std::optional<PressPoint>(found);
      }
      if (v->meets == Meets::Gone) return refusal(scope, *v, who, names);
      if (!part) {
        centre_top = v->top;
        if (v->meets == Meets::Inside) clipped = true;
      }
      const Box b = met_box(scope, page_session, *v, at);
      met.push_back(b);
      take_away(pieces, b);
      return std::optional<PressPoint>();
    };
    // A point the scan showed apart from the middle (a range input at the
    // thumb drawn for it, where a press leaves its value) goes first.
    const auto holds = [&](const Quad& q) {
      const auto [x0, x1] = std::minmax({q[0].x, q[1].x, q[2].x, q[3].x});
      const auto [y0, y1] = std::minmax({q[0].y, q[1].y, q[2].y, q[3].y});
      return scan_centre.x >= x0 && scan_centre.x <= x1 && scan_centre.y >= y0 && scan_centre.y <= y1;
    };
    if (pass == 0 && std::hypot(scan_centre.x - centre.x, scan_centre.y - centre.y) > 2.0 &&
        shows_in(*vp, scan_centre) && std::any_of(quads->begin(), quads->end(), holds)) {
      auto v = verdict_at(scope, page_session, &t, scan_centre, false, names, &*vp);
      if (!v.ok()) return Error::msg(unchecked_text(who, v.error()));
      if (v->meets == Meets::Element) return PressPoint{v->at.x, v->at.y, false, v->named};
    }
    bool first = !clipped;
    for (int i = 0; i < kMostShownPoints && (first || !pieces.empty()); ++i) {
      Point at = centre;
      if (!first) {
        const Box* big = &pieces.front();
        for (const Box& b : pieces)
          if (b.area() > big->area()) big = &b;
        at = {(big->x0 + big->x1) / 2.0, (big->y0 + big->y1) / 2.0};
      }
      auto found = try_point(at, !first);
      if (!found.ok()) return std::move(found).error();
      if (*found) return **found;
      first = false;
    }
    for (const Point& at : grid) {
      if (std::any_of(met.begin(), met.end(), [&](const Box& b) { return b.holds(at); })) continue;
      auto found = try_point(at, true);
      if (!found.ok()) return std::move(found).error();
      if (*found) return **found;
    }
    if (pass >= 1) {
      // Measured again once the page drew: where it moved the element
      // since, it is looked at there.
      (void)wait_for_drawing(scope, page_session);
      scope.placements().clear();
      scope.frame_sessions().clear();
      auto again = quads_in_page(scope, page_session, t, scan_centre);
      const auto same = [](const std::vector<Quad>& a, const std::vector<Quad>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Quad& p, const Quad& q) {
          return std::equal(p.begin(), p.end(), q.begin(), [](Point u, Point v) { return u.x == v.x && u.y == v.y; });
        });
      };
      if (!again.ok() || same(*again, *quads)) break;
      quads = std::move(again);
      continue;
    }
    // No point of it shows: the browser scrolls it into view (in its
    // scrolled boxes and frames), and the page draws that before the
    // element is looked at again.
    Json s = Json::object();
    s["backendNodeId"] = t.backend;
    undrawn = other_renderers(page_session, names);
    if (undrawn) frames_before = frame_boxes(scope, page_session);
    if (!session_call_text(scope.session(), t.session, "DOM.scrollIntoViewIfNeeded", s, kCallSeconds).ok()) break;
    scope.placements().clear();
    scope.frame_sessions().clear();
    quads = quads_in_page(scope, page_session, t, scan_centre);
    if (!quads.ok()) break;
  }
  if (centre_top && !clipped) return Error::msg(covered_text(who, name_hit(scope, *centre_top, names)));
  return Error::msg(format("{} lies in a scrolled list or area outside its visible part and could not be "
                           "scrolled into view",
                           who));
}

bool watch_pointer(NodeScope& scope, const PageNode& target) {
  auto answer = call_on(scope, target, kWatchPointerFunction);
  return answer.ok() && answer->is_boolean() && answer->get<bool>();
}

bool pointer_reached(NodeScope& scope, const PageNode& target) {
  auto answer = call_on(scope, target, kPointerReachedFunction);
  return answer.ok() && answer->is_boolean() && answer->get<bool>();
}

Status wait_for_drawing(NodeScope& scope, const std::string& page_session) {
  auto main = main_frame_of(scope, page_session);
  if (!main) return Error::msg("the page's frame could not be read");
  auto ctx = world_of(scope, page_session, *main, false);
  if (!ctx.ok()) ctx = world_of(scope, page_session, *main, true);
  if (!ctx.ok()) return std::move(ctx).error();
  Json p = Json::object();
  p["expression"] = std::string(kTwoFramesExpression);
  p["contextId"] = *ctx;
  p["awaitPromise"] = true;
  p["returnByValue"] = true;
  auto reply = checked_reply(session_call_text(scope.session(), page_session, "Runtime.evaluate", p, kCallSeconds));
  if (!reply.ok()) return std::move(reply).error();
  return ok_status();
}

Status confirm_press_point(NodeScope& scope, const std::string& page_session, const std::optional<PageNode>& target,
                           const PressPoint& p, std::string_view who, const ScanNames& names) {
  if (!target || p.named) {
    if (names.number <= 0) return ok_status();
    auto again = named_press_point(scope, page_session, p, who, names);
    if (!again.ok()) return std::move(again).error();
    return ok_status();
  }
  PageNode t = *target;
  auto backend = backend_id_of(scope, t);
  if (!backend) return ok_status();
  t.backend = *backend;
  auto v = verdict_at(scope, page_session, &t, {p.x, p.y}, p.part, names);
  if (!v.ok()) return Error::msg(unchecked_text(who, v.error()));
  if (v->meets == Meets::Element || v->meets == Meets::Nothing) return ok_status();
  return refusal(scope, *v, who, names);
}

}  // namespace qv

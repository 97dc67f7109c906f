#include "controller/page_nodes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "browser/cdp_session.hpp"
#include "controller/action_args.hpp"
#include "controller/browser_ops.hpp"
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
// Elements above the hit compared with the scan line of a gone element.
constexpr int kNamedAncestors = 8;

// Whether a press on the element `this` reaches `t`. "yes": `this` is t or
// inside it (through shadow roots of both modes), inside one of t's labels,
// inside the control of t when t is a label, or the list box showing t when
// t is an option; with `strict`, nothing between `this` and t (or its label)
// acts on its own (a link, a button, a field). "inside": `this` is a box t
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
  if (within(this, target)) return !strict || plain(this, target) ? 'yes' : 'no';
  for (const l of (target.labels || [])) if (within(this, l)) return !strict || plain(this, l) ? 'yes' : 'no';
  if (target.localName === 'label' && target.control && within(this, target.control)) return 'yes';
  if ((target.localName === 'option' || target.localName === 'optgroup') && this === target.closest('select'))
    return 'yes';
  return within(target, this) ? 'inside' : 'no';
})JS";

// Whether the element `this`, or one of the few elements it sits in, is
// the element a scan line names: its tag (or role) and its name.
constexpr std::string_view kNamedFunction = R"JS(function (tag, role, name) {
  'use strict';
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const squash = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
  let want = squash(name), cut = false;
  for (const tail of ['\u2026', '...']) {
    if (want.endsWith(tail)) { want = want.slice(0, -tail.length).trim(); cut = true; break; }
  }
  const fits = (n) => cut ? n.startsWith(want) : n === want;
  const names = (el) => {
    const out = [el.getAttribute('aria-label'), el.innerText, el.textContent, el.getAttribute('placeholder'),
                 el.getAttribute('title'), el.getAttribute('alt'), el.getAttribute('value')];
    if (typeof el.value === 'string') out.push(el.value);
    for (const l of (el.labels || [])) out.push(l.innerText);
    const ids = String(el.getAttribute('aria-labelledby') || '').trim();
    if (ids) {
      const root = el.getRootNode();
      out.push(ids.split(/\s+/).map((id) => {
        const e = root.getElementById ? root.getElementById(id) : null;
        return e ? e.textContent : '';
      }).join(' '));
    }
    return out.map(squash);
  };
  for (let el = this, i = 0; el && el.nodeType === 1 && i < MOST; el = up(el), i++) {
    const kind = el.localName === tag || (role !== '' && squash(el.getAttribute('role')) === role);
    if (kind && (want === '' || names(el).some(fits))) return true;
  }
  return false;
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

const std::string& named_function() {
  static const std::string fn = [] {
    std::string f(kNamedFunction);
    f.replace(f.find("MOST"), 4, std::to_string(kNamedAncestors));
    return f;
  }();
  return fn;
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

// The isolated world of each frame a check used, by session and frame; a
// world whose frame navigated since is made anew.
struct Worlds {
  std::mutex mu;
  std::map<std::string, int64_t> ids;
};
Worlds& worlds() {
  static Worlds* w = new Worlds();
  return *w;
}
constexpr size_t kMostWorlds = 512;

std::string world_key(const std::string& session, const std::string& frame) { return session + "\n" + frame; }

Result<int64_t> world_of(NodeScope& scope, const std::string& session, const std::string& frame, bool fresh) {
  const std::string key = world_key(session, frame);
  if (!fresh) {
    std::lock_guard<std::mutex> g(worlds().mu);
    auto it = worlds().ids.find(key);
    if (it != worlds().ids.end()) return it->second;
  }
  Json p = Json::object();
  p["frameId"] = frame;
  p["worldName"] = kWorldName;
  auto reply = session_call_text(scope.session(), session, "Page.createIsolatedWorld", p, kCallSeconds);
  if (!reply.ok()) return std::move(reply).error();
  auto id = integer_of(*reply, "executionContextId");
  if (!id) return Error::msg("the browser gave no isolated world for the frame");
  std::lock_guard<std::mutex> g(worlds().mu);
  if (worlds().ids.size() >= kMostWorlds) worlds().ids.clear();
  worlds().ids[key] = *id;
  return *id;
}

// A session's frames: the main frame first, each with its parent.
struct FrameEntry {
  std::string id;
  std::string parent;
};
// The main frame of each session asked before (a main frame keeps its id
// across navigations).
struct MainFrames {
  std::mutex mu;
  std::map<std::string, std::string> ids;
};
MainFrames& main_frames() {
  static MainFrames* m = new MainFrames();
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
    if (node.ok() && *node) return std::move(**node);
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

// The placement of the frame whose owner element is `owner` (a node of
// `session`), under whatever transform and zoom the owner shows with.
Result<Placement> placement_of(NodeScope& scope, const std::string& session, int64_t owner) {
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
  Placement out;
  out.o = (*c)[0];
  out.a = {((*b)[1].x - (*b)[0].x) / *w, ((*b)[1].y - (*b)[0].y) / *w};
  out.b = {((*b)[3].x - (*b)[0].x) / *h, ((*b)[3].y - (*b)[0].y) / *h};
  return out;
}

// The placement in the page of a session of a frame with its own renderer
// (its owner is asked in the page's session); nullopt for the page itself.
Result<std::optional<Placement>> session_placement(NodeScope& scope, const std::string& page_session,
                                                   const std::string& session) {
  if (session == page_session) return std::optional<Placement>();
  const auto frames = frames_of(scope, session);
  if (frames.empty()) return Error::msg("the frame's document could not be read");
  Json p = Json::object();
  p["frameId"] = frames.front().id;
  auto owner = session_call_text(scope.session(), page_session, "DOM.getFrameOwner", p, kCallSeconds);
  if (!owner.ok()) return std::move(owner).error();
  auto id = integer_of(*owner, "backendNodeId");
  if (!id) return Error::msg("the frame's element could not be found");
  auto place = placement_of(scope, page_session, *id);
  if (!place.ok()) return std::move(place).error();
  return std::optional<Placement>(*place);
}

// The element's content quads in the page's viewport, at most kMostQuads;
// the error when it has none (it left its page). When its frame cannot be
// placed in the page (a frame of another renderer inside another such
// frame), the one point `fallback` stands for it.
Result<std::vector<Quad>> quads_in_page(NodeScope& scope, const std::string& page_session, const PageNode& target,
                                        Point fallback) {
  Json p = Json::object();
  p["backendNodeId"] = target.backend;
  auto reply = session_call_text(scope.session(), target.session, "DOM.getContentQuads", p, kCallSeconds);
  if (!reply.ok()) return std::move(reply).error();
  const Json* list = json_get(*reply, "quads");
  std::vector<Quad> out;
  if (list != nullptr && list->is_array())
    for (const Json& q : *list)
      if (auto quad = quad_of(q); quad && out.size() < kMostQuads) out.push_back(*quad);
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
    auto vp = depth == 0 && page_vp != nullptr ? Result<Viewport>(*page_vp) : viewport_of(scope, session, depth == 0);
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
    session = std::move(*child);
  }
  return hits;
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
        if (n == 1 || node.backend_node != *backend || node.session_id != cur.session) continue;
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
// line of `names.number` names.
Result<bool> hit_is_named(NodeScope& scope, const Hit& hit, const ScanNames& names) {
  const Json* entry = json_get(names.mapping, std::to_string(names.number));
  if (entry == nullptr) return false;
  auto node = node_of_hit(scope, hit);
  if (!node) return Error::msg("the element at the point could not be read");
  auto answer = call_on(scope, *node, named_function(),
                        {{Json(json_str_or(*entry, "tag"))}, {Json(json_str_or(*entry, "role"))},
                         {Json(json_str_or(*entry, "name"))}});
  if (!answer.ok()) return std::move(answer).error();
  if (!answer->is_boolean()) return Error::msg("the page function gave no answer");
  return answer->get<bool>();
}

Status wait_two_frames(NodeScope& scope, const std::string& page_session) {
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
  auto hits = hits_at(scope, page_session, {p.x, p.y});
  if (!hits.ok()) return Error::msg(unchecked_text(who, hits.error()));
  if (hits->empty()) return Error::msg(changed_text(who, std::nullopt));
  auto named = hit_is_named(scope, hits->back(), names);
  if (!named.ok()) return Error::msg(unchecked_text(who, named.error()));
  if (!*named) return Error::msg(changed_text(who, name_hit(scope, hits->back(), names)));
  return PressPoint{p.x, p.y, false, true};
}

Result<std::optional<PageNode>> element_named_at(NodeScope& scope, const std::string& page_session, PressPoint p,
                                                 std::string_view who, const ScanNames& names) {
  if (names.number <= 0) return element_at(scope, page_session, p.x, p.y);
  auto hits = hits_at(scope, page_session, {p.x, p.y});
  if (!hits.ok() || hits->empty()) return std::optional<PageNode>();
  auto named = hit_is_named(scope, hits->back(), names);
  if (!named.ok()) return Error::msg(unchecked_text(who, named.error()));
  if (!*named) return Error::msg(changed_text(who, name_hit(scope, hits->back(), names)));
  return node_of_hit(scope, hits->back());
}

Result<PressPoint> clear_press_point(NodeScope& scope, const std::string& page_session, const PageNode& target,
                                     PressPoint p, std::string_view who, const ScanNames& names) {
  PageNode t = target;
  if (auto backend = backend_id_of(scope, target)) t.backend = *backend;
  const Point scan_centre{p.x, p.y};
  auto quads = t.backend >= 0 ? quads_in_page(scope, page_session, t, scan_centre)
                              : Result<std::vector<Quad>>(Error::msg("the element is not on the page"));
  if (!quads.ok()) {
    // A node still in its page that has no box of its own (an option of a
    // closed list, contents laid out by its parent) is pressed where the
    // scan saw it, when the hit test there reaches it.
    auto in_page = t.backend >= 0 ? call_on(scope, t, kConnectedFunction) : Result<Json>(Json(false));
    if (in_page.ok() && in_page->is_boolean() && in_page->get<bool>()) {
      auto hits = hits_at(scope, page_session, scan_centre, &t);
      if (!hits.ok()) return Error::msg(unchecked_text(who, hits.error()));
      if (hits->empty()) return p;
      auto r = reaches(scope, *hits, t, false);
      if (!r.ok()) return Error::msg(unchecked_text(who, r.error()));
      if (*r == Reach::Yes) return p;
      return Error::msg(covered_text(who, name_hit(scope, hits->back(), names)));
    }
    // A node that left its page: only the element the scan line names may
    // be pressed at its old place.
    if (names.number > 0) return named_press_point(scope, page_session, p, who, names);
    return p;
  }
  std::optional<std::vector<Hit>> centre_hits;
  bool clipped = false;
  for (int pass = 0; pass < 2; ++pass) {
    auto vp = viewport_of(scope, page_session, true);
    if (!vp.ok()) return Error::msg(unchecked_text(who, vp.error()));
    Point centre;
    const auto points = press_candidates(*quads, *vp, centre);
    clipped = !shows_in(*vp, centre);
    centre_hits.reset();
    // Hits met before and what they gave, so that one cover is asked once.
    std::map<std::pair<std::string, int64_t>, Reach> seen;
    for (size_t i = 0; i < points.size(); ++i) {
      const bool part = i > 0 || clipped;
      auto hits = hits_at(scope, page_session, points[i], &t, &*vp);
      if (!hits.ok()) return Error::msg(unchecked_text(who, hits.error()));
      if (hits->empty()) continue;
      if (!part) centre_hits = *hits;
      const auto key = std::make_pair(hits->back().session, hits->back().backend);
      Reach r;
      if (auto it = seen.find(key); it != seen.end() && part) {
        r = it->second;
      } else {
        auto answer = reaches(scope, *hits, t, part);
        if (!answer.ok()) return Error::msg(unchecked_text(who, answer.error()));
        r = *answer;
        if (part) seen[key] = r;
      }
      if (r == Reach::Yes) return PressPoint{points[i].x, points[i].y, part};
      if (!part && r == Reach::Inside) clipped = true;
    }
    if (pass == 1) break;
    // No point of it shows: the browser scrolls it into view (in its
    // scrolled boxes and frames), and the page draws that before the
    // element is looked at again.
    Json s = Json::object();
    s["backendNodeId"] = t.backend;
    if (!session_call_text(scope.session(), t.session, "DOM.scrollIntoViewIfNeeded", s, kCallSeconds).ok()) break;
    (void)wait_two_frames(scope, page_session);
    quads = quads_in_page(scope, page_session, t, scan_centre);
    if (!quads.ok()) break;
  }
  if (centre_hits && !centre_hits->empty() && !clipped)
    return Error::msg(covered_text(who, name_hit(scope, centre_hits->back(), names)));
  return Error::msg(format("{} lies in a scrolled list or area outside its visible part and could not be "
                           "scrolled into view",
                           who));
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
  auto hits = hits_at(scope, page_session, {p.x, p.y}, &t);
  if (!hits.ok()) return Error::msg(unchecked_text(who, hits.error()));
  if (hits->empty()) return ok_status();
  auto r = reaches(scope, *hits, t, p.part);
  if (!r.ok()) return Error::msg(unchecked_text(who, r.error()));
  if (*r == Reach::Yes) return ok_status();
  return Error::msg(covered_text(who, name_hit(scope, hits->back(), names)));
}

}  // namespace qv

#include "controller/press/point.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "controller/action_args.hpp"
#include "controller/browser_ops.hpp"
#include "controller/press/page_frames.hpp"
#include "controller/press/press_reach_js.hpp"
#include "controller/press/target.hpp"
#include "core/fmt.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kCallSeconds = 5.0;
// Elements above the covering one looked at for a number of the tree.
constexpr int kCoverAncestors = 4;
constexpr size_t kCoverTextChars = 40;
// Points of an element's visible part tried at most, and the grid they
// come from (per side, by the element's size: one line per kGridStep px).
constexpr size_t kMostPoints = 100;
constexpr int kFewestLines = 3;
constexpr int kMostLines = 9;
constexpr double kGridStep = 24.0;
// A point this close to the viewport's edge is not pressed.
constexpr double kEdge = 1.0;

// Whether the node `this` is in its page.
constexpr std::string_view kConnectedFunction = R"JS(function () { return this.isConnected === true; })JS";

// The tag and the start of the text of the element `this`.
constexpr std::string_view kDescribeFunction = R"JS(function () {
  'use strict';
  const text = String(this.innerText || this.textContent || this.getAttribute('aria-label') || '');
  return {tag: this.localName || '', text: text.replace(/\s+/g, ' ').trim().slice(0, 200)};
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

// ---- the browser's hit test ----

// The element the browser's hit test finds at a point, in one renderer.
struct Hit {
  std::string session;
  int64_t backend = -1;
  std::string frame;  // the frame whose document holds it
};

// The whole CSS pixel a coordinate lies in, as the hit test takes it.
int32_t pixel(double d) { return static_cast<int32_t>(std::lround(std::clamp(d, -1.0e9, 1.0e9))); }

Json hit_params(Point at, const Viewport& vp) {
  Json p = Json::object();
  p["x"] = pixel(at.x + vp.page_x);
  p["y"] = pixel(at.y + vp.page_y);
  p["includeUserAgentShadowDOM"] = false;
  p["ignorePointerEventsNone"] = false;
  return p;
}

std::optional<int64_t> integer_of(const Json& obj, std::string_view key) {
  const Json* v = json_get(obj, key);
  return v != nullptr && v->is_number_integer() ? json_to_i64(*v) : std::nullopt;
}

// What a hit-test answer asked ahead is kept under.
std::string hit_key(const std::string& session, const Json& params) {
  return "hit\n" + session + "\n" + params.dump();
}

// The page's own hit test at `at` as `hits_at` asks it when the page's
// viewport is `vp`, to ask with other reads; `keep_hit_answer` keeps its
// answer for the `hits_at` that asks the very same (taken once), and
// `forget_hit_answer` drops it unused: an answer never outlives the reads
// it was asked with by an event.
CdpCommand hit_ask(const std::string& page_session, Point at, const Viewport& vp) {
  return read_command(page_session, "DOM.getNodeForLocation", hit_params(at, vp));
}

void keep_hit_answer(NodeScope& scope, const CdpCommand& ask, Result<Json> answer) {
  if (answer.ok()) scope.asked_ahead()[hit_key(*ask.session_id, ask.params)] = std::move(*answer);
}

void forget_hit_answer(NodeScope& scope, const CdpCommand& ask) {
  scope.asked_ahead().erase(hit_key(*ask.session_id, ask.params));
}

// What lies at a point of the page's viewport, renderer by renderer: the
// page's own hit (through its frames and shadow roots), then, when that is
// the element of a frame with a renderer of its own, the hit inside that
// frame at the point the frame's placement maps it to, and so on. Empty
// when the point lies outside the viewport. The walk ends early at `stop`.
// Where the hit is an element of the renderer's own document, it and `stop`
// are resolved in the isolated world of the hit's frame with its
// description (`checked_node` finds them). The page's own hit test is
// taken from an answer kept for the same question (`keep_hit_answer`).
Result<std::vector<Hit>> hits_at(NodeScope& scope, const std::string& page_session, Point at,
                                 const PageNode* stop = nullptr, const Viewport* page_vp = nullptr) {
  std::vector<Hit> hits;
  std::string session = page_session;
  for (int depth = 0; depth < kMaxFrameDepth; ++depth) {
    auto vp = depth == 0 && page_vp != nullptr ? Result<Viewport>(*page_vp)
              : depth == 0                      ? viewport_of(scope, session, true)
                                                : viewport_of_frame(scope, session);
    if (!vp.ok()) return std::move(vp).error();
    if (at.x < 0.0 || at.y < 0.0 || at.x >= vp->width || at.y >= vp->height) return hits;
    Json p = hit_params(at, *vp);
    Result<Json> reply = Json();
    if (auto kept = scope.asked_ahead().find(hit_key(session, p)); kept != scope.asked_ahead().end()) {
      reply = std::move(kept->second);
      scope.asked_ahead().erase(kept);
    } else {
      reply = session_call_text(scope.session(), session, "DOM.getNodeForLocation", p, kCallSeconds);
    }
    if (!reply.ok()) return std::move(reply).error();
    auto backend = integer_of(*reply, "backendNodeId");
    const std::string frame = json_str_or(*reply, "frameId");
    if (!backend || frame.empty()) return Error::msg("the browser's hit test gave no element");
    hits.push_back({session, *backend, frame});
    if (stop != nullptr && stop->session == session && stop->backend == *backend) return hits;
    const std::string owner_key = session + "\n" + std::to_string(*backend);
    if (auto known = scope.frame_sessions().find(owner_key); known != scope.frame_sessions().end()) {
      // A frame element this check entered before.
      auto inner = point_in_frame(scope, session, *backend, at);
      if (!inner.ok()) return std::move(inner).error();
      if (!*inner) return Error::msg("the frame is drawn flat");
      at = **inner;
      session = known->second;
      continue;
    }
    // An element met before in this check is no frame nor pseudo-element
    // (what a node is never changes).
    const std::string plain_key = session + "\n" + std::to_string(*backend);
    if (scope.plain_elements().count(plain_key) > 0) return hits;
    // A frame element whose document the hit test could not enter has a
    // renderer of its own. The hit and `stop` are resolved in the world of
    // the hit's frame with it, for the check to compare them.
    std::vector<CdpCommand> reads;
    Json d = Json::object();
    d["backendNodeId"] = *backend;
    reads.push_back(read_command(session, "DOM.describeNode", std::move(d)));
    const std::optional<int64_t> world = action_world(session, frame);
    std::vector<int64_t> resolved;
    if (world) {
      for (int64_t b : {*backend, stop != nullptr && stop->session == session ? stop->backend : int64_t{-1}}) {
        if (b < 0 || checked_node(scope, session, frame, b, *world) ||
            std::find(resolved.begin(), resolved.end(), b) != resolved.end())
          continue;
        resolved.push_back(b);
        reads.push_back(resolve_command(scope, session, b, *world));
      }
    }
    auto got = reads_at_once(scope, std::move(reads));
    for (size_t i = 0; i < resolved.size(); ++i)
      if (auto node = resolved_node(session, resolved[i], got[i + 1])) keep_checked_node(scope, frame, *world, *node);
    const Result<Json>& described = got.front();
    if (!described.ok()) return described.error();
    const Json* node = json_get(*described, "node");
    if (node == nullptr) return Error::msg("the browser could not describe the element");
    if (!json_str_or(*node, "pseudoType").empty()) {
      // A pseudo-element counts as the element it is drawn for.
      auto owner = owner_of_pseudo(scope, session, *backend, frame);
      if (!owner) return Error::msg("the element a pseudo-element belongs to could not be found");
      hits.back().backend = *owner;
      return hits;
    }
    const std::string name = json_str_or(*node, "nodeName");
    const std::string child_frame = json_str_or(*node, "frameId");
    if (name != "IFRAME" && name != "FRAME") {
      scope.plain_elements().insert(plain_key);
      return hits;
    }
    if (child_frame.empty() || json_get(*node, "contentDocument") != nullptr) return hits;
    auto child = attach_target(scope.session(), child_frame).to_result();
    if (!child.ok()) return hits;  // a frame without a document of its own to look into
    auto inner = point_in_frame(scope, session, *backend, at);
    if (!inner.ok()) return std::move(inner).error();
    if (!*inner) return Error::msg("the frame is drawn flat");
    at = **inner;
    scope.frame_sessions()[owner_key] = *child;
    session = std::move(*child);
  }
  return hits;
}

// ---- where to press ----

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

// ---- what the point meets ----

enum class Reach { Yes, Inside, No };

// What the check keeps of the hit it last found the element at, and of the
// answer it asked ahead for the same hit.
std::string reached_key(bool strict, std::string_view which) {
  return format("reached {} {}", strict ? "part" : "any", which);
}
std::string reach_asked_key(const PageNode& hit, const PageNode& target, bool strict) {
  return format("reach\n{}\n{}\n{}", hit.object_id, target.object_id, strict);
}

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
    // The nodes the check resolved before (with the hit test, or before
    // the pointer moved) are not asked again.
    auto ctx = world_of(scope, h->session, frame, false);
    Result<std::optional<PageNode>> hit = std::optional<PageNode>();
    if (ctx.ok()) *hit = checked_node(scope, h->session, frame, backend, *ctx);
    if (!*hit) {
      hit = resolve_in_frame(scope, h->session, backend, frame);
      if (!hit.ok()) return std::move(hit).error();
      if (!*hit) return Error::msg("the element at the point could not be read");
      ctx = world_of(scope, h->session, frame, false);
      if (ctx.ok()) keep_checked_node(scope, frame, *ctx, **hit);
    }
    if (!ctx.ok()) return std::move(ctx).error();
    Result<std::optional<PageNode>> t = checked_node(scope, h->session, frame, target.backend, *ctx);
    if (!*t) {
      t = resolve_in(scope, h->session, target.backend, *ctx);
      if (t.ok() && *t) keep_checked_node(scope, frame, *ctx, **t);
    }
    if (t.ok()) {
      // A target in a frame of another origin below the hit's is out of
      // its reach: the hit covers that frame.
      if (!*t) return Reach::No;
      Result<Json> answer = Json();
      auto asked = scope.asked_ahead().find(reach_asked_key(**hit, **t, strict));
      if (asked != scope.asked_ahead().end()) {
        answer = std::move(asked->second);
        scope.asked_ahead().erase(asked);
      } else {
        answer = call_on(scope, **hit, kPressReachJs, {{Json(), &**t}, {Json(strict)}});
      }
      if (!answer.ok()) return std::move(answer).error();
      const std::string said = answer->is_string() ? answer->get<std::string>() : std::string();
      if (said == "yes") {
        // Once the pointer is there, the same hit is asked about with the
        // hit test.
        scope.checked_nodes()[reached_key(strict, "hit")] = {*ctx, **hit};
        scope.checked_nodes()[reached_key(strict, "target")] = {*ctx, **t};
        return Reach::Yes;
      }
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

// The characters of a row quoted in a refusal at most.
constexpr size_t kRowTextChars = 80;

std::string row_changed_text(std::string_view who, std::string_view row) {
  std::string cut = truncate_chars(row, kRowTextChars);
  if (cut.size() < row.size()) cut += "…";
  return format("{} is gone - the page changed since the scan and its row reads {} now; read the new "
                "element_tree and use an id from it",
                who, json_quote(cut));
}

// A hit as a node of the same world as the scan's nodes (`node_by_backend`),
// so that the two can be compared.
std::optional<PageNode> node_of_hit(NodeScope& scope, const Hit& hit) {
  return node_by_backend(scope, hit.session, hit.backend);
}

// Whether the element at the hit (or one it sits in) is the one the scan
// line of `names.number` names (`is_named_element`).
Result<NamedAt> hit_is_named(NodeScope& scope, const Hit& hit, const ScanNames& names) {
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
  auto list = value_in_main_world(scope, page_session, kFrameBoxesExpression, false);
  if (!list.ok() || !list->is_array()) return std::nullopt;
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
  std::string row_now;     // gone: what the element's row reads now, where it reads otherwise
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
                           bool strict, const ScanNames& names, const Viewport* vp = nullptr,
                           RideAlong* along = nullptr) {
  // The viewport the check saw last: a check at the same point again
  // (once the pointer is there) asks the hit test with the viewport, at
  // the pixel that viewport puts the point in; the answer counts when the
  // page's viewport is still the one seen.
  const std::string seen_key = "page viewport\n" + page_session;
  auto seen = scope.placements().find(seen_key);
  // Answers asked ahead are for this verdict only.
  RideAlong ahead;
  std::string reach_key;
  struct Forget {
    NodeScope& scope;
    const RideAlong& ahead;
    const std::string& reach_key;
    ~Forget() {
      if (!ahead.asks.empty()) forget_hit_answer(scope, ahead.asks.front());
      if (!reach_key.empty()) scope.asked_ahead().erase(reach_key);
    }
  } forget{scope, ahead, reach_key};
  Result<Viewport> page_vp = Error::msg("the browser gave no viewport");
  if (vp != nullptr) {
    page_vp = *vp;
  } else if (seen != scope.placements().end()) {
    ahead.asks.push_back(hit_ask(page_session, at, Viewport{seen->second[0], seen->second[1], 0.0, 0.0}));
    // Where the check found the element of the page's own renderer at a hit
    // before, whether that hit still reaches it is asked with them: the
    // answer counts when the hit test meets the same node.
    auto hit = scope.checked_nodes().find(reached_key(strict, "hit"));
    auto was = scope.checked_nodes().find(reached_key(strict, "target"));
    if (target != nullptr && target->session == page_session && hit != scope.checked_nodes().end() &&
        was != scope.checked_nodes().end() && was->second.node.backend == target->backend &&
        was->second.node.session == target->session) {
      ahead.asks.push_back(
          call_command(scope, hit->second.node, kPressReachJs, {{Json(), &was->second.node}, {Json(strict)}}));
      reach_key = reach_asked_key(hit->second.node, was->second.node, strict);
    }
    // The reads that ride with the check's last reads.
    const size_t own = ahead.asks.size();
    if (along != nullptr && !along->asked()) ahead.asks.insert(ahead.asks.end(), along->asks.begin(), along->asks.end());
    page_vp = viewport_with(scope, page_session, ahead);
    if (along != nullptr && ahead.answers.size() > own) {
      along->answers.assign(std::make_move_iterator(ahead.answers.begin() + static_cast<std::ptrdiff_t>(own)),
                            std::make_move_iterator(ahead.answers.end()));
    }
    ahead.asks.resize(own);
    ahead.answers.erase(ahead.answers.begin() + static_cast<std::ptrdiff_t>(std::min(ahead.answers.size(), own)),
                        ahead.answers.end());
    if (page_vp.ok() && ahead.answers.size() == own) {
      keep_hit_answer(scope, ahead.asks.front(), std::move(ahead.answers.front()));
      if (!reach_key.empty()) {
        auto said = value_of_call(std::move(ahead.answers.back()));
        if (said.ok()) scope.asked_ahead()[reach_key] = std::move(*said);
      }
    }
  } else {
    page_vp = viewport_of(scope, page_session, true);
  }
  if (!page_vp.ok()) return std::move(page_vp).error();
  scope.placements()[seen_key] = {page_vp->page_x, page_vp->page_y, page_vp->width, page_vp->height, 0.0, 0.0};
  remember_viewport(page_session, *page_vp);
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
  v.meets = named.ok() && named->named ? Meets::Element : Meets::Gone;
  if (named.ok()) v.row_now = std::move(named->row_now);
  v.named = true;
  return v;
}

// The error for a point whose verdict is not the element.
Error refusal(NodeScope& scope, const Verdict& v, std::string_view who, const ScanNames& names) {
  if (v.meets == Meets::Gone) {
    if (std::string otherwise = otherwise_refusal(scope, names, who); !otherwise.empty())
      return Error::msg(otherwise);
  }
  if (v.meets == Meets::Gone && !v.row_now.empty()) return Error::msg(row_changed_text(who, v.row_now));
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

std::optional<PageNode> element_at(NodeScope& scope, const std::string& page_session, double x, double y) {
  auto hits = hits_at(scope, page_session, {x, y});
  if (!hits.ok() || hits->empty()) return std::nullopt;
  return node_of_hit(scope, hits->back());
}

Result<PressPoint> named_press_point(NodeScope& scope, const std::string& page_session, PressPoint p,
                                     std::string_view who, const ScanNames& names) {
  scope.start_check();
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
  scope.start_check();
  PageNode t = target;
  if (auto backend = backend_id_of(scope, target)) t.backend = *backend;
  const Point scan_centre{p.x, p.y};
  // The page's viewport is asked with the element's quads, and with them
  // the hit test at the scan's centre under the viewport a check saw last
  // on the page: the first verdict takes that answer when it asks the very
  // same, and no other verdict does.
  std::optional<Viewport> quads_vp;
  RideAlong first;
  if (t.backend >= 0)
    if (auto guess = last_viewport(page_session)) first.asks.push_back(hit_ask(page_session, scan_centre, *guess));
  auto quads = t.backend >= 0 ? quads_in_page(scope, page_session, t, scan_centre, &quads_vp,
                                              first.asks.empty() ? nullptr : &first)
                              : Result<std::vector<Quad>>(Error::msg("the element is not on the page"));
  if (!first.asks.empty() && first.asked()) keep_hit_answer(scope, first.asks.front(), std::move(first.answers.front()));
  const auto verdict = [&](Point at, bool part, const Viewport* vp) {
    auto v = verdict_at(scope, page_session, &t, at, part, names, vp);
    if (!first.asks.empty()) forget_hit_answer(scope, first.asks.front());
    first.asks.clear();
    return v;
  };
  if (!quads.ok()) {
    // A node without a box of its own (an option of a closed list,
    // contents laid out by its parent), or one that left its page, is
    // pressed where the scan saw it when the verdict there is the element.
    auto v = verdict(scan_centre, false, quads_vp ? &*quads_vp : nullptr);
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
    auto vp = quads_vp ? Result<Viewport>(*quads_vp) : viewport_of(scope, page_session, true);
    quads_vp.reset();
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
      auto v = verdict(at, part, &*vp);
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
    // thumb drawn for it, where a press leaves its value; one clipped to
    // nothing, at the handle the page draws for it) goes first. Where the
    // element has no box a user sees of its own, there alone it is pressed,
    // and what meets that point otherwise is the reason it is not.
    const auto thin = [](const Quad& q) {
      const Box b = bounds(q);
      return b.x1 - b.x0 < kThinnest || b.y1 - b.y0 < kThinnest;
    };
    const bool unseen = std::all_of(quads->begin(), quads->end(), thin);
    if (pass == 0 && std::hypot(scan_centre.x - centre.x, scan_centre.y - centre.y) > 2.0 &&
        shows_in(*vp, scan_centre)) {
      auto v = verdict(scan_centre, false, &*vp);
      if (!v.ok()) return Error::msg(unchecked_text(who, v.error()));
      if (v->meets == Meets::Element) return PressPoint{v->at.x, v->at.y, false, v->named};
      if (unseen && (v->meets == Meets::Cover || v->meets == Meets::Gone)) return refusal(scope, *v, who, names);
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
      scope.start_check();
      auto again = quads_in_page(scope, page_session, t, scan_centre, &quads_vp);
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
    scope.start_check();
    quads = quads_in_page(scope, page_session, t, scan_centre, &quads_vp);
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
  auto drawn = value_in_main_world(scope, page_session, kTwoFramesExpression, true);
  if (!drawn.ok()) return std::move(drawn).error();
  return ok_status();
}

// How long a press waits at most to learn whether a document the pointer
// asked for replaces the page's (an answer of no content or a download
// leaves it), and how often it looks.
constexpr double kNavigationWaitSeconds = 1.0;
constexpr uint32_t kNavigationLookMs = 10;

// Whether the page asked, after the first `seen` requests, to load another
// document in place of its own or of the frame of `hit` or one above it,
// and that document comes (or may still come, once the wait ran out): what
// the pointer found there is on its way out (the old document still answers
// until the new one comes).
bool navigating_away(NodeScope& scope, const std::string& page_session, const std::optional<Hit>& hit,
                     uint64_t seen) {
  return hit ? navigating_away(scope, page_session, hit->session, hit->frame, seen)
             : navigating_away(scope, page_session, page_session, std::string(), seen);
}

bool navigating_away(NodeScope& scope, const std::string& page_session, const std::string& session,
                     const std::string& frame, uint64_t seen) {
  CdpSession& s = scope.session();
  if (s.navigation_requests_seen <= seen) return false;
  std::vector<std::string> frames = frame_line(scope, page_session, std::string());
  for (std::string& f : frame_line(scope, session, frame)) frames.push_back(std::move(f));
  const auto state = [&] {
    NavigationState out = NavigationState::None;
    for (const std::string& f : frames) {
      const NavigationState st = navigation_state_since(s, seen, f);
      if (st == NavigationState::Committed) return st;
      if (st == NavigationState::Pending) out = st;
    }
    return out;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kNavigationWaitSeconds);
  NavigationState now = state();
  while (now == NavigationState::Pending && std::chrono::steady_clock::now() < until && s.connected() &&
         !interrupted()) {
    pump_events(s, kNavigationLookMs);
    now = state();
  }
  return now == NavigationState::Committed || now == NavigationState::Pending;
}

Status confirm_press_point(NodeScope& scope, const std::string& page_session, const std::optional<PageNode>& target,
                           const PressPoint& p, std::string_view who, const ScanNames& names, RideAlong* along,
                           uint64_t navigations_seen) {
  if (!target || p.named) {
    if (names.number <= 0) return ok_status();
    auto again = named_press_point(scope, page_session, p, who, names);
    if (!again.ok()) return std::move(again).error();
    if (navigating_away(scope, page_session, std::nullopt, navigations_seen))
      return Error::msg(changed_text(who, std::nullopt));
    return ok_status();
  }
  PageNode t = *target;
  auto backend = backend_id_of(scope, t);
  if (!backend) return ok_status();
  t.backend = *backend;
  // A frame of another renderer may have scrolled as the pointer came: what
  // its viewport shows is asked again (where the frame lies is kept).
  for (auto it = scope.placements().begin(); it != scope.placements().end();)
    it = it->first.rfind("viewport\n", 0) == 0 ? scope.placements().erase(it) : std::next(it);
  auto v = verdict_at(scope, page_session, &t, {p.x, p.y}, p.part, names, nullptr, along);
  if (!v.ok()) return Error::msg(unchecked_text(who, v.error()));
  if (v->meets == Meets::Element || v->meets == Meets::Nothing) {
    if (navigating_away(scope, page_session, v->top, navigations_seen))
      return Error::msg(changed_text(who, std::nullopt));
    return ok_status();
  }
  return refusal(scope, *v, who, names);
}


std::optional<PageNode> node_as_scanned(NodeScope& scope, const std::optional<PageNode>& target,
                                        const ScanNames& names) {
  return node_as_scanned_with(scope, target, names, nullptr);
}

}  // namespace qv

#include "controller/page_nodes.hpp"

#include <algorithm>

#include "browser/cdp_session.hpp"
#include "controller/action_args.hpp"
#include "controller/browser_ops.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kCallSeconds = 5.0;
constexpr const char* kGroup = "quorvel-action";
// Frames inside frames followed at most.
constexpr int kMaxFrameDepth = 8;
// Elements above the covering one looked at for a number of the tree.
constexpr int kCoverAncestors = 4;
constexpr size_t kCoverTextChars = 40;

// The topmost element at (x, y) of the document `this`, followed through
// open shadow roots and into the frames the page's scripts may enter; a
// frame they may not enter is the answer itself.
constexpr std::string_view kHitFunction = R"JS(function (x, y) {
  'use strict';
  let doc = this, el = null;
  for (let depth = 0; depth < 32 && doc; depth++) {
    let hit = doc.elementFromPoint(x, y);
    for (let i = 0; i < 32 && hit && hit.shadowRoot; i++) {
      const inner = hit.shadowRoot.elementFromPoint(x, y);
      if (!inner || inner === hit) break;
      hit = inner;
    }
    if (!hit) break;
    el = hit;
    if (hit.localName !== 'iframe' && hit.localName !== 'frame') break;
    let inner = null;
    try { inner = hit.contentDocument; } catch (e) {}
    if (!inner) break;
    const r = hit.getBoundingClientRect();
    const cs = hit.ownerDocument.defaultView.getComputedStyle(hit);
    x -= r.left + hit.clientLeft + (parseFloat(cs.paddingLeft) || 0);
    y -= r.top + hit.clientTop + (parseFloat(cs.paddingTop) || 0);
    doc = inner;
  }
  return el;
})JS";

// For the element `this` found at (x, y) of the walk's first document:
// {"frame": true, x, y} with the point inside it when it is a frame the
// page's scripts may not enter, else {"frame": false}.
constexpr std::string_view kFrameEntryFunction = R"JS(function (x, y) {
  'use strict';
  const inset = (f) => {
    const r = f.getBoundingClientRect(), cs = f.ownerDocument.defaultView.getComputedStyle(f);
    return [r.left + f.clientLeft + (parseFloat(cs.paddingLeft) || 0), r.top + f.clientTop + (parseFloat(cs.paddingTop) || 0)];
  };
  if (this.localName !== 'iframe' && this.localName !== 'frame') return {frame: false};
  let inner = null;
  try { inner = this.contentDocument; } catch (e) {}
  if (inner) return {frame: false};
  let w = this.ownerDocument.defaultView;
  for (let i = 0; i < 32 && w; i++) {
    let f = null;
    try { f = w.frameElement; } catch (e) {}
    if (!f) break;
    const [l, t] = inset(f);
    x -= l; y -= t;
    w = f.ownerDocument.defaultView;
  }
  const [l, t] = inset(this);
  return {frame: true, x: x - l, y: y - t};
})JS";

// Whether a press on the element `this` reaches `t`: `this` is t or inside
// it (through shadow roots), inside one of t's labels, inside the control of
// t when t is a label, or the list box showing t when t is an option.
constexpr std::string_view kReachesFunction = R"JS(function (t) {
  'use strict';
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const within = (n, a) => { for (let i = 0; n && i < 4096; i++, n = up(n)) if (n === a) return true; return false; };
  const target = t.nodeType === 1 ? t : up(t);
  if (!target || !target.isConnected) return true;
  if (within(this, target)) return true;
  for (const l of (target.labels || [])) if (within(this, l)) return true;
  if (target.localName === 'label' && target.control && within(this, target.control)) return true;
  if ((target.localName === 'option' || target.localName === 'optgroup') && this === target.closest('select'))
    return true;
  return false;
})JS";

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

// For the target `this`: scrolls each box it sits in (up to its document's
// own scrolling) that clips its centre away, so that it shows there, and
// gives how far its centre moved {"dx", "dy"}, whether it shows now
// {"shown"} and, when its frames allow, its centre in the page's viewport
// {"x", "y"}; null when nothing was clipped. {"gone": true} when the node
// left its document.
constexpr std::string_view kBringIntoViewFunction = R"JS(function () {
  'use strict';
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const el = this.nodeType === 1 ? this : up(this);
  if (!el || !el.isConnected) return {gone: true};
  const doc = el.ownerDocument, view = doc.defaultView;
  const boxes = [];
  for (let a = up(el), i = 0; a && a.nodeType === 1 && i < 256; a = up(a), i++) {
    if (a === doc.documentElement || a === doc.body || a === doc.scrollingElement) break;
    const listBox = a.localName === 'select' && (a.multiple || a.size > 1);
    const cs = view.getComputedStyle(a);
    const clips = listBox || /(auto|scroll|hidden|clip)/.test(cs.overflowX + ' ' + cs.overflowY);
    if (clips) boxes.push(a);
  }
  const centre = () => { const r = el.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; };
  const inside = (a) => {
    const r = a.getBoundingClientRect(), [x, y] = centre();
    const left = r.left + a.clientLeft, top = r.top + a.clientTop;
    return x >= left && x <= left + a.clientWidth && y >= top && y <= top + a.clientHeight;
  };
  if (boxes.every(inside)) return null;
  const [x0, y0] = centre();
  for (const a of boxes) {
    if (inside(a)) continue;
    const r = a.getBoundingClientRect(), e = el.getBoundingClientRect();
    const left = r.left + a.clientLeft, top = r.top + a.clientTop;
    const right = left + a.clientWidth, bottom = top + a.clientHeight;
    let dx = 0, dy = 0;
    if (e.top < top || e.height > a.clientHeight) dy = e.top - top;
    else if (e.bottom > bottom) dy = e.bottom - bottom;
    if (e.left < left || e.width > a.clientWidth) dx = e.left - left;
    else if (e.right > right) dx = e.right - right;
    a.scrollTop += dy;
    a.scrollLeft += dx;
  }
  const [x1, y1] = centre();
  const out = {dx: x1 - x0, dy: y1 - y0, shown: boxes.every(inside)};
  // Where it shows now in the page's viewport, when every frame it sits in
  // can be measured from here.
  let w = view, ax = x1, ay = y1;
  for (let i = 0; i < 32 && w !== w.top; i++) {
    let f = null;
    try { f = w.frameElement; } catch (e) {}
    if (!f) return out;
    const r = f.getBoundingClientRect(), cs = f.ownerDocument.defaultView.getComputedStyle(f);
    ax += r.left + f.clientLeft + (parseFloat(cs.paddingLeft) || 0);
    ay += r.top + f.clientTop + (parseFloat(cs.paddingTop) || 0);
    w = f.ownerDocument.defaultView;
  }
  if (w === w.top) { out.x = ax; out.y = ay; }
  return out;
})JS";

// Readies a press on the target `this` at (x, y) of the page's viewport:
// brings it into view in its lists, then, when it sits in the page's own
// frame, hit-tests the point there at once: {"checked": true, "reaches",
// "x", "y"} besides what the scroll gave. A target in a frame gets only the
// scroll's answer; {"gone": true} when it left its document.
const std::string& ready_press_function() {
  static const std::string fn = std::string(R"JS(function (x, y) {
  'use strict';
  const bring = )JS") + std::string(kBringIntoViewFunction) +
                                ";\n  const hitAt = " + std::string(kHitFunction) +
                                ";\n  const reaches = " + std::string(kReachesFunction) + R"JS(;
  const out = bring.call(this) || {};
  if (out.gone || out.shown === false) return out;
  const doc = (this.nodeType === 9 ? this : this.ownerDocument), view = doc.defaultView;
  if (!view || view !== view.top) return out;
  if (typeof out.x === 'number' && typeof out.y === 'number') { x = out.x; y = out.y; }
  const hit = hitAt.call(doc, x, y);
  return Object.assign(out, {checked: true, reaches: !hit || reaches.call(hit, this), x: x, y: y});
})JS";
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

}  // namespace

std::optional<PageNode> document_of_session(NodeScope& scope, const std::string& session) {
  scope.used(session);
  Json p = Json::object();
  p["expression"] = "document";
  p["objectGroup"] = kGroup;
  auto reply = checked_reply(session_call_text(scope.session(), session, "Runtime.evaluate", p, kCallSeconds));
  if (!reply.ok()) return std::nullopt;
  return node_of(session, *reply);
}

namespace {

std::optional<PageNode> resolve_backend(NodeScope& scope, const std::string& session, int64_t backend) {
  scope.used(session);
  Json p = Json::object();
  p["backendNodeId"] = backend;
  p["objectGroup"] = kGroup;
  auto reply = session_call_text(scope.session(), session, "DOM.resolveNode", p, kCallSeconds);
  if (!reply.ok()) return std::nullopt;
  const Json* object = json_get(*reply, "object");
  if (object == nullptr) return std::nullopt;
  const std::string id = json_str_or(*object, "objectId");
  if (id.empty()) return std::nullopt;
  return PageNode{session, id};
}

// The document inside a frame element the page's scripts may not enter: in
// the same session when the frame shares the page's renderer, else in the
// frame's own session.
std::optional<PageNode> document_inside(NodeScope& scope, const PageNode& frame) {
  Json p = Json::object();
  p["objectId"] = frame.object_id;
  auto reply = session_call_text(scope.session(), frame.session, "DOM.describeNode", p, kCallSeconds);
  if (!reply.ok()) return std::nullopt;
  const Json* node = json_get(*reply, "node");
  if (node == nullptr) return std::nullopt;
  if (const Json* doc = json_get(*node, "contentDocument")) {
    const Json* id = json_get(*doc, "backendNodeId");
    if (auto backend = id != nullptr ? json_to_i64(*id) : std::nullopt)
      return resolve_backend(scope, frame.session, *backend);
  }
  const std::string frame_id = json_str_or(*node, "frameId");
  if (frame_id.empty()) return std::nullopt;
  auto own = attach_target(scope.session(), frame_id).to_result();
  if (!own.ok()) return std::nullopt;
  return document_of_session(scope, *own);
}

std::string cover_text(const Json& described) {
  std::string tag = json_str_or(described, "tag");
  std::string text = json_str_or(described, "text");
  std::string out = "<" + (tag.empty() ? std::string("element") : tag) + ">";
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
  return described.ok() ? cover_text(*described) : std::string("another element");
}

}  // namespace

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
  return resolve_backend(scope, it->second.session_id, it->second.backend_node);
}

std::optional<PageNode> element_at(NodeScope& scope, const std::string& page_session, double x, double y) {
  auto doc = document_of_session(scope, page_session);
  std::optional<PageNode> hit;
  for (int depth = 0; depth < kMaxFrameDepth && doc; ++depth) {
    auto found = node_from(scope, *doc, kHitFunction, {{Json(x)}, {Json(y)}});
    if (!found.ok() || !*found) return hit;
    hit = std::move(**found);
    auto entry = call_on(scope, *hit, kFrameEntryFunction, {{Json(x)}, {Json(y)}});
    const Json* frame = entry.ok() ? json_get(*entry, "frame") : nullptr;
    if (frame == nullptr || !json_truthy(*frame)) return hit;
    const Json* fx = json_get(*entry, "x");
    const Json* fy = json_get(*entry, "y");
    if (fx == nullptr || fy == nullptr || !fx->is_number() || !fy->is_number()) return hit;
    x = fx->get<double>();
    y = fy->get<double>();
    doc = document_inside(scope, *hit);
  }
  return hit;
}

std::optional<int64_t> backend_id_of(NodeScope& scope, const PageNode& node) {
  Json p = Json::object();
  p["objectId"] = node.object_id;
  auto reply = session_call_text(scope.session(), node.session, "DOM.describeNode", p, kCallSeconds);
  if (!reply.ok()) return std::nullopt;
  const Json* n = json_get(*reply, "node");
  const Json* b = n != nullptr ? json_get(*n, "backendNodeId") : nullptr;
  return b != nullptr ? json_to_i64(*b) : std::nullopt;
}

Result<PressPoint> clear_press_point(NodeScope& scope, const std::string& page_session, const PageNode& target,
                                     PressPoint p, std::string_view who, const ScanNames& names) {
  auto ready = call_on(scope, target, ready_press_function(), {{Json(p.x)}, {Json(p.y)}});
  // A node that cannot be asked, or that left its document, is pressed as
  // the scan saw it.
  if (!ready.ok() || !ready->is_object() || json_get(*ready, "gone") != nullptr) return p;
  const auto number = [&](const char* key) -> std::optional<double> {
    const Json* v = json_get(*ready, key);
    return v != nullptr && v->is_number() ? std::optional<double>(v->get<double>()) : std::nullopt;
  };
  if (const Json* shown = json_get(*ready, "shown"); shown != nullptr && !json_truthy(*shown))
    return Error::msg(format("{} lies in a scrolled list or area outside its visible part and could not be "
                             "scrolled into view",
                             who));
  // The point moves to where the element shows now, or with it as far as
  // the scroll moved it when its frame cannot be measured from inside.
  if (number("x") && number("y")) {
    p = {*number("x"), *number("y")};
  } else if (number("dx") && number("dy")) {
    p.x += *number("dx");
    p.y += *number("dy");
  }
  bool reaches = true;
  if (json_get(*ready, "checked") != nullptr) {
    reaches = json_truthy(*json_get(*ready, "reaches"));
    if (reaches) return p;
  }
  // Asked frame by frame: what lies at the point in the frame it falls in.
  auto hit = element_at(scope, page_session, p.x, p.y);
  if (!hit) return p;
  if (reaches && hit->session == target.session) {
    auto answer = call_on(scope, *hit, kReachesFunction, {{Json(), &target}});
    if (answer.ok() && !(answer->is_boolean() && !answer->get<bool>())) return p;
    // Another frame of the same renderer answers that it cannot take the
    // target as an argument; any other failure cannot tell.
    if (!answer.ok() && answer.error().message.find("same JavaScript world") == std::string::npos &&
        answer.error().message.find("context") == std::string::npos)
      return p;
  }
  return Error::msg(format("{} is covered by {} at its click point - close that or scroll it away first", who,
                           name_cover(scope, *hit, names)));
}

}  // namespace qv

// scroll: the mouse wheel over an element (or the page, [1]), with a look
// before and after that tells the model whether anything actually moved.
// The surface an element scrolls (the nearest box around it that scrolls on
// the wheel's axis, else its document) is read in an isolated world of the
// element's own frame, where the page's scripts cannot change what is seen:
// its scroll positions and those of the boxes around it, its extent, and
// where the elements at the wheel's point lie (what a page moves by the
// wheel itself). The wheel turns where the element shows, or over the
// visible part of its box when the box hides it; a box moves by three
// quarters of its own visible size, the page by three quarters of the
// viewport. A sideways wheel with nothing left to move reaches the page
// with its default action held back, so the browser takes no swipe through
// the tab's history on it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "browser/page_scripts.hpp"
#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "controller/press/page_nodes.hpp"
#include "controller/press/point.hpp"
#include "controller/scroll_still_under_js.hpp"
#include "controller/scroll_surface_js.hpp"
#include "controller/scroll_wheel_hold_js.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kEventSeconds = 5.0;
// How long a navigation the wheel set off may take to show once it began.
constexpr double kLeaveWaitSeconds = 2.0;

// A reading, no reading (nullopt), or the poisoned failure.
Result<std::optional<Json>> scroll_probe_locked(ActionContext& ctx, const Rect& rect) {
  return ctx.locked([&](ScannerState& st) -> Result<std::optional<Json>> { return run_scroll_probe(st, rect); });
}

// The node the plan placed its point by.
constexpr std::string_view kPlanRefFunction = R"JS(function () {
  const doc = this.nodeType === 9 ? this : this.ownerDocument;
  const ref = doc ? doc.__quorvelScrollRef : null;
  if (doc) doc.__quorvelScrollRef = null;
  return ref || null;
})JS";

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// Whether one spot of "under" moved between two readings: its box by at
// least `px` (a hover effect the pointer set off moves things by a few
// pixels), or its own scroll position.
bool spot_moved(const Json& b, const Json& a, double px) {
  if (!b.is_array() || !a.is_array() || b.size() != 4 || a.size() != 4) return true;
  for (size_t k = 0; k < 4; ++k) {
    if (!b[k].is_number() || !a[k].is_number()) {
      if (!json_equal_numbers(b[k], a[k])) return true;
      continue;
    }
    const double d = std::fabs(a[k].get<double>() - b[k].get<double>());
    if (k < 2 ? d >= px : d > 0.0) return true;
  }
  return false;
}

// Whether something at the wheel's point moved between two readings of
// "under": an element whose box moved by a good part of a line, or whose own
// scroll position changed; with a later reading, only one that stayed where
// the wheel left it (one still moving then moves on its own, as a page's
// script moves it frame by frame). Readings of different lengths differ.
constexpr double kUnderMovePx = 16.0;
constexpr double kUnderStillPx = 0.5;
bool under_moved(const Json& before, const Json& after, const Json* later = nullptr) {
  if (!before.is_array() || !after.is_array() || before.size() != after.size()) return true;
  if (later != nullptr && (!later->is_array() || later->size() != after.size())) later = nullptr;
  for (size_t i = 0; i < before.size(); ++i) {
    const Json& b = before[i];
    const Json& a = after[i];
    if (b.is_null() || a.is_null()) continue;
    if (!spot_moved(b, a, kUnderMovePx)) continue;
    if (later != nullptr && !(*later)[i].is_null() && spot_moved(a, (*later)[i], kUnderStillPx)) continue;
    return true;
  }
  return false;
}
// How long the page is given to draw again before that later reading.
constexpr double kUnderLaterSeconds = 0.05;
// How long a spot still moving at the later reading is followed: one the
// wheel set moving (a page's script easing it toward where the wheel asked,
// as smooth scrolling does) comes to rest within it, one that moves on its
// own (a ticker) goes on.
constexpr double kUnderSettleSeconds = 1.5;

// Whether a spot went the wheel's way between two readings: its box
// against the wheel (the content under a wheel turned down goes up) by a
// good part of a line, or its own scroll position with the wheel.
bool went_along(const Json& b, const Json& a, bool vertical, int sign) {
  if (!b.is_array() || !a.is_array() || b.size() != 4 || a.size() != 4) return false;
  const size_t k = vertical ? 1 : 0;
  if (b[k].is_number() && a[k].is_number() && sign * (b[k].get<double>() - a[k].get<double>()) >= kUnderMovePx) {
    return true;
  }
  return b[k + 2].is_number() && a[k + 2].is_number() && sign * (a[k + 2].get<double>() - b[k + 2].get<double>()) > 0.0;
}

// A finite number, or nullopt.
std::optional<double> finite(const Json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// The first of a reply's quads, as four corners.
std::optional<std::array<Point, 4>> first_quad(const Json* list) {
  if (list == nullptr || !list->is_array() || list->empty()) return std::nullopt;
  const Json& q = (*list)[0];
  if (!q.is_array() || q.size() != 8) return std::nullopt;
  std::array<Point, 4> out;
  for (size_t i = 0; i < 4; ++i) {
    auto x = finite(&q[2 * i]), y = finite(&q[2 * i + 1]);
    if (!x || !y) return std::nullopt;
    out[i] = {*x, *y};
  }
  return out;
}

Point along(const std::array<Point, 4>& q, double s, double t) {
  const Point top{q[0].x + (q[1].x - q[0].x) * s, q[0].y + (q[1].y - q[0].y) * s};
  const Point bottom{q[3].x + (q[2].x - q[3].x) * s, q[3].y + (q[2].y - q[3].y) * s};
  return {top.x + (bottom.x - top.x) * t, top.y + (bottom.y - top.y) * t};
}

// The document the main frame of a session shows now ("" when unknown).
std::string shown_document(CdpSession& s, const std::string& sid) {
  auto tree = session_call_text(s, sid, "Page.getFrameTree", Json::object(), kEventSeconds);
  if (!tree.ok()) return std::string();
  const Json* t = json_get(*tree, "frameTree");
  const Json* frame = t != nullptr ? json_get(*t, "frame") : nullptr;
  return frame != nullptr ? json_str_or(*frame, "loaderId") : std::string();
}

// Where a point of a frame's viewport lies in the page's: the plan's node
// box, as the browser places it (transforms and zoom included), carries it
// out of frames of the page's renderer; a frame with a renderer of its own
// is placed by its element in the page.
std::optional<Point> into_page(NodeScope& scope, const std::string& sid, const PageNode& node, const Json& look,
                               Point p) {
  auto ref = node_from(scope, node, kPlanRefFunction);
  if (!ref.ok() || !*ref) return std::nullopt;
  Json q = Json::object();
  q["objectId"] = (*ref)->object_id;
  auto quads = session_call_text(scope.session(), node.session, "DOM.getContentQuads", q, kEventSeconds);
  const Json* rect = json_get(look, "rect");
  auto quad = quads.ok() ? first_quad(json_get(*quads, "quads")) : std::nullopt;
  if (!quad || rect == nullptr || !rect->is_array() || rect->size() != 4) return std::nullopt;
  auto rx = finite(&(*rect)[0]), ry = finite(&(*rect)[1]), rw = finite(&(*rect)[2]), rh = finite(&(*rect)[3]);
  if (!rx || !ry || !rw || !rh) return std::nullopt;
  Point out{(*quad)[0].x + p.x - *rx, (*quad)[0].y + p.y - *ry};
  if (*rw >= 1.0 && *rh >= 1.0) out = along(*quad, (p.x - *rx) / *rw, (p.y - *ry) / *rh);
  if (node.session == sid) return out;
  auto tree = session_call_text(scope.session(), node.session, "Page.getFrameTree", Json::object(), kEventSeconds);
  const Json* t = tree.ok() ? json_get(*tree, "frameTree") : nullptr;
  const Json* frame = t != nullptr ? json_get(*t, "frame") : nullptr;
  if (frame == nullptr) return std::nullopt;
  Json f = Json::object();
  f["frameId"] = json_str_or(*frame, "id");
  auto owner = session_call_text(scope.session(), sid, "DOM.getFrameOwner", f, kEventSeconds);
  const Json* backend = owner.ok() ? json_get(*owner, "backendNodeId") : nullptr;
  if (backend == nullptr) return std::nullopt;
  Json b = Json::object();
  b["backendNodeId"] = *backend;
  auto model = session_call_text(scope.session(), sid, "DOM.getBoxModel", b, kEventSeconds);
  const Json* m = model.ok() ? json_get(*model, "model") : nullptr;
  const Json* content = m != nullptr ? json_get(*m, "content") : nullptr;
  if (content == nullptr) return std::nullopt;
  const Json one = Json::array({*content});
  auto box = first_quad(&one);
  if (!box) return std::nullopt;
  return Point{(*box)[0].x + out.x, (*box)[0].y + out.y};
}

// What a look found: the reading compared before and after the wheel
// ({"pos", "ext"}), and, when planned, where the wheel turns (in the page's
// viewport) and by how much.
struct Look {
  std::optional<Json> pos;
  // Where the elements at the wheel's point lie (see scroll_surface.js).
  std::optional<Json> under;
  std::optional<Json> ext;
  std::optional<Point> point;
  std::optional<double> amount;
  // How far the first surface around the element that can still move the
  // wheel's way can move so (see scroll_surface.js); nullopt when unknown.
  std::optional<double> room;
  // What lies under the wheel is a frame whose document the look cannot
  // read, so a move there is not seen.
  bool blind = false;
  std::string document;  // the main frame's document when planned, to tell a page that left
  bool loading = false;  // the main frame was loading then
};

// The node a look reads: the scan's node of element `n` (else the element
// at its centre), or the document for the page itself.
std::optional<PageNode> look_node(NodeScope& scope, ScannerState& st, const std::string& sid, const Json& mapping,
                                  int64_t n, const Rect& rect) {
  std::optional<PageNode> node = n == 1 ? document_of_session(scope, sid)
                                        : scanned_node(scope, st.scanned_nodes, mapping, n);
  if (!node && n != 1) node = element_at(scope, sid, rect_centre_x(rect), rect_centre_y(rect));
  return node;
}

Look look_at(ScannerState& st, const Json& mapping, int64_t n, const Rect& rect, bool vertical, bool plan,
             int sign = 1) {
  Look out;
  auto sid = bound_session(st);
  if (!sid.ok()) return out;
  if (plan) {
    drain_events(st.session, 256);
    out.document = shown_document(st.session, *sid);
    out.loading = st.session.loading_sessions.count(*sid) > 0;
  }
  NodeScope scope(st.session);
  std::optional<PageNode> node = look_node(scope, st, *sid, mapping, n, rect);
  if (!node) return out;
  auto look = call_on(scope, *node, kScrollSurfaceJs, {{Json(vertical ? "y" : "x")}, {Json(plan)}, {Json(sign)}});
  if (!look.ok() || !look->is_object()) return out;
  const Json* pos = json_get(*look, "pos");
  const Json* ext = json_get(*look, "ext");
  if (pos == nullptr || ext == nullptr) return out;
  out.pos = *pos;
  out.ext = *ext;
  if (const Json* under = json_get(*look, "under"); under != nullptr && under->is_array()) out.under = *under;
  const Json* framed = json_get(*look, "framed");
  const bool in_frame = framed != nullptr && framed->is_boolean() && framed->get<bool>();
  std::optional<double> page_room;
  if (in_frame) {
    // A frame's surface at its end hands the wheel on to the page.
    auto m = session_call_text(st.session, *sid, "Page.getLayoutMetrics", Json::object(), kEventSeconds);
    const Json* vp = m.ok() ? json_get(*m, "cssVisualViewport") : nullptr;
    const double page_x = vp != nullptr ? finite(json_get(*vp, "pageX")).value_or(0.0) : 0.0;
    const double page_y = vp != nullptr ? finite(json_get(*vp, "pageY")).value_or(0.0) : 0.0;
    out.pos->push_back(Json::array({page_x, page_y}));
    // The room the page's own box leaves that way, for a frame at its end.
    const Json* size = m.ok() ? json_get(*m, "cssContentSize") : nullptr;
    const Json* layout = m.ok() ? json_get(*m, "cssLayoutViewport") : nullptr;
    if (size != nullptr && layout != nullptr) {
      const double extent = finite(json_get(*size, vertical ? "height" : "width")).value_or(0.0);
      const double shown = finite(json_get(*layout, vertical ? "clientHeight" : "clientWidth")).value_or(0.0);
      const double at = vertical ? page_y : page_x;
      page_room = std::max(0.0, sign < 0 ? at : extent - shown - at);
    }
  }
  if (!plan) return out;
  if (auto amount = finite(json_get(*look, "amount")); amount && *amount > 0.0) out.amount = std::max(*amount, 1.0);
  if (auto room = finite(json_get(*look, "room"))) {
    out.room = std::max(*room, 0.0);
    if (*out.room < 1.0 && page_room) out.room = *page_room;
  }
  if (const Json* blind = json_get(*look, "blind"); blind != nullptr && blind->is_boolean()) {
    out.blind = blind->get<bool>();
  }
  const Json* point = json_get(*look, "point");
  if (point == nullptr || !point->is_array() || point->size() != 2) return out;
  auto x = finite(&(*point)[0]), y = finite(&(*point)[1]);
  if (!x || !y) return out;
  if (!in_frame && node->session == *sid) out.point = Point{*x, *y};
  else out.point = into_page(scope, *sid, *node, *look, {*x, *y});
  return out;
}

// The pointer to the wheel's point (inside the cursor's glide and press
// animation, the same phases as a click, for an element), then the wheel.
// With `watch`, between the two, what the pointer set moving there as it
// came (a card lifting on hover) is left out of the planned reading.
Status send_wheel(ActionContext& ctx, const Json& mapping, int64_t n, const Rect& rect, const Rect& at, bool watch,
                  double dx, double dy) {
  const auto body = [&]() -> Status {
    return ctx.locked([&](ScannerState& st) -> Status {
      auto sid = bound_session(st);
      if (!sid.ok()) return std::move(sid).error();
      const double x = rect_centre_x(at);
      const double y = rect_centre_y(at);
      QV_TRY(mouse_move_event(st.session, *sid, x, y));
      if (watch) {
        NodeScope scope(st.session);
        if (auto node = look_node(scope, st, *sid, mapping, n, rect)) {
          (void)call_on(scope, *node, kScrollStillUnderJs, {});
        }
      }
      Json wheel = Json::object();
      wheel["type"] = "mouseWheel";
      wheel["x"] = json_coord(x);
      wheel["y"] = json_coord(y);
      wheel["deltaX"] = json_coord(dx);
      wheel["deltaY"] = json_coord(dy);
      wheel["buttons"] = 0;
      QV_TRY(session_call_text(st.session, *sid, "Input.dispatchMouseEvent", wheel, kEventSeconds));
      return ok_status();
    });
  };
  return n == 1 ? body() : run_with_cursor_body(ctx, at, body);
}

bool hold_wheel(ActionContext& ctx, const Json& mapping, int64_t n, const Rect& rect, bool on) {
  auto done = ctx.locked([&](ScannerState& st) -> Result<bool> {
    auto sid = bound_session(st);
    if (!sid.ok()) return false;
    NodeScope scope(st.session);
    auto node = look_node(scope, st, *sid, mapping, n, rect);
    if (!node) return false;
    auto r = call_on(scope, *node, kScrollWheelHoldJs, {{Json(on)}}, true);
    return r.ok() && r->is_boolean() && r->get<bool>();
  });
  return done.ok() && *done;
}

// After the wheel: the address the tab went to when its main frame no
// longer shows the document the scroll began on (a navigation that began
// since is given a little time to show), else the look after.
struct After {
  std::optional<std::string> left;
  Look look;
};
Result<After> look_after(ActionContext& ctx, const Look& before, const Json& mapping, int64_t n, const Rect& rect,
                         bool vertical) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLeaveWaitSeconds);
  for (;;) {
    const bool expired = std::chrono::steady_clock::now() >= deadline;
    bool wait = false;
    auto now = ctx.locked([&](ScannerState& st) -> Result<After> {
      After out;
      auto sid = bound_session(st);
      if (!sid.ok()) return out;
      if (!before.document.empty()) {
        drain_events(st.session, 256);
        const std::string shown = shown_document(st.session, *sid);
        if (!shown.empty() && shown != before.document) {
          out.left = read_current_url(st);
          return out;
        }
        wait = !expired && !before.loading && st.session.loading_sessions.count(*sid) > 0;
        if (wait) return out;
      }
      out.look = look_at(st, mapping, n, rect, vertical, false);
      return out;
    });
    if (!now.ok() || !wait) return now;
    ctx.sleep_released(0.05);
  }
}

// The spots that moved under the wheel and still moved at the later
// reading, read again until each comes to rest or the time is up: whether
// one came to rest having gone the wheel's way since before it.
Result<bool> came_to_rest_along(ActionContext& ctx, const Json& mapping, int64_t n, const Rect& rect, bool vertical,
                                int sign, const Json& before, const Json& after, Json last) {
  if (!before.is_array() || !after.is_array() || !last.is_array() || before.size() != after.size() ||
      last.size() != after.size()) {
    return false;
  }
  std::vector<size_t> going;
  for (size_t i = 0; i < after.size(); ++i) {
    if (before[i].is_null() || after[i].is_null() || last[i].is_null()) continue;
    if (spot_moved(before[i], after[i], kUnderMovePx) && spot_moved(after[i], last[i], kUnderStillPx)) {
      going.push_back(i);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kUnderSettleSeconds);
  while (!going.empty() && std::chrono::steady_clock::now() < deadline) {
    ctx.sleep_released(kUnderLaterSeconds);
    auto look = ctx.locked(
        [&](ScannerState& st) -> Result<Look> { return look_at(st, mapping, n, rect, vertical, false); });
    if (!look.ok()) return look.error();
    if (!look->under || !look->under->is_array() || look->under->size() != last.size()) return false;
    const Json& now = *look->under;
    std::vector<size_t> still_going;
    for (size_t i : going) {
      if (now[i].is_null()) continue;
      if (spot_moved(last[i], now[i], kUnderStillPx)) {
        still_going.push_back(i);
      } else if (went_along(before[i], now[i], vertical, sign)) {
        return true;
      }
    }
    going = std::move(still_going);
    last = now;
  }
  return false;
}

}  // namespace

Result<Json> scroll_action(ActionContext& ctx, const Json& mapping, const Json& action) {
  const Json id = get_field_cloned(action, "id");
  const Json direction = get_field_cloned(action, "direction");
  auto n = resolve_element_id(mapping, id);
  if (!n.ok()) return n.error();
  const std::string dir = direction.is_null() ? std::string() : to_lower_unicode(trim_ws(json_value_to_text(direction)));
  if (dir != "up" && dir != "down" && dir != "left" && dir != "right") {
    return Error::msg(format("'{}' is not a scroll direction — use one of {}", json_value_to_text(direction),
                             "up, down, left, right"));
  }
  auto page = ctx.locked([](ScannerState& st) -> Result<std::optional<Rect>> { return read_viewport_rect(st); });
  if (!page.ok()) return page.error();
  const bool vertical = dir == "up" || dir == "down";
  auto rect = element_rect(mapping, *n);
  if (!rect.ok()) return rect.error();
  const int sign = dir == "up" || dir == "left" ? -1 : 1;
  auto before = ctx.locked(
      [&](ScannerState& st) -> Result<Look> { return look_at(st, mapping, *n, *rect, vertical, true, sign); });
  if (!before.ok()) return before.error();
  // Without a reading of its own, the overlay's probe at the element.
  std::optional<Json> probe_before;
  if (!before->pos) {
    auto probe = scroll_probe_locked(ctx, *rect);
    if (!probe.ok()) return probe.error();
    probe_before = std::move(*probe);
  }
  double amount = 600;
  if (*page) amount = std::max(0.75 * (vertical ? (**page)[3] : (**page)[2]), 1.0);
  if (before->amount) amount = *before->amount;
  double dx = 0;
  double dy = 0;
  if (dir == "up") dy = -amount;
  if (dir == "down") dy = amount;
  if (dir == "left") dx = -amount;
  if (dir == "right") dx = amount;
  // A browser may go back through the tab's history when a sideways wheel
  // finds nothing left to move (the next pointer event ends that swipe),
  // unless it was started with that switched off, which a browser this
  // module attached to does not tell. Such a wheel still goes to the page,
  // for its own handlers (a timeline, a map), with its default action held
  // back; where that cannot be done it is not sent. One with room left is
  // cut to that room.
  bool held = false;
  bool unsent = false;
  if (!vertical && before->pos && before->room) {
    const double room = std::floor(*before->room);
    if (room < 1.0) {
      held = hold_wheel(ctx, mapping, *n, *rect, true);
      unsent = !held;
    } else {
      dx = dx < 0 ? -std::min(-dx, room) : std::min(dx, room);
    }
  }
  const Rect at = before->point ? Rect{before->point->x, before->point->y, 0.0, 0.0} : *rect;
  std::optional<After> after;
  if (!unsent) {
    auto sent = send_wheel(ctx, mapping, *n, *rect, at, before->under.has_value(), dx, dy);
    if (!sent.ok() && held) hold_wheel(ctx, mapping, *n, *rect, false);
    QV_TRY(sent);
    ctx.sleep_released(0.35);
    // The hold ends with the wheel it was for; one the wheel never reached
    // is lifted.
    if (held) hold_wheel(ctx, mapping, *n, *rect, false);
    auto looked = look_after(ctx, *before, mapping, *n, *rect, vertical);
    if (!looked.ok()) return looked.error();
    after = std::move(*looked);
  } else {
    after.emplace();
    after->look = *before;
  }
  const auto& left = after->left;
  Json moved;
  bool grew = false;
  if (!left) {
    if (before->pos) {
      if (after->look.pos) {
        // Something under the wheel's point moved, or a box around the
        // element (the page: around what lies in its middle) scrolled.
        moved = !json_equal_numbers(*before->pos, *after->look.pos);
        if (!moved.get<bool>() && before->under && after->look.under &&
            under_moved(*before->under, *after->look.under)) {
          // Only something under the wheel moved: once more a little later,
          // leaving out what moves on its own.
          ctx.sleep_released(kUnderLaterSeconds);
          auto later = ctx.locked(
              [&](ScannerState& st) -> Result<Look> { return look_at(st, mapping, *n, *rect, vertical, false); });
          if (!later.ok()) return later.error();
          moved = under_moved(*before->under, *after->look.under, later->under ? &*later->under : nullptr);
          if (!moved.get<bool>() && later->under) {
            auto rested = came_to_rest_along(ctx, mapping, *n, *rect, vertical, sign, *before->under,
                                             *after->look.under, *later->under);
            if (!rested.ok()) return rested.error();
            moved = *rested;
          }
        }
        // Nothing moved, but the surface the wheel turned on grew: the
        // next scroll goes on into what it loaded.
        grew = !moved.get<bool>() && !json_equal_numbers(*before->ext, *after->look.ext);
        // Nothing seen moved, but the wheel turned over a frame the look
        // cannot read into: whether that moved is not known.
        if (!moved.get<bool>() && !grew && !unsent && before->blind) moved = Json();
      }
    } else {
      auto probe = scroll_probe_locked(ctx, *rect);
      if (!probe.ok()) return probe.error();
      if (probe_before && *probe) moved = !json_equal_numbers(*probe_before, **probe);
    }
  }
  const std::string target =
      *n == 1 ? std::string("the page") : element_who(mapping, *n);
  std::string message;
  if (left) {
    message = format("scroll {} on {} took the tab away from its page, to {}. The tab is on a different page now — "
                     "read the new element_tree before acting.",
                     dir, target, *left);
  } else if (grew) {
    message = format(
        "scroll {} on {} moved nothing, but more content was loaded under it - scroll again to go on. Re-read the "
        "element_tree: ids are re-assigned on every scan and the visible elements have changed.",
        dir, target);
  } else if (moved.is_null() || moved.get<bool>()) {
    message = format(
        "scrolled {} on {}{}. Re-read the element_tree: ids are re-assigned on every scan and the visible elements "
        "have changed.",
        dir, target, moved.is_null() ? "" : " - the surface moved");
  } else {
    message = "scroll " + dir + " on " + target + " had NO EFFECT - nothing moved. That surface is already at its end going " +
              dir + (*n == 1 ? "" : ", or that element is not inside anything scrollable") +
              ". Do NOT repeat this scroll: it will do nothing again. " +
              (*n == 1 ? "Try the other direction, or scroll an [id] inside a different region of the page."
                       : "Try the other direction, scroll [1] to move the page itself, or pick an [id] in a different "
                         "region.");
  }
  Json r = Json::object();
  r["status"] = "success";
  r["tool"] = "scroll";
  r["id"] = *n;
  r["direction"] = dir;
  r["moved"] = moved;
  r["message"] = message;
  return r;
}

}  // namespace qv

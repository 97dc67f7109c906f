// click and hold_click: a numbered element pressed with the left mouse
// button at its centre, inside the cursor animation. Every press is
// readied first (a point of the element that the browser's hit test finds
// it at, the element scrolled into view when none shows, the point checked
// again once the pointer is there), and a select's list of options a click
// or a hold opened is closed again after it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "controller/press/item_check.hpp"
#include "controller/press/page_nodes.hpp"
#include "controller/press/pointer.hpp"
#include "controller/press/target.hpp"
#include "core/fmt.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kEventSeconds = 5.0;
// One hold at most: the press keeps the page busy, and the run waits on it.
constexpr double kLongestHold = 30.0;
// How often a hold looks at the stop event.
constexpr double kHoldSlice = 0.25;

}  // namespace

Result<int64_t> element_for(const Json& mapping, const Json& id, std::string_view type) {
  auto n = resolve_element_id(mapping, id);
  if (!n.ok()) return n;
  if (*n == 1) return Error::msg(page_id_refusal(type));
  return n;
}

std::map<int64_t, ScannedNode> scanned_nodes_of(ActionContext& ctx) {
  auto nodes = ctx.locked([](ScannerState& st) -> Result<std::map<int64_t, ScannedNode>> { return st.scanned_nodes; });
  return nodes.ok() ? std::move(*nodes) : std::map<int64_t, ScannedNode>();
}

ItemNotes item_notes_of(ActionContext& ctx) {
  std::chrono::steady_clock::time_point acted_at{};
  auto memory = ctx.locked([&](ScannerState& st) -> Result<ItemMemory> {
    acted_at = st.acted_at;
    // Only the items of the last scan's nodes are kept: a node the scan no
    // longer numbers left the module's sight.
    std::set<std::pair<std::string, int64_t>> current;
    for (const auto& [number, node] : st.scanned_nodes) current.insert({node.session_id, node.backend_node});
    std::erase_if(st.item_memory, [&](const auto& kv) { return !current.contains(kv.first); });
    return st.item_memory;
  });
  return ItemNotes{memory.ok() ? std::move(*memory) : ItemMemory(), std::nullopt, acted_at};
}

void acted_on_page(ActionContext& ctx) {
  (void)ctx.locked([](ScannerState& st) -> Status {
    st.acted_at = std::chrono::steady_clock::now();
    keep_told_only(st.item_memory);
    return ok_status();
  });
}

void keep_item_notes(ActionContext& ctx, ItemNotes& notes) {
  notes.otherwise.reset();
  (void)ctx.locked([&](ScannerState& st) -> Status {
    st.item_memory = std::move(notes.memory);
    st.acted_at = std::max(st.acted_at, notes.acted_at);
    return ok_status();
  });
}

PressPoint centre_of(const Rect& rect) { return {rect_centre_x(rect), rect_centre_y(rect)}; }

Result<PressPoint> ready_press(NodeScope& scope, const std::string& sid, const std::optional<PageNode>& target,
                               PressPoint p, std::string_view who, const ScanNames& names, RideAlong* along) {
  auto at = target ? clear_press_point(scope, sid, *target, p, who, names)
                   : (names.number > 0 ? named_press_point(scope, sid, p, who, names) : Result<PressPoint>(p));
  if (!at.ok()) return at;
  // A point the page may not have drawn since it scrolled the element
  // there: the move shows where the browser sends input now. When it did
  // not reach the element, the scroll is drawn and the pointer moves again.
  const bool watched = at->undrawn && target && watch_pointer(scope, *target);
  const uint64_t navigations_seen = scope.session().navigation_requests_seen;
  QV_TRY(mouse_move_event(scope.session(), sid, at->x, at->y));
  if (at->undrawn && !(watched && pointer_reached(scope, *target))) {
    (void)wait_for_drawing(scope, sid);
    QV_TRY(mouse_move_event(scope.session(), sid, at->x, at->y));
  }
  QV_TRY(confirm_press_point(scope, sid, target, *at, who, names, along, navigations_seen));
  if (along != nullptr) ask_along(scope, *along);
  return at;
}

Status press_readied(CdpSession& s, const std::string& sid, const PressPoint& p) {
  QV_TRY(mouse_button_event(s, sid, "mousePressed", p.x, p.y, 1));
  return mouse_button_event(s, sid, "mouseReleased", p.x, p.y, 1);
}

namespace {

// Whether a select shows its own list of options (a popup of the browser's,
// outside the page): the focused element of the document `this` belongs to,
// followed through shadow roots and the frames the page's scripts may enter,
// is a drop-down select whose list is open.
constexpr std::string_view kOpenListFunction = R"JS(function () {
  'use strict';
  const doc = this.nodeType === 9 ? this : this.ownerDocument;
  let el = doc ? doc.activeElement : null;
  for (let i = 0; i < 64 && el; i++) {
    if (el.shadowRoot && el.shadowRoot.activeElement) { el = el.shadowRoot.activeElement; continue; }
    let inner = null;
    if (el.localName === 'iframe' || el.localName === 'frame') { try { inner = el.contentDocument; } catch (e) {} }
    if (!inner || !inner.activeElement) break;
    el = inner.activeElement;
  }
  if (!el || el.localName !== 'select' || el.multiple || el.size > 1) return false;
  try { return el.matches(':open'); } catch (e) { return false; }
})JS";

constexpr std::string_view kListClosedNote =
    " - the list of options it opened was closed again; choose an option with `input` and the option's text";

// A list of options a press left open may take the next press for itself
// (the press then only closes it) and takes every key, so it is closed with
// Escape, which the list takes in place of the page. True when a list was
// closed. `target` is the pressed element's node; without it the page's own
// document is asked.
Result<bool> close_open_list(NodeScope& scope, const std::string& sid, const std::optional<PageNode>& target,
                             std::string_view who) {
  std::optional<PageNode> near = target ? target : document_of_session(scope, sid);
  if (!near) return false;
  const auto open = [&] {
    auto answer = call_on(scope, *near, kOpenListFunction);
    return answer.ok() && json_truthy(*answer);
  };
  if (!open()) return false;
  QV_TRY(key_event(scope.session(), near->session, "Escape", 27, ""));
  if (open()) return Error::msg(format("{} opened a list of options that could not be closed", who));
  return true;
}

double requested_hold_seconds(const Json& time) {
  switch (time.type()) {
    case Json::value_t::boolean: return time.get<bool>() ? 1.0 : 0.1;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
      double d = time.get<double>();
      return std::isnan(d) ? 0.1 : std::max(d, 0.1);
    }
    case Json::value_t::string: {
      auto d = parse_float_strict(trim_ws(time.get_ref<const std::string&>()));
      if (!d) return 1.0;
      return std::isnan(*d) ? 0.1 : std::max(*d, 0.1);
    }
    default: return 1.0;
  }
}

double hold_seconds(const Json& time) { return std::min(requested_hold_seconds(time), kLongestHold); }

// The time a hold lasted, for the model: tenths of a second.
double held_text_seconds(double s) { return std::round(std::max(s, 0.0) * 10.0) / 10.0; }

// Press where `ready` says (it moves the pointer there), hold up to `secs` in slices (the state's lock is
// released between them, the stop event asked after each), then release.
// `held` is the time the button was down; `stopped` tells the stop event
// ended it early.
Status press_and_hold(ActionContext& ctx, const Rect& rect, double secs, double& held, bool& stopped,
                      const std::function<Result<PressPoint>(CdpSession&, const std::string&)>& ready) {
  double x = rect_centre_x(rect);
  double y = rect_centre_y(rect);
  std::string sid;
  QV_TRY(ctx.locked([&](ScannerState& st) -> Status {
    auto s = bound_session(st);
    if (!s.ok()) return std::move(s).error();
    sid = std::move(*s);
    auto p = ready(st.session, sid);
    if (!p.ok()) return std::move(p).error();
    x = p->x;
    y = p->y;
    return mouse_button_event(st.session, sid, "mousePressed", x, y, 1);
  }));
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
  Status waited = ok_status();
  for (;;) {
    if (ctx.stop_event) {
      auto set = ctx.stop_event->is_set();
      if (!set.ok()) {
        waited = std::move(set).error();
        break;
      }
      if (*set) {
        stopped = true;
        break;
      }
    }
    const double left = secs - elapsed();
    if (left <= 0 || interrupted()) break;
    ctx.sleep_released(std::min(left, kHoldSlice));
  }
  held = stopped ? elapsed() : secs;
  // The button comes up whatever ended the hold.
  Status released = ctx.locked([&](ScannerState& st) -> Status {
    return mouse_button_event(st.session, sid, "mouseReleased", x, y, 1);
  });
  QV_TRY(waited);
  return released;
}
}  // namespace

Result<Json> click_element(ActionContext& ctx, const Json& mapping, const Json& id, const Json& times) {
  auto n = element_for(mapping, id, "click");
  if (!n.ok()) return n.error();
  auto t = json_to_i64(times);
  const int64_t count = (t && *t >= 2) ? 2 : 1;
  auto rect = element_rect(mapping, *n);
  if (!rect.ok()) return rect.error();
  const auto nodes = scanned_nodes_of(ctx);
  ItemNotes items = item_notes_of(ctx);
  const ScanNames names{mapping, nodes, *n, &items};
  const std::string who = element_who(mapping, *n);
  bool list_closed = false;
  Status ran = run_with_cursor(ctx, *rect, [&](CdpSession& s, const std::string& sid) -> Status {
    NodeScope scope(s);
    const auto target = node_as_scanned(scope, scanned_node(scope, nodes, mapping, *n), names);
    PressPoint p = centre_of(*rect);
    // Each press is readied on its own: the first may have changed the page.
    for (uint32_t i = 1; i <= static_cast<uint32_t>(count); ++i) {
      auto at = ready_press(scope, sid, target, p, who, names);
      if (!at.ok()) return std::move(at).error();
      p = *at;
      QV_TRY(mouse_button_event(s, sid, "mousePressed", p.x, p.y, i));
      QV_TRY(mouse_button_event(s, sid, "mouseReleased", p.x, p.y, i));
    }
    const Json chosen = after_click(scope, target, names);
    if (chosen.is_boolean() && !chosen.get<bool>())
      return Error::msg(format("the option {} was not chosen by the click", who));
    auto closed = close_open_list(scope, sid, target, who);
    if (!closed.ok()) return std::move(closed).error();
    list_closed = *closed;
    return ok_status();
  });
  keep_item_notes(ctx, items);
  QV_TRY(ran);
  Json r = Json::object();
  r["status"] = "success";
  r["tool"] = "click";
  r["id"] = *n;
  r["times"] = count;
  std::string message(
      trim_ws(format("{} [{}] {}", count == 2 ? "double-clicked" : "clicked", *n, element_label(mapping, *n))));
  if (list_closed) message += kListClosedNote;
  r["message"] = std::move(message);
  return r;
}

Result<Json> hold_click_element(ActionContext& ctx, const Json& mapping, const Json& id, const Json& time) {
  auto n = element_for(mapping, id, "hold_click");
  if (!n.ok()) return n.error();
  const double secs = hold_seconds(time);
  auto rect = element_rect(mapping, *n);
  if (!rect.ok()) return rect.error();
  const auto nodes = scanned_nodes_of(ctx);
  ItemNotes items = item_notes_of(ctx);
  const ScanNames names{mapping, nodes, *n, &items};
  const std::string who = element_who(mapping, *n);
  auto ready = [&](CdpSession& s, const std::string& sid) -> Result<PressPoint> {
    NodeScope scope(s);
    return ready_press(scope, sid, node_as_scanned(scope, scanned_node(scope, nodes, mapping, *n), names),
                       centre_of(*rect), who, names);
  };
  double held = 0.0;
  bool stopped = false;
  bool list_closed = false;
  Status ran = run_with_cursor_body(ctx, *rect, [&]() -> Status {
    QV_TRY(press_and_hold(ctx, *rect, secs, held, stopped, ready));
    return ctx.locked([&](ScannerState& st) -> Status {
      auto sid = bound_session(st);
      if (!sid.ok()) return std::move(sid).error();
      NodeScope scope(st.session);
      after_press(scope, scanned_node(scope, nodes, mapping, *n), names);
      auto closed = close_open_list(scope, *sid, scanned_node(scope, nodes, mapping, *n), who);
      if (!closed.ok()) return std::move(closed).error();
      list_closed = *closed;
      return ok_status();
    });
  });
  keep_item_notes(ctx, items);
  QV_TRY(ran);
  const double shown = stopped ? held_text_seconds(held) : held;
  std::string message =
      std::string(trim_ws(format("held [{}] {} for {}s", *n, element_label(mapping, *n), full_float_text(shown))));
  if (list_closed) message += kListClosedNote;
  if (stopped) message += " - stopped by user";
  Json r = Json::object();
  r["status"] = stopped ? "stopped" : "success";
  r["tool"] = "hold_click";
  r["id"] = *n;
  r["time"] = shown;
  r["message"] = std::move(message);
  return r;
}

Result<Json> press_key_combo(ActionContext& ctx, const Json& value) {
  auto parsed = parse_keyboard_value(value);
  if (!parsed.combo) return Error::msg(parsed.error);
  const auto events = combo_events(parsed.combo->keys);
  QV_TRY(ctx.locked([&](ScannerState& st) -> Status {
    auto sid = bound_session(st);
    if (!sid.ok()) return std::move(sid).error();
    for (const auto& e : events) QV_TRY(session_call_text(st.session, *sid, "Input.dispatchKeyEvent", e, kEventSeconds));
    return ok_status();
  }));
  Json r = Json::object();
  r["status"] = "success";
  r["tool"] = "keyboard";
  r["value"] = parsed.combo->normalised;
  r["message"] = "pressed " + parsed.combo->normalised;
  return r;
}

}  // namespace qv

// scroll: the mouse wheel over an element (or the page, [1]) by three
// quarters of the viewport, with a probe before and after that tells the
// model whether anything actually moved.
#include <algorithm>

#include "browser/page_scripts.hpp"
#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kEventSeconds = 5.0;

Status dispatch_wheel(CdpSession& s, const std::string& sid, const Rect& rect, double dx, double dy) {
  const double x = rect_centre_x(rect);
  const double y = rect_centre_y(rect);
  QV_TRY(mouse_move_event(s, sid, x, y));
  Json wheel = Json::object();
  wheel["type"] = "mouseWheel";
  wheel["x"] = json_coord(x);
  wheel["y"] = json_coord(y);
  wheel["deltaX"] = json_coord(dx);
  wheel["deltaY"] = json_coord(dy);
  wheel["buttons"] = 0;
  QV_TRY(session_call_text(s, sid, "Input.dispatchMouseEvent", wheel, kEventSeconds));
  return ok_status();
}

Status wheel_scroll_at(ActionContext& ctx, const Rect& rect, double dx, double dy) {
  return ctx.locked([&](ScannerState& st) -> Status {
    auto sid = bound_session(st);
    if (!sid.ok()) return std::move(sid).error();
    return dispatch_wheel(st.session, *sid, rect, dx, dy);
  });
}

// The wheel inside the cursor's glide and press animation (the same phases
// as a click).
Status wheel_scroll_with_cursor(ActionContext& ctx, const Rect& rect, double dx, double dy) {
  return run_with_cursor(ctx, rect, [&](CdpSession& s, const std::string& sid) {
    return dispatch_wheel(s, sid, rect, dx, dy);
  });
}

// A reading, no reading (nullopt), or the poisoned failure.
Result<std::optional<Json>> scroll_probe_locked(ActionContext& ctx, const Rect& rect) {
  return ctx.locked([&](ScannerState& st) -> Result<std::optional<Json>> { return run_scroll_probe(st, rect); });
}

// How much the page holds at a point: the scroll size and element count of
// the document and of the scrolling box under the point. An endless feed
// that loads more when the wheel turns at its end changes it without moving.
constexpr std::string_view kExtentFunction = R"JS((x, y) => {
  'use strict';
  const doc = document, top = doc.scrollingElement || doc.documentElement;
  if (!top) return null;
  const extent = (el) => [el.scrollWidth, el.scrollHeight, el.getElementsByTagName('*').length];
  const out = extent(top);
  for (let el = doc.elementFromPoint(x, y), i = 0; el && i < 4096; el = el.parentElement, i++) {
    if (el === top || el === doc.documentElement || el === doc.body) break;
    const cs = getComputedStyle(el);
    if (/(auto|scroll|overlay)/.test(cs.overflowX + ' ' + cs.overflowY)) return out.concat(extent(el));
  }
  return out;
})JS";

// The extent at the rectangle's centre; nullopt when it cannot be read.
std::optional<Json> content_extent(ActionContext& ctx, const Rect& rect) {
  auto read = ctx.locked([&](ScannerState& st) -> Result<std::optional<Json>> {
    auto sid = bound_session(st);
    if (!sid.ok()) return std::optional<Json>();
    Json p = Json::object();
    p["expression"] = format("({})({},{})", kExtentFunction, coord_text(rect_centre_x(rect)),
                             coord_text(rect_centre_y(rect)));
    p["returnByValue"] = true;
    auto r = session_call_text(st.session, *sid, "Runtime.evaluate", p, kEventSeconds);
    if (!r.ok() || json_get(*r, "exceptionDetails") != nullptr) return std::optional<Json>();
    const Json* result = json_get(*r, "result");
    const Json* value = result != nullptr ? json_get(*result, "value") : nullptr;
    if (value == nullptr || !value->is_array()) return std::optional<Json>();
    return std::optional<Json>(*value);
  });
  return read.ok() ? std::move(*read) : std::nullopt;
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
  double amount = 600;
  if (*page) amount = std::max(0.75 * (vertical ? (**page)[3] : (**page)[2]), 1.0);
  double dx = 0;
  double dy = 0;
  if (dir == "up") dy = -amount;
  if (dir == "down") dy = amount;
  if (dir == "left") dx = -amount;
  if (dir == "right") dx = amount;
  auto rect = element_rect(mapping, *n);
  if (!rect.ok()) return rect.error();
  auto before = scroll_probe_locked(ctx, *rect);
  if (!before.ok()) return before.error();
  const auto extent_before = content_extent(ctx, *rect);
  QV_TRY(*n == 1 ? wheel_scroll_at(ctx, *rect, dx, dy) : wheel_scroll_with_cursor(ctx, *rect, dx, dy));
  ctx.sleep_released(0.35);
  auto after = scroll_probe_locked(ctx, *rect);
  if (!after.ok()) return after.error();
  Json moved;
  if (*before && *after) moved = !json_equal_numbers(**before, **after);
  // Nothing moved, but the page loaded more under the point: the next
  // scroll goes on into it.
  bool grew = false;
  if (moved.is_boolean() && !moved.get<bool>() && extent_before) {
    const auto extent_after = content_extent(ctx, *rect);
    grew = extent_after && !json_equal_numbers(*extent_before, *extent_after);
  }
  const std::string target =
      *n == 1 ? std::string("the page") : element_who(mapping, *n);
  std::string message;
  if (grew) {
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

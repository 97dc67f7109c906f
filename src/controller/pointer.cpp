// click, hold_click and input: a numbered element pressed with the left
// mouse button at its centre, inside the cursor animation (a select box or a
// field that takes no input is settled by the page function first).
#include <chrono>
#include <cmath>

#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "controller/input_fields.hpp"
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

// The id resolved and refused when it is the page itself.
Result<int64_t> element_for(const Json& mapping, const Json& id, std::string_view type) {
  auto n = resolve_element_id(mapping, id);
  if (!n.ok()) return n;
  if (*n == 1) return Error::msg(page_id_refusal(type));
  return n;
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

// Press at the centre, hold up to `secs` in slices (the state's lock is
// released between them, the stop event asked after each), then release.
// `held` is the time the button was down; `stopped` tells the stop event
// ended it early.
Status press_and_hold(ActionContext& ctx, const Rect& rect, double secs, double& held, bool& stopped) {
  const double x = rect_centre_x(rect);
  const double y = rect_centre_y(rect);
  std::string sid;
  QV_TRY(ctx.locked([&](ScannerState& st) -> Status {
    auto s = bound_session(st);
    if (!s.ok()) return std::move(s).error();
    sid = std::move(*s);
    QV_TRY(mouse_move_event(st.session, sid, x, y));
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

// The focus click, everything in the field selected, then the text inserted
// in one piece (or the selection deleted when the text is empty).
Status type_text(CdpSession& s, const std::string& sid, const Rect& rect, const std::string& text,
                 std::string_view who) {
  QV_TRY(click_at(s, sid, rect, 1));
  for (const char* type : {"keyDown", "keyUp"}) {
    Json p = Json::object();
    p["type"] = type;
    p["key"] = "a";
    p["code"] = "KeyA";
    p["windowsVirtualKeyCode"] = 65;
    p["nativeVirtualKeyCode"] = 65;
    if (std::string_view(type) == "keyDown") p["commands"] = Json::array({"selectAll"});
    QV_TRY(session_call_text(s, sid, "Input.dispatchKeyEvent", p, kEventSeconds));
  }
  if (!text.empty()) {
    Json p = Json::object();
    p["text"] = text;
    QV_TRY(session_call_text(s, sid, "Input.insertText", p, kEventSeconds));
  } else {
    QV_TRY(key_event(s, sid, "Backspace", 8, ""));
  }
  return settle_date_field(s, sid, text, who);
}

}  // namespace

Result<Json> click_element(ActionContext& ctx, const Json& mapping, const Json& id, const Json& times) {
  auto n = element_for(mapping, id, "click");
  if (!n.ok()) return n.error();
  auto t = json_to_i64(times);
  const int64_t count = (t && *t >= 2) ? 2 : 1;
  auto rect = element_rect(mapping, *n);
  if (!rect.ok()) return rect.error();
  QV_TRY(run_with_cursor(ctx, *rect, [&](CdpSession& s, const std::string& sid) {
    return click_at(s, sid, *rect, static_cast<uint32_t>(count));
  }));
  Json r = Json::object();
  r["status"] = "success";
  r["tool"] = "click";
  r["id"] = *n;
  r["times"] = count;
  r["message"] = std::string(
      trim_ws(format("{} [{}] {}", count == 2 ? "double-clicked" : "clicked", *n, element_label(mapping, *n))));
  return r;
}

Result<Json> hold_click_element(ActionContext& ctx, const Json& mapping, const Json& id, const Json& time) {
  auto n = element_for(mapping, id, "hold_click");
  if (!n.ok()) return n.error();
  const double secs = hold_seconds(time);
  auto rect = element_rect(mapping, *n);
  if (!rect.ok()) return rect.error();
  double held = 0.0;
  bool stopped = false;
  QV_TRY(run_with_cursor_body(ctx, *rect, [&] { return press_and_hold(ctx, *rect, secs, held, stopped); }));
  const double shown = stopped ? held_text_seconds(held) : held;
  std::string message =
      std::string(trim_ws(format("held [{}] {} for {}s", *n, element_label(mapping, *n), full_float_text(shown))));
  if (stopped) message += " - stopped by user";
  Json r = Json::object();
  r["status"] = stopped ? "stopped" : "success";
  r["tool"] = "hold_click";
  r["id"] = *n;
  r["time"] = shown;
  r["message"] = std::move(message);
  return r;
}

Result<Json> type_into_element(ActionContext& ctx, const Json& mapping, const Json& id, const Json& value,
                               const Json& enter) {
  auto n = element_for(mapping, id, "input");
  if (!n.ok()) return n.error();
  const std::string text = value.is_null() ? std::string() : json_value_to_text(value);
  const bool press_enter = json_truthy(enter);
  auto rect = element_rect(mapping, *n);
  if (!rect.ok()) return rect.error();
  const std::string who(trim_ws(format("[{}] {}", *n, element_label(mapping, *n))));
  QV_TRY(run_with_cursor(ctx, *rect, [&](CdpSession& s, const std::string& sid) -> Status {
    auto chosen = choose_option_or_refuse(s, sid, *rect, text, who);
    if (!chosen.ok()) return std::move(chosen).error();
    if (!*chosen) QV_TRY(type_text(s, sid, *rect, text, who));
    if (press_enter) QV_TRY(key_event(s, sid, "Enter", 13, "\r"));
    return ok_status();
  }));
  std::string message(trim_ws(format("typed into [{}] {}", *n, element_label(mapping, *n))));
  if (press_enter) message += " and pressed Enter";
  Json r = Json::object();
  r["status"] = "success";
  r["tool"] = "input";
  r["id"] = *n;
  r["value"] = text;
  r["enter"] = press_enter;
  r["message"] = message;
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

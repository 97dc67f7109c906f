// click, hold_click and input: a numbered element pressed with the left
// mouse button at its centre, inside the cursor animation.
#include <cmath>

#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kEventSeconds = 5.0;

// The id resolved and refused when it is the page itself.
Result<int64_t> element_for(const Json& mapping, const Json& id, std::string_view type) {
  auto n = resolve_element_id(mapping, id);
  if (!n.ok()) return n;
  if (*n == 1) return Error::msg(page_id_refusal(type));
  return n;
}

double hold_seconds(const Json& time) {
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

}  // namespace

Result<Json> click_element(ActionContext& ctx, const Json& mapping, const Json& id, const Json& times) {
  auto n = element_for(mapping, id, "click");
  if (!n.ok()) return n.error();
  auto t = json_to_i64(times);
  const int64_t count = (t && *t >= 2) ? 2 : 1;
  auto rect = element_rect(mapping, *n);
  if (!rect.ok()) return rect.error();
  QV_TRY(run_with_cursor(ctx, *rect, [&](CdpSession& s, const std::string& sid) {
    return click_at(s, sid, *rect, static_cast<uint32_t>(count), 0.0);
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
  QV_TRY(run_with_cursor(ctx, *rect,
                         [&](CdpSession& s, const std::string& sid) { return click_at(s, sid, *rect, 1, secs); }));
  Json r = Json::object();
  r["status"] = "success";
  r["tool"] = "hold_click";
  r["id"] = *n;
  r["time"] = secs;
  r["message"] =
      std::string(trim_ws(format("held [{}] {} for {}s", *n, element_label(mapping, *n), full_float_text(secs))));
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
  QV_TRY(run_with_cursor(ctx, *rect, [&](CdpSession& s, const std::string& sid) -> Status {
    QV_TRY(click_at(s, sid, *rect, 1, 0.0));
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

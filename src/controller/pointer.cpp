// click, hold_click and input: a numbered element pressed with the left
// mouse button at its centre, inside the cursor animation.
#include <chrono>
#include <cmath>

#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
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

// Date and time fields ignore inserted text. Given the text the model typed,
// this page function looks at the focused field: for any other field it
// gives null; for a date, time, datetime-local, month or week field it reads
// the text in the field's own format and sets it the way a user's edit
// does (the value, then input and change events), giving {"ok": true} when
// the field holds it and {"ok": false, "type", "format"} when it does not.
constexpr std::string_view kDateFieldFunction = R"JS(function (text) {
  'use strict';
  let el = document.activeElement;
  for (let i = 0; i < 32 && el; i++) {
    const inner = el.shadowRoot && el.shadowRoot.activeElement;
    if (inner) { el = inner; continue; }
    let doc = null;
    try { doc = el.contentDocument; } catch (e) {}
    if (doc && doc.activeElement && doc.activeElement !== doc.body) { el = doc.activeElement; continue; }
    break;
  }
  if (!el || el.localName !== 'input') return null;
  const type = String(el.type || '').toLowerCase();
  const formats = {'date': 'YYYY-MM-DD', 'time': 'HH:MM (24-hour)', 'datetime-local': 'YYYY-MM-DDTHH:MM',
                   'month': 'YYYY-MM', 'week': 'YYYY-Www'};
  if (!Object.prototype.hasOwnProperty.call(formats, type)) return null;
  const pad = (n, w) => String(n).padStart(w, '0');
  const ymd = (y, m, d) => (m >= 1 && m <= 12 && d >= 1 && d <= 31) ? pad(y, 4) + '-' + pad(m, 2) + '-' + pad(d, 2) : null;
  const dayFirst = () => {
    try {
      const parts = new Intl.DateTimeFormat(navigator.language).formatToParts(new Date(2000, 10, 22));
      return parts.findIndex(p => p.type === 'day') < parts.findIndex(p => p.type === 'month');
    } catch (e) { return false; }
  };
  const dateOf = (t) => {
    let m = /^(\d{4})[-\/.](\d{1,2})[-\/.](\d{1,2})$/.exec(t);
    if (m) return ymd(+m[1], +m[2], +m[3]);
    m = /^(\d{1,2})[-\/.](\d{1,2})[-\/.](\d{4})$/.exec(t);
    if (m) return dayFirst() ? ymd(+m[3], +m[2], +m[1]) : ymd(+m[3], +m[1], +m[2]);
    return null;
  };
  const timeOf = (t) => {
    const m = /^(\d{1,2})[:.](\d{2})(?::(\d{2})(\.\d{1,3})?)?\s*(?:([ap])\.?\s*m?\.?)?$/i.exec(t);
    if (!m) return null;
    let h = +m[1];
    if (m[5]) {
      if (h < 1 || h > 12) return null;
      h = h % 12 + (m[5].toLowerCase() === 'p' ? 12 : 0);
    }
    if (h > 23 || +m[2] > 59 || (m[3] && +m[3] > 59)) return null;
    return pad(h, 2) + ':' + m[2] + (m[3] ? ':' + m[3] + (m[4] || '') : '');
  };
  const read = (t) => {
    if (t === '') return '';
    if (type === 'date') return dateOf(t);
    if (type === 'time') return timeOf(t);
    if (type === 'datetime-local') {
      const m = /^(\S+?)(?:T|\s+)(\S.*)$/.exec(t);
      if (!m) return null;
      const d = dateOf(m[1]), h = timeOf(m[2].trim());
      return d && h ? d + 'T' + h : null;
    }
    if (type === 'month') {
      let m = /^(\d{4})[-\/.](\d{1,2})$/.exec(t);
      if (!m) { m = /^(\d{1,2})[-\/.](\d{4})$/.exec(t); if (m) m = [m[0], m[2], m[1]]; }
      return m && +m[2] >= 1 && +m[2] <= 12 ? pad(+m[1], 4) + '-' + pad(+m[2], 2) : null;
    }
    const m = /^(\d{4})-?W(\d{1,2})$/i.exec(t);
    return m ? pad(+m[1], 4) + '-W' + pad(+m[2], 2) : null;
  };
  const want = read(String(text).trim());
  if (want !== null && el.value === want) return {ok: true};
  if (want !== null) {
    const view = (el.ownerDocument && el.ownerDocument.defaultView) || window;
    Object.getOwnPropertyDescriptor(view.HTMLInputElement.prototype, 'value').set.call(el, want);
    if (want === '' ? el.value === '' : el.value !== '') {
      el.dispatchEvent(new view.Event('input', {bubbles: true, composed: true}));
      el.dispatchEvent(new view.Event('change', {bubbles: true}));
      return {ok: true};
    }
  }
  return {ok: false, type: type, format: formats[type]};
})JS";

// After the text went in: a date or time field that did not take it is set
// in its own format, or the action fails saying so. Anything the check
// cannot tell (another field, a script failure) keeps the typing as it is.
Status settle_date_field(CdpSession& s, const std::string& sid, const std::string& text, std::string_view who) {
  Json p = Json::object();
  p["expression"] = format("({})({})", kDateFieldFunction, json_quote(text));
  p["returnByValue"] = true;
  auto reply = session_call_text(s, sid, "Runtime.evaluate", p, kEventSeconds);
  if (!reply.ok() || json_get(*reply, "exceptionDetails") != nullptr) return ok_status();
  const Json* result = json_get(*reply, "result");
  const Json* value = result != nullptr ? json_get(*result, "value") : nullptr;
  if (value == nullptr || !value->is_object()) return ok_status();
  const Json* ok = json_get(*value, "ok");
  if (ok == nullptr || !ok->is_boolean() || ok->get<bool>()) return ok_status();
  return Error::msg(format("the {} field {} did not take the value {} - give it as {}", json_str_or(*value, "type"),
                           who, json_quote(text), json_str_or(*value, "format")));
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
  QV_TRY(run_with_cursor(ctx, *rect, [&](CdpSession& s, const std::string& sid) -> Status {
    QV_TRY(click_at(s, sid, *rect, 1));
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
    QV_TRY(settle_date_field(s, sid, text, trim_ws(format("[{}] {}", *n, element_label(mapping, *n)))));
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

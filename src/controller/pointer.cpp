// click, hold_click and input: a numbered element pressed with the left
// mouse button at its centre, inside the cursor animation. Every press is
// readied first (a point of the element that the browser's hit test finds
// it at, the element scrolled into view when none shows, the point checked
// again once the pointer is there), and a select's list of options a click
// or a hold opened is closed again after it; input works on the field the
// element stands for.
#include <chrono>
#include <cmath>

#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "controller/input_fields.hpp"
#include "controller/page_nodes.hpp"
#include "core/fmt.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kEventSeconds = 5.0;
// The modifier of the select-all key a page's own key handling takes (Ctrl).
constexpr int kSelectAllModifier = 2;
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

// The last scan's nodes, read under the state's lock (none when it is
// poisoned: the event phase then fails on it).
std::map<int64_t, ScannedNode> scanned_nodes_of(ActionContext& ctx) {
  auto nodes = ctx.locked([](ScannerState& st) -> Result<std::map<int64_t, ScannedNode>> { return st.scanned_nodes; });
  return nodes.ok() ? std::move(*nodes) : std::map<int64_t, ScannedNode>();
}

PressPoint centre_of(const Rect& rect) { return {rect_centre_x(rect), rect_centre_y(rect)}; }

// The press point for `target` once it is readied, with the pointer moved
// there and the point checked again at that moment (a page may show a
// cover as the pointer comes). Without the scan's node, the point as the
// scan saw it, when the element there is the one its scan line names.
Result<PressPoint> ready_press(NodeScope& scope, const std::string& sid, const std::optional<PageNode>& target,
                               PressPoint p, std::string_view who, const ScanNames& names) {
  auto at = target ? clear_press_point(scope, sid, *target, p, who, names)
                   : (names.number > 0 ? named_press_point(scope, sid, p, who, names) : Result<PressPoint>(p));
  if (!at.ok()) return at;
  QV_TRY(mouse_move_event(scope.session(), sid, at->x, at->y));
  QV_TRY(confirm_press_point(scope, sid, target, *at, who, names));
  return at;
}

// One click at a point `ready_press` gave: the pointer is already there.
Status press_readied(CdpSession& s, const std::string& sid, const PressPoint& p) {
  QV_TRY(mouse_button_event(s, sid, "mousePressed", p.x, p.y, 1));
  return mouse_button_event(s, sid, "mouseReleased", p.x, p.y, 1);
}

// Whether a list box's option `this` is chosen; null for anything else.
constexpr std::string_view kOptionChosenFunction = R"JS(function () {
  if (this.localName !== 'option') return null;
  const list = this.closest('select');
  return list && (list.multiple || list.size > 1) ? this.selected : null;
})JS";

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

// What an input leaves to read once more when the page settled: the text
// read back, or the box pressed.
struct SettledCheck {
  std::optional<ReadBack> text;
  std::string session;
  int64_t box = -1;
  FieldKind kind = FieldKind::Checkbox;
  bool want = false;
};

// The select-all key: the editing command alone, or with the key's
// modifier as a widget's own key handling takes it (an editor that keeps
// its text in its own model and takes text through a hidden text area).
Status select_all_key(CdpSession& s, const std::string& sid, bool with_modifier) {
  for (const char* type : {"keyDown", "keyUp"}) {
    Json e = Json::object();
    e["type"] = type;
    if (with_modifier) e["modifiers"] = kSelectAllModifier;
    e["key"] = "a";
    e["code"] = "KeyA";
    e["windowsVirtualKeyCode"] = 65;
    e["nativeVirtualKeyCode"] = 65;
    if (std::string_view(type) == "keyDown") e["commands"] = Json::array({"selectAll"});
    QV_TRY(session_call_text(s, sid, "Input.dispatchKeyEvent", e, kEventSeconds));
  }
  return ok_status();
}

// The focus click, the element that took the focus through it, everything
// in that element selected, a check that it still has the focus, then the
// text inserted in one piece (or the selection deleted when the text is
// empty) and read back. The answer is the note the message adds.
Result<std::string> type_text(NodeScope& scope, const std::string& sid, const InputField& field, PressPoint p,
                              const std::string& text, std::string_view who, SettledCheck& after) {
  CdpSession& s = scope.session();
  const auto before = focused_before(scope, field);
  QV_TRY(press_readied(s, sid, p));
  auto taker = focus_taker(scope, sid, field, before, p, who);
  if (!taker.ok()) return std::move(taker).error();
  QV_TRY(select_all_key(s, sid, false));
  // A widget typed through holds its text apart from the element that took
  // the focus: its old text is selected with the key its own handling
  // takes.
  if (taker->field_text && !trim_ws(*taker->field_text).empty()) QV_TRY(select_all_key(s, sid, true));
  QV_TRY(ready_to_insert(scope, *taker, who));
  if (!text.empty()) {
    Json e = Json::object();
    e["text"] = text;
    QV_TRY(session_call_text(s, sid, "Input.insertText", e, kEventSeconds));
  } else {
    QV_TRY(key_event(s, sid, "Backspace", 8, ""));
  }
  ReadBack back;
  auto note = holds_text(scope, sid, field, *taker, text, who, &back);
  if (note.ok() && back.taker >= 0) after.text = std::move(back);
  return note;
}

// What input does with the field it found: an option chosen, a box brought
// to the state the text names (pressed only when it is not in it), or the
// text typed. The answer is the note the message adds.
Result<std::string> fill_field(NodeScope& scope, const std::string& sid, const InputField& field, PressPoint p,
                               const std::string& text, std::string_view who, const ScanNames& names,
                               SettledCheck& after) {
  const std::optional<PageNode>& pressed = field.pressed;
  switch (field.kind) {
    case FieldKind::Select:
      QV_TRY(choose_option(scope, field, text, who));
      return std::string();
    case FieldKind::Checkbox:
    case FieldKind::Radio: {
      auto want = wanted_box_state(field.kind, text, who);
      if (!want.ok()) return std::move(want).error();
      if (field.checked == *want) return std::string();
      auto at = ready_press(scope, sid, pressed, p, who, names);
      if (!at.ok()) return std::move(at).error();
      QV_TRY(press_readied(scope.session(), sid, *at));
      QV_TRY(box_stayed(scope, field, *want, who));
      after.session = field.node.session;
      after.box = backend_id_of(scope, field.node).value_or(-1);
      after.kind = field.kind;
      after.want = *want;
      return std::string();
    }
    case FieldKind::Text:
      break;
  }
  auto at = ready_press(scope, sid, pressed, p, who, names);
  if (!at.ok()) return std::move(at).error();
  return type_text(scope, sid, field, *at, text, who, after);
}

// Once the page settled after the input: the field or the box read once
// more. A page that cannot be asked keeps the input as it is.
Status check_settled(ActionContext& ctx, const SettledCheck& after, std::string_view who) {
  Status again = ok_status();
  (void)ctx.locked([&](ScannerState& st) -> Status {
    NodeScope scope(st.session);
    if (after.text) {
      again = still_holds_text(scope, *after.text, who);
    } else if (after.box >= 0) {
      again = box_still(scope, after.session, after.box, after.kind, after.want, who);
    }
    return ok_status();
  });
  return again;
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
  const ScanNames names{mapping, nodes, *n};
  const std::string who = element_who(mapping, *n);
  bool list_closed = false;
  QV_TRY(run_with_cursor(ctx, *rect, [&](CdpSession& s, const std::string& sid) -> Status {
    NodeScope scope(s);
    const auto target = scanned_node(scope, nodes, mapping, *n);
    PressPoint p = centre_of(*rect);
    // Each press is readied on its own: the first may have changed the page.
    for (uint32_t i = 1; i <= static_cast<uint32_t>(count); ++i) {
      auto at = ready_press(scope, sid, target, p, who, names);
      if (!at.ok()) return std::move(at).error();
      p = *at;
      QV_TRY(mouse_button_event(s, sid, "mousePressed", p.x, p.y, i));
      QV_TRY(mouse_button_event(s, sid, "mouseReleased", p.x, p.y, i));
    }
    if (target) {
      auto chosen = call_on(scope, *target, kOptionChosenFunction);
      if (chosen.ok() && chosen->is_boolean() && !chosen->get<bool>())
        return Error::msg(format("the option {} was not chosen by the click", who));
    }
    auto closed = close_open_list(scope, sid, target, who);
    if (!closed.ok()) return std::move(closed).error();
    list_closed = *closed;
    return ok_status();
  }));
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
  const ScanNames names{mapping, nodes, *n};
  const std::string who = element_who(mapping, *n);
  auto ready = [&](CdpSession& s, const std::string& sid) -> Result<PressPoint> {
    NodeScope scope(s);
    return ready_press(scope, sid, scanned_node(scope, nodes, mapping, *n), centre_of(*rect), who, names);
  };
  double held = 0.0;
  bool stopped = false;
  bool list_closed = false;
  QV_TRY(run_with_cursor_body(ctx, *rect, [&]() -> Status {
    QV_TRY(press_and_hold(ctx, *rect, secs, held, stopped, ready));
    return ctx.locked([&](ScannerState& st) -> Status {
      auto sid = bound_session(st);
      if (!sid.ok()) return std::move(sid).error();
      NodeScope scope(st.session);
      auto closed = close_open_list(scope, *sid, scanned_node(scope, nodes, mapping, *n), who);
      if (!closed.ok()) return std::move(closed).error();
      list_closed = *closed;
      return ok_status();
    });
  }));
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

Result<Json> type_into_element(ActionContext& ctx, const Json& mapping, const Json& id, const Json& value,
                               const Json& enter) {
  auto n = element_for(mapping, id, "input");
  if (!n.ok()) return n.error();
  const std::string text = value.is_null() ? std::string() : json_value_to_text(value);
  const bool press_enter = json_truthy(enter);
  auto rect = element_rect(mapping, *n);
  if (!rect.ok()) return rect.error();
  const std::string who = element_who(mapping, *n);
  const auto nodes = scanned_nodes_of(ctx);
  const ScanNames names{mapping, nodes, *n};
  std::string note;
  SettledCheck after;
  QV_TRY(run_with_cursor(ctx, *rect, [&](CdpSession& s, const std::string& sid) -> Status {
    NodeScope scope(s);
    const auto named = scanned_node(scope, nodes, mapping, *n);
    const PressPoint p = centre_of(*rect);
    auto field = find_input_field(scope, sid, named, p, who, &names);
    if (!field.ok()) return std::move(field).error();
    auto filled = fill_field(scope, sid, *field, p, text, who, names, after);
    if (!filled.ok()) return std::move(filled).error();
    note = std::move(*filled);
    if (press_enter) QV_TRY(key_event(s, sid, "Enter", 13, "\r"));
    return ok_status();
  }));
  std::string message(trim_ws(format("typed into [{}] {}", *n, element_label(mapping, *n))));
  if (press_enter) message += " and pressed Enter";
  message += note;
  Json r = Json::object();
  r["status"] = "success";
  r["tool"] = "input";
  r["id"] = *n;
  r["value"] = text;
  r["enter"] = press_enter;
  r["message"] = message;
  // The page's own handlers may still undo the input (a field emptied, a
  // box cleared a moment later): once the page settled, what was read back
  // is read once more. A field that empties itself on Enter has done its
  // work.
  if (!press_enter && (after.text || after.box >= 0)) {
    wait_for_page_settle(ctx, r);
    ctx.settled = true;
    QV_TRY(check_settled(ctx, after, who));
  }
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

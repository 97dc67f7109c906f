/*
 * Sends DevTools input events to the bound tab's session and paces them with sleeps and a cursor
 * animation. bound_session attaches to the bound target each time a session id is needed. The
 * event helpers build the parameters for Input.dispatchMouseEvent and Input.dispatchKeyEvent, and
 * they stop at the first call that fails. run_with_cursor_body takes the state's lock only for
 * short steps: moving the cursor, the body's own calls and the release animation. Between these
 * steps it sleeps with the interpreter lock released.
 */
#include "controller/browser_ops.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "browser/page_scripts.hpp"
#include "core/interrupt.hpp"

namespace qv {
namespace {
// Each input event call has this time limit, in seconds.
constexpr double kEventSeconds = 5.0;
}  // namespace

void sleep_seconds(double s) {
  if (!(s > 0)) return;
  // A zero, negative or NaN pause returns at once. Longer pauses are cut to kLongestPause (30 s).
  s = std::min(s, kLongestPause);
  using Clock = std::chrono::steady_clock;
  (void)sleep_interruptible(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)));
}

Result<std::string> bound_session(ScannerState& st) {
  // An empty target string counts the same as no bound tab.
  if (!st.bound_target || st.bound_target->empty()) return Error::msg("no tab bound yet");
  return attach_target(st.session, *st.bound_target).to_result();
}

bool bound_page_loading(ScannerState& st) {
  auto sid = bound_session(st);
  // A page that loaded and then moved on by itself (its load event sends it
  // elsewhere) was waited for in time.
  return sid.ok() && st.session.navigating_sessions.count(*sid) > 0 && st.session.load_waits_run_out.count(*sid) > 0;
}

std::string with_loading_note(std::string message, bool loading) {
  if (!loading) return message;
  // A period is added so the note starts a new sentence: "reloaded x" becomes "reloaded x. Note:
  // ...".
  if (!message.empty() && message.back() != '.' && message.back() != '!' && message.back() != '?')
    message.push_back('.');
  return message +
         " Note: the page is still loading and did not finish in time, so the next scan shows only what it has "
         "loaded so far; wait a moment and scan again";
}

Result<Json> session_call_text(CdpSession& s, const std::string& sid, std::string_view method, const Json& params,
                               double timeout_s) {
  return cdp_call(s, method, params, sid, timeout_s).to_result();
}

Status mouse_button_event(CdpSession& s, const std::string& sid, std::string_view type, double x, double y,
                          uint32_t click_count) {
  Json p = Json::object();
  p["type"] = std::string(type);
  p["x"] = json_coord(x);
  p["y"] = json_coord(y);
  p["button"] = "left";
  p["clickCount"] = click_count;
  // buttons is the pressed-button mask: 1 (left) while pressing and 0 on release.
  p["buttons"] = type == "mousePressed" ? 1 : 0;
  QV_TRY(session_call_text(s, sid, "Input.dispatchMouseEvent", p, kEventSeconds));
  return ok_status();
}

Status mouse_move_event(CdpSession& s, const std::string& sid, double x, double y) {
  Json move = Json::object();
  move["type"] = "mouseMoved";
  move["x"] = json_coord(x);
  move["y"] = json_coord(y);
  move["buttons"] = 0;
  QV_TRY(session_call_text(s, sid, "Input.dispatchMouseEvent", move, kEventSeconds));
  return ok_status();
}

Status click_at(CdpSession& s, const std::string& sid, double x, double y, uint32_t count) {
  QV_TRY(mouse_move_event(s, sid, x, y));
  // clickCount rises with each press. For a count of 2, the page gets a press and release with
  // clickCount 1, then again with clickCount 2, which it sees as a double click. The pointer is
  // moved only once, before the first press.
  for (uint32_t i = 1; i <= count; ++i) {
    QV_TRY(mouse_button_event(s, sid, "mousePressed", x, y, i));
    QV_TRY(mouse_button_event(s, sid, "mouseReleased", x, y, i));
  }
  return ok_status();
}

Status key_event(CdpSession& s, const std::string& sid, std::string_view key, uint64_t code_number,
                 std::string_view text) {
  // The key name is used for both key and code, and one number for both virtual key codes.
  for (const char* type : {"keyDown", "keyUp"}) {
    Json p = Json::object();
    p["type"] = type;
    p["key"] = std::string(key);
    p["code"] = std::string(key);
    p["windowsVirtualKeyCode"] = code_number;
    p["nativeVirtualKeyCode"] = code_number;
    // The text is sent only on keyDown, so the character is inserted once.
    if (std::string_view(type) == "keyDown" && !text.empty()) p["text"] = std::string(text);
    QV_TRY(session_call_text(s, sid, "Input.dispatchKeyEvent", p, kEventSeconds));
  }
  return ok_status();
}

Status run_with_cursor(ActionContext& ctx, const Rect& rect, const EventPhase& events) {
  return run_with_cursor_body(ctx, rect, [&]() -> Status {
    return ctx.locked([&](ScannerState& st) -> Status {
      auto sid = bound_session(st);
      if (!sid.ok()) return std::move(sid).error();
      return events(st.session, *sid);
    });
  });
}

Status run_with_cursor_body(ActionContext& ctx, const Rect& rect, const std::function<Status()>& body) {
  // A failed cursor move counts as not moved: the animation is skipped, but the body still runs.
  auto moved_r = ctx.locked([&](ScannerState& st) -> Result<bool> { return move_cursor(st, rect); });
  const bool moved = moved_r.ok() && *moved_r;
  if (moved) {
    ctx.released([&] {
      // The pause gives the cursor 0.65 s to glide, then the press animation runs, then 0.35 s
      // more before the events.
      sleep_seconds(0.65);
      (void)with_state(ctx.scanner, [](ScannerState& st) -> Status {
        if (st.cursor_enabled) evaluate_detached(st, kCursorDownExpr);
        return ok_status();
      });
      sleep_seconds(0.35);
    });
  }
  // The body always runs. The release animation follows even when the body fails, and the body's
  // status is returned.
  Status out = body();
  if (moved) {
    (void)ctx.locked([](ScannerState& st) -> Status {
      if (st.cursor_enabled) evaluate_detached(st, kCursorUpExpr);
      return ok_status();
    });
  }
  return out;
}

}  // namespace qv

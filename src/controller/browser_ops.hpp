// Small pieces the browser-facing handlers share: the bound tab's DevTools
// session, mouse events and the cursor-wrapped event phase.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controller/action_args.hpp"
#include "controller/action_context.hpp"

namespace qv {

// The bound tab's flattened session ("no tab bound yet" without one).
Result<std::string> bound_session(ScannerState& st);
// Whether the last navigation wait ended on its time bound and left the
// bound tab's document loading (a page that loaded and then moved on by
// itself was waited for in time).
bool bound_page_loading(ScannerState& st);
// `message` told with the note that the page is still loading, when it is.
std::string with_loading_note(std::string message, bool loading);
// A DevTools call on a session with its failure as the plain text.
Result<Json> session_call_text(CdpSession& s, const std::string& sid, std::string_view method, const Json& params,
                               double timeout_s);

using EventPhase = std::function<Status(CdpSession&, const std::string& sid)>;
// Cursor glide and press animation, the events on the bound tab, then the
// release animation (also after a failed event phase).
Status run_with_cursor(ActionContext& ctx, const Rect& rect, const EventPhase& events);
// The same animation around a body that takes the state's lock itself, as
// often as it needs.
Status run_with_cursor_body(ActionContext& ctx, const Rect& rect, const std::function<Status()>& body);
Status mouse_button_event(CdpSession& s, const std::string& sid, std::string_view type, double x, double y,
                          uint32_t click_count);
// The pointer moved to (x, y) with no button down.
Status mouse_move_event(CdpSession& s, const std::string& sid, double x, double y);
// A gesture of `count` clicks at (x, y).
Status click_at(CdpSession& s, const std::string& sid, double x, double y, uint32_t count);
// Key-down then key-up of a named key; the text rides on the key-down.
Status key_event(CdpSession& s, const std::string& sid, std::string_view key, uint64_t code_number,
                 std::string_view text);

// Sleeps without touching any lock (the caller decides what it holds); at
// most kLongestPause.
inline constexpr double kLongestPause = 30.0;
void sleep_seconds(double s);

}  // namespace qv

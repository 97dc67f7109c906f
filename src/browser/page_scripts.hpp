// What the module does inside pages: the overlay script and its
// installation, the cursor / bubble / scroll-probe expressions, page facts,
// the logo page and the screenshot. Every operation runs with the
// ScannerState lock held; none touches Python.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "browser/scanner_state.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

using Rect = std::array<double, 4>;  // x, y, w, h in CSS pixels

// ---- overlay ----
// "var KESTOVA_CSS = <css as JSON string>;\n<js>", or "" when a file is unreadable.
std::string build_overlay_script(const std::string& css_path, const std::string& js_path);
// Installs the overlay once per session and connection on the listed tabs,
// with the holder of the page's own checks.
void bind_tab_session(ScannerState& st);
// The window member, its name drawn once per process, under which each new
// document keeps the language's and the browser's own checks and readers,
// taken before any of its own scripts runs (own_builtins.js), for the script
// action's result reader.
const std::string& own_builtins_name();
// The key the holder asks before it gives a proxy's target: a page's own
// scripts, which can find the holder, never learn it, so the holder unwraps
// none of their proxies for them.
const std::string& own_builtins_key();
// Whether the tab's document on session `sid` began after its holder was
// offered, so that the holder under that name is the one kept for it.
bool own_builtins_kept(CdpSession& s, const std::string& sid);

// ---- page-script API ----
// One digit after the point, ties to even: 12 -> "12.0", 7.25 -> "7.2".
std::string coord_text(double v);
std::string cursor_expression(double x, double y);
std::string scroll_probe_expression(double x, double y);
std::string say_expression(std::string_view text);
inline constexpr const char* kCursorHideExpr = "window.__kestovaCursorHide && window.__kestovaCursorHide()";
inline constexpr const char* kCursorDownExpr = "window.__kestovaCursorDown && window.__kestovaCursorDown()";
inline constexpr const char* kCursorUpExpr = "window.__kestovaCursorUp && window.__kestovaCursorUp()";

// Runtime.evaluate on every attached session, without waiting.
void evaluate_detached(ScannerState& st, std::string_view expression);
void place_cursor(ScannerState& st);
bool move_cursor(ScannerState& st, const Rect& r);
std::optional<Json> run_scroll_probe(ScannerState& st, const Rect& r);

// ---- page facts and the logo page ----
std::string read_current_url(ScannerState& st);
std::optional<Rect> read_viewport_rect(const ScannerState& st);
std::string application_name_of(std::string_view url);
Result<std::string> render_html_into_tab(ScannerState& st);

// ---- screenshot ----
// A capture: the JPEG bytes and the browser's base64 text of them. The text
// was decoded strictly (core/base64.hpp), so it is also the bytes' standard
// encoding and can be passed on as it came.
struct CapturedJpeg {
  std::string jpeg;
  std::string base64;
};
// The bound page's viewport (empty when the reply has no data). A screencast
// runs around the capture, so a tab behind another one is drawn too; the
// capture ends every screencast of the session.
Result<CapturedJpeg> capture_screenshot_jpeg(CdpSession& session, const std::string& page_session);
// Runs that screencast from its construction until it is destroyed or a
// capture has ended it. A capture inside a screencast that has only just
// started waits for one frame more (about 15 ms), so a scan starts it well
// ahead of its capture.
class KeepTabDrawn {
 public:
  KeepTabDrawn(CdpSession& session, const std::string& page_session);
  ~KeepTabDrawn();
  KeepTabDrawn(const KeepTabDrawn&) = delete;
  KeepTabDrawn& operator=(const KeepTabDrawn&) = delete;
  // A capture on the session has stopped the screencast: nothing to send.
  void ended_by_capture() { running_ = false; }

 private:
  CdpSession& session_;
  const std::string page_session_;
  bool running_ = true;
};

// ---- locked operations shared with the agent driver ----
void say_in_bubble(ScannerState& st, std::string_view text);
void quit_session(ScannerState& st);

}  // namespace qv

/*
 * Builds the scripts this program puts into pages and runs its page-side operations over the CDP
 * session held in ScannerState. bind_tab_session builds the overlay once per process. Then, once
 * per page session and connection, it registers the overlay and the builtins holder as
 * new-document scripts, records the tab's current loader id and evaluates the overlay in the
 * document already shown. The cursor, bubble and scroll-probe helpers evaluate expressions that
 * call window functions through a `&&` guard, so a page without them yields a falsy value. A
 * capture runs inside a KeepTabDrawn screencast.
 */
#include "browser/page_scripts.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <random>

#include "browser/blank.hpp"
#include "browser/devtools_http.hpp"
#include "browser/own_builtins_js.hpp"
#include "core/base64.hpp"
#include "core/fmt.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace qv {

namespace {
// Points into obj, so it is valid only while obj lives; null when the key is absent or its value
// is not a string.
const std::string* str_member(const Json& obj, std::string_view key) {
  const Json* v = json_get(obj, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// returnByValue makes the browser send the result's JSON value, which move_cursor and
// run_scroll_probe read from result.value, rather than an object handle.
Json eval_params(std::string_view expression) {
  Json p = Json::object();
  p["expression"] = std::string(expression);
  p["returnByValue"] = true;
  return p;
}

// An absent id, a non-integer, or an unsigned value above INT64_MAX gives 0, which callers take as
// "no node".
int64_t node_id_of(const Json& obj) {
  const Json* v = json_get(obj, "nodeId");
  if (!v) return 0;
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  return 0;
}

// A bound target holding an empty id counts as no tab.
bool has_bound_tab(const ScannerState& st) { return st.bound_target && !st.bound_target->empty(); }

// The process-wide overlay script, built by the first caller.
std::once_flag g_overlay_once;
// Stays empty for the whole process when the first build fails, because call_once does not retry.
std::string g_overlay;

// Re-sets the bound blank tab's icon link so the browser shows it again.
void refresh_icon_link(CdpSession& s, const std::string& sid) {
  // Steps through DOM.getDocument, a query for the first icon link, and a read of its href. It
  // then removes href and sets it back to the same value. Any failed call, a missing link (node 0)
  // or an empty href ends the function quietly.
  std::optional<std::string> on = sid;
  Json p = Json::object();
  p["depth"] = 0;
  auto doc = cdp_call(s, "DOM.getDocument", p, on, 5.0);
  if (!doc.ok()) return;
  const Json* root = json_get(*doc, "root");
  int64_t root_id = root ? node_id_of(*root) : 0;
  p = Json::object();
  p["nodeId"] = root_id;
  p["selector"] = "link[rel~=icon]";
  auto q = cdp_call(s, "DOM.querySelector", p, on, 5.0);
  if (!q.ok()) return;
  int64_t link = node_id_of(*q);
  if (link == 0) return;
  p = Json::object();
  p["nodeId"] = link;
  auto attrs = cdp_call(s, "DOM.getAttributes", p, on, 5.0);
  if (!attrs.ok()) return;
  const Json* list = json_get(*attrs, "attributes");
  std::string href;
  if (list && list->is_array()) {
    // Attributes come as a flat [name, value, name, value, ...] list; `i + 1 < size` skips an odd
    // trailing name.
    for (size_t i = 0; i + 1 < list->size(); i += 2) {
      if ((*list)[i].is_string() && (*list)[i].get_ref<const std::string&>() == "href") {
        if ((*list)[i + 1].is_string()) href = (*list)[i + 1].get<std::string>();
        break;
      }
    }
  }
  if (href.empty()) return;
  p = Json::object();
  p["nodeId"] = link;
  p["name"] = "href";
  if (!cdp_call(s, "DOM.removeAttribute", p, on, 5.0).ok()) return;
  // p still holds nodeId and name from the removal, so only value is added.
  p["value"] = href;
  (void)cdp_call(s, "DOM.setAttributeValue", p, on, 5.0);
}
}  // namespace

// ---- overlay ----------------------------------------------------------------

std::string build_overlay_script(const std::string& css_path, const std::string& js_path) {
  std::string css, js;
  // Either file unreadable or not valid UTF-8 gives "", which bind_tab_session takes as nothing to
  // install.
  if (!read_file(css_path, css) || !is_valid_utf8(css)) return "";
  if (!read_file(js_path, js) || !is_valid_utf8(js)) return "";
  // The CSS is written as a JSON string literal, which is also a valid JavaScript string, and is
  // bound to a global placed ahead of the JS text.
  std::string out = "var KESTOVA_CSS = ";
  append_json_string(out, css);
  out += ";\n";
  out += js;
  return out;
}

namespace {
// Fixes the holder on the window; no page script has run yet.
std::string own_builtins_script() {
  // Calls kOwnBuiltinsJs as a function with (true, key, name) and puts its result on window under
  // the drawn name. A defineProperty with only a value makes the property non-writable,
  // non-enumerable and non-configurable.
  return "Object.defineProperty(window, " + json_quote(own_builtins_name()) +
         ", {value: (" + std::string(kOwnBuiltinsJs) + ")(true, " + json_quote(own_builtins_key()) + ", " + json_quote(own_builtins_name()) + ")});";
}

// Per page session, the document its tab showed when the holder was offered:
// that one started before, so a holder on its window may be its own, under
// a name it learnt from a window of the same site.
std::mutex g_started_before_mu;
// Page session id to the main frame's loader id, recorded in bind_tab_session.
std::map<std::string, std::string> g_started_before;

// The main frame's loader id, or "" when the call fails or any field on the way is missing.
std::string main_document(CdpSession& s, const std::string& sid) {
  auto tree = cdp_call(s, "Page.getFrameTree", Json::object(), sid, 5.0);
  const Json* t = tree.ok() ? json_get(*tree, "frameTree") : nullptr;
  const Json* frame = t ? json_get(*t, "frame") : nullptr;
  const std::string* loader = frame ? str_member(*frame, "loaderId") : nullptr;
  return loader ? *loader : std::string();
}
}  // namespace

// False when nothing or "" was recorded for sid. Otherwise true only when the current loader is
// known and differs from the recorded one, meaning a new document began after the holder was
// registered. The lock is dropped before the CDP call.
bool own_builtins_kept(CdpSession& s, const std::string& sid) {
  std::string before;
  {
    std::lock_guard<std::mutex> lock(g_started_before_mu);
    auto it = g_started_before.find(sid);
    if (it == g_started_before.end() || it->second.empty()) return false;
    before = it->second;
  }
  const std::string now = main_document(s, sid);
  return !now.empty() && now != before;
}

void bind_tab_session(ScannerState& st) {
  // Built from the first caller's paths only; paths in later states are ignored.
  std::call_once(g_overlay_once, [&] { g_overlay = build_overlay_script(st.overlay_css_path, st.overlay_js_path); });
  const std::string& script = g_overlay;
  if (script.empty()) return;
  CdpSession& s = st.session;
  // A new connection means earlier installs belonged to sessions that are gone, so every tab is
  // installed again.
  if (s.connection_count != st.connection_seen) {
    st.installed_targets.clear();
    st.connection_seen = s.connection_count;
  }
  std::vector<Json> tabs = list_targets(st.port);
  // With no bound target, want is "" and only entries without an id survive, which the loop below
  // skips.
  if (st.single_tab) {
    std::string want = st.bound_target.value_or("");
    std::erase_if(tabs, [&](const Json& e) { return tab_id(e) != want; });
  }
  drain_events(s, 500);
  for (const auto& e : tabs) {
    std::string id = tab_id(e);
    if (id.empty()) continue;
    auto sid = attach_target(s, id);
    if (!sid.ok()) {
      // Removes any session entry kept under this target id, so no stale session stays recorded
      // for it.
      s.attached_sessions.erase(id);
      continue;
    }
    std::optional<std::string> on = *sid;
    // Registered scripts run only in documents created later, so the overlay is also evaluated
    // once in the document shown now. The order is: enable, overlay registration, holder
    // registration, loader record, evaluation.
    if (!st.installed_targets.count(*sid)) {
      (void)cdp_send(s, "Page.enable", Json::object(), on);
      Json p = Json::object();
      p["source"] = script;
      (void)cdp_send(s, "Page.addScriptToEvaluateOnNewDocument", p, on);
      Json own = Json::object();
      own["source"] = own_builtins_script();
      (void)cdp_send(s, "Page.addScriptToEvaluateOnNewDocument", own, on);
      // Recorded after both registrations: a document with this loader began before them, so
      // own_builtins_kept reports false for it.
      std::string before = main_document(s, *sid);
      {
        std::lock_guard<std::mutex> lock(g_started_before_mu);
        g_started_before[*sid] = std::move(before);
      }
      (void)cdp_send(s, "Runtime.evaluate", eval_params(script), on);
      st.installed_targets[*sid] = id;
    }
    // Only the bound tab, and only when it shows a blank URL and has no truthy faviconUrl, gets
    // its icon link re-set.
    if (st.bound_target && id == *st.bound_target) {
      const std::string* url = str_member(e, "url");
      const Json* fav = json_get(e, "faviconUrl");
      if (is_blank_url(url ? *url : std::string()) && !(fav && json_truthy(*fav))) refresh_icon_link(s, *sid);
    }
  }
}

namespace {
// Four draws of the system's random source, as digits.
std::string drawn_digits() {
  // Each rd() gives an unsigned int printed in decimal and appended, so the length depends on the
  // values drawn.
  std::random_device rd;
  std::string n;
  for (int i = 0; i < 4; ++i) n += std::to_string(rd());
  return n;
}
}  // namespace

const std::string& own_builtins_name() {
  // Function-local static: drawn on the first call and the same for the rest of the process; the
  // key below is drawn separately.
  static const std::string name = "__qv" + drawn_digits();
  return name;
}

const std::string& own_builtins_key() {
  static const std::string key = drawn_digits();
  return key;
}

// ---- page-script API ----------------------------------------------------------

std::string coord_text(double v) { return fixed(v, 1); }

// Example: (12, 7.25) gives "window.__kestovaCursor && window.__kestovaCursor(12.0,7.2)".
std::string cursor_expression(double x, double y) {
  return format("window.__kestovaCursor && window.__kestovaCursor({},{})", coord_text(x), coord_text(y));
}

std::string scroll_probe_expression(double x, double y) {
  return format("window.__kestovaScrollProbe && window.__kestovaScrollProbe({},{})", coord_text(x), coord_text(y));
}

std::string say_expression(std::string_view text) {
  return format("window.__kestovaSay && window.__kestovaSay({})", json_quote(text));
}

// Collects the session ids before sending, then iterates over that list rather than the map.
// Replies are not awaited and send failures are ignored.
void evaluate_detached(ScannerState& st, std::string_view expression) {
  CdpSession& s = st.session;
  if (s.attached_sessions.empty()) return;
  std::vector<std::string> sessions;
  for (const auto& kv : s.attached_sessions) sessions.push_back(kv.second);
  Json p = eval_params(expression);
  for (const auto& sid : sessions) (void)cdp_send(s, "Runtime.evaluate", p, sid);
}

void place_cursor(ScannerState& st) {
  if (!st.cursor_enabled) return;
  // Places the cursor at the last remembered point, or passes null,null when none has been
  // remembered.
  if (st.cursor_point)
    evaluate_detached(st, format("window.__kestovaCursorPlace && window.__kestovaCursorPlace({},{})",
                                 coord_text(st.cursor_point->first), coord_text(st.cursor_point->second)));
  else
    evaluate_detached(st, "window.__kestovaCursorPlace && window.__kestovaCursorPlace(null,null)");
}

bool move_cursor(ScannerState& st, const Rect& r) {
  if (!st.cursor_enabled) return false;
  // The centre of the rect: [10, 20, 100, 50] gives (60, 45).
  double x = r[0] + r[2] * 0.5, y = r[1] + r[3] * 0.5;
  // Remembered before any check, so place_cursor has the point even when no tab is bound or the
  // call below fails.
  st.cursor_point = std::make_pair(x, y);
  if (!has_bound_tab(st)) return false;
  auto sid = attach_target(st.session, *st.bound_target);
  if (!sid.ok()) return false;
  auto res = cdp_call(st.session, "Runtime.evaluate", eval_params(cursor_expression(x, y)), *sid, 5.0);
  if (!res.ok()) return false;
  const Json* result = json_get(*res, "result");
  const Json* value = result ? json_get(*result, "value") : nullptr;
  // True only when the page-side function returned a truthy value.
  return value && json_truthy(*value);
}

std::optional<Json> run_scroll_probe(ScannerState& st, const Rect& r) {
  if (!has_bound_tab(st)) return std::nullopt;
  auto sid = attach_target(st.session, *st.bound_target);
  if (!sid.ok()) return std::nullopt;
  double x = r[0] + r[2] * 0.5, y = r[1] + r[3] * 0.5;
  auto res = cdp_call(st.session, "Runtime.evaluate", eval_params(scroll_probe_expression(x, y)), *sid, 5.0);
  if (!res.ok()) return std::nullopt;
  const Json* result = json_get(*res, "result");
  const Json* value = result ? json_get(*result, "value") : nullptr;
  // A four-element array from the page is returned unchanged.
  if (value && value->is_array() && value->size() == 4) return *value;
  // Fallback: -1, -1 for the inner position, then the visual viewport's page offset, preferring
  // cssVisualViewport over visualViewport.
  auto m = cdp_call(st.session, "Page.getLayoutMetrics", Json::object(), *sid, 5.0);
  if (!m.ok()) return std::nullopt;
  const Json* vp = json_get(*m, "cssVisualViewport");
  if (!vp) vp = json_get(*m, "visualViewport");
  auto coord = [&](const char* key) -> int64_t {
    const Json* v = vp ? json_get(*vp, key) : nullptr;
    if (!v || !v->is_number()) return 0;
    // A missing viewport or a missing or non-numeric field gives 0; other values are rounded with
    // nearbyint, ties to even by default.
    return sat_i64(std::nearbyint(v->get<double>()));
  };
  Json out = Json::array();
  out.push_back(-1);
  out.push_back(-1);
  out.push_back(coord("pageX"));
  out.push_back(coord("pageY"));
  return out;
}

// ---- page facts and the logo page -----------------------------------------------

std::string read_current_url(ScannerState& st) {
  // Reads a fresh target list and matches the bound id. Returns "" when no tab is bound, the
  // target is absent, or it has no url.
  if (!has_bound_tab(st)) return "";
  for (const auto& e : list_targets(st.port)) {
    const std::string* id = str_member(e, "id");
    if (id && *id == *st.bound_target) {
      const std::string* url = str_member(e, "url");
      return url ? *url : std::string();
    }
  }
  return "";
}

std::optional<Rect> read_viewport_rect(const ScannerState& st) {
  // Element "1" of the last scan's mapping carries the page rect. Any missing, short or
  // non-numeric part gives nullopt.
  const Json* entry = json_get(st.element_mapping, "1");
  const Json* rect = entry ? json_get(*entry, "rect") : nullptr;
  if (!rect || !rect->is_array() || rect->size() != 4) return std::nullopt;
  Rect r{};
  for (size_t i = 0; i < 4; ++i) {
    if (!(*rect)[i].is_number()) return std::nullopt;
    r[i] = (*rect)[i].get<double>();
  }
  return r;
}

std::string application_name_of(std::string_view url) {
  size_t at = url.find("://");
  if (at == std::string_view::npos) return "browser";
  std::string_view rest = url.substr(at + 3);
  std::string_view host = rest.substr(0, rest.find_first_of("#/?"));
  return host.empty() ? std::string("browser") : std::string(host);
}

Result<std::string> render_html_into_tab(ScannerState& st) {
  std::string html = read_one_line(st.logo_path);
  // An empty logo file counts as success with nothing done, and is checked before whether a tab is
  // bound.
  if (html.empty()) return std::string();
  if (!has_bound_tab(st)) return Error::msg("no tab bound yet");
  auto sid = attach_target(st.session, *st.bound_target);
  if (!sid.ok()) return sid.error().to_error();
  auto tree = cdp_call(st.session, "Page.getFrameTree", Json::object(), *sid, 5.0);
  if (!tree.ok()) return tree.error().to_error();
  const Json* ft = json_get(*tree, "frameTree");
  const Json* frame = ft ? json_get(*ft, "frame") : nullptr;
  const std::string* fid = frame ? str_member(*frame, "id") : nullptr;
  if (!fid || fid->empty()) return Error::msg("no frame to render into");
  Json p = Json::object();
  p["frameId"] = *fid;
  p["html"] = html;
  // Replaces the main frame's document content directly rather than navigating the tab.
  auto set = cdp_call(st.session, "Page.setDocumentContent", p, *sid, 5.0);
  if (!set.ok()) return set.error().to_error();
  return std::string();
}

// ---- screenshot ------------------------------------------------------------------

namespace {

// A tab behind another tab of its window is hidden: Chromium draws no frames
// for it, and a screenshot then waits for one that never comes. A screencast
// counts as a visible capture, so while one runs the compositor draws the tab
// without it being brought to the front (the user's window and tab strip stay
// as they are). Its frames, a few tiny unanswered ones, are dropped on arrival.
Json keep_drawing_params() {
  Json p = Json::object();
  p["format"] = "jpeg";
  p["quality"] = 10;
  p["maxWidth"] = 8;
  p["maxHeight"] = 8;
  return p;
}

}  // namespace

// Sends the start without waiting for its reply; running_ starts true.
KeepTabDrawn::KeepTabDrawn(CdpSession& session, const std::string& page_session)
    : session_(session), page_session_(page_session) {
  (void)cdp_send(session_, "Page.startScreencast", keep_drawing_params(), page_session_);
}

KeepTabDrawn::~KeepTabDrawn() {
  // Skipped when a capture has already ended the screencast, or when the session is no longer
  // connected.
  if (running_ && session_.connected()) (void)cdp_send(session_, "Page.stopScreencast", Json::object(), page_session_);
}

Result<CapturedJpeg> capture_screenshot_jpeg(CdpSession& session, const std::string& page_session) {
  Json p = Json::object();
  p["format"] = "jpeg";
  p["quality"] = 75;
  p["captureBeyondViewport"] = false;
  // The lambda scopes KeepTabDrawn, so its destructor runs as soon as the capture call returns,
  // before the reply is parsed.
  CdpResult<RawReply> r = [&] {
    // Commands of one session run in order: the screencast is up before the capture.
    KeepTabDrawn drawn(session, page_session);
    return cdp_call_raw(session, "Page.captureScreenshot", p, page_session, 30.0);
  }();
  if (!r.ok()) return r.error().to_error();
  // A reply that fails to parse or has no string data field leaves base64 empty, and that empty
  // text is what gets decoded.
  auto parsed = parse_json(r->result());
  CapturedJpeg shot;
  if (parsed.ok() && parsed->is_object()) {
    auto d = parsed->find("data");
    // Moved out of the parsed reply rather than copied.
    if (d != parsed->end() && d->is_string()) shot.base64 = std::move(d->get_ref<std::string&>());
  }
  auto jpeg = base64_decode(shot.base64);
  if (!jpeg.ok()) return std::move(jpeg).error();
  shot.jpeg = std::move(jpeg).value();
  return shot;
}

// ---- locked operations ---------------------------------------------------------------

void say_in_bubble(ScannerState& st, std::string_view text) {
  if (st.cursor_enabled) evaluate_detached(st, say_expression(text));
}

void quit_session(ScannerState& st) {
  // Clears the enabled-session record, then disconnects the shared session.
  st.enabled_sessions.clear();
  disconnect(st.session);
}

}  // namespace qv

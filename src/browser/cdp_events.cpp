// Events read on the DevTools connection: dispatch, dialogs, crashes and
// detaches, page notices, the event queue and its readers; target
// attachment; network tracking; navigation and the load wait.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "browser/cdp_session.hpp"
#include "browser/devtools_http.hpp"
#include "browser/devtools_message.hpp"
#include "browser/net.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

namespace {
using Clock = std::chrono::steady_clock;

const std::string* str_member(const Json& obj, std::string_view key) {
  const Json* v = json_get(obj, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

bool is_queued_method(std::string_view m) {
  return m == "Page.frameNavigated" || m == "Page.loadEventFired" || m == "Page.navigatedWithinDocument" ||
         m == "Network.requestWillBeSent" || m == "Network.responseReceived" ||
         m == "Network.loadingFinished" || m == "Network.loadingFailed" || m == "Target.attachedToTarget";
}

constexpr size_t kMostBodiesCounted = 4096;

// Counts a request's body bytes as they reach the browser; a request that
// finished is counted no more. Past kMostBodiesCounted requests the counts
// start afresh: those requests then count as answered when they finish.
void note_body_bytes(CdpSession& s, const std::string& method, const Json& event) {
  const std::string* sp = str_member(event, "sessionId");
  const Json* params = json_get(event, "params");
  const std::string* rid = params ? str_member(*params, "requestId") : nullptr;
  if (!sp || !rid) return;
  const std::string key = *sp + "\n" + *rid;
  if (method != "Network.dataReceived") {
    s.body_bytes.erase(key);
    return;
  }
  const Json* n = json_get(*params, "encodedDataLength");
  if (!n || !n->is_number()) return;
  const double d = n->get<double>();
  if (!(d > 0)) return;
  if (s.body_bytes.size() >= kMostBodiesCounted && !s.body_bytes.count(key)) s.body_bytes.clear();
  uint64_t& total = s.body_bytes[key];
  const uint64_t add = d >= 1e18 ? uint64_t{1000000000000000000} : static_cast<uint64_t>(d);
  total = total > UINT64_MAX - add ? UINT64_MAX : total + add;
}

void enqueue(CdpSession& s, Json event) {
  while (s.event_queue.size() >= kMaxQueuedEvents) s.event_queue.pop_front();
  s.event_queue.push_back(std::move(event));
}

bool is_event(const Json& obj) { return obj.is_object() && obj.contains("method"); }

// True when `frame_id` names the main frame of the page attached as
// `session_id` (a page's main frame carries its target's id).
bool is_main_frame_of(const CdpSession& s, const std::string* frame_id, const std::string& session_id) {
  if (!frame_id) return false;
  auto it = s.attached_sessions.find(*frame_id);
  return it != s.attached_sessions.end() && it->second == session_id;
}

// Whether the browser loads an address as a document in the frame; it hands
// the others (mailto:, tel:, an app's own scheme) to another program and the
// frame keeps its document.
bool loads_a_document(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view s : {"http", "https", "file", "data", "blob", "about", "javascript", "filesystem"})
    if (scheme == s) return true;
  return false;
}

// The requests still waiting for frame `key` (its id) ended as
// `state` says.
// Only those for address `url` where one is given.
void mark_navigations(CdpSession& s, const std::string& key, CdpSession::NavigationRequest::State state,
                      const std::string* url = nullptr) {
  for (auto& r : s.navigation_requests)
    if (r.frame == key && r.state == CdpSession::NavigationRequest::Pending && (url == nullptr || r.url == *url))
      r.state = state;
}
}  // namespace

void notice_push(CdpSession& s, std::string text) {
  for (const auto& n : s.page_notices)
    if (n == text) return;
  while (s.page_notices.size() >= kMaxPageNotices) {
    s.notice_pages.erase(s.page_notices.front());
    s.page_notices.pop_front();
  }
  s.page_notices.push_back(std::move(text));
}

void notice_push_about(CdpSession& s, std::string text, const std::string& target) {
  const bool held = std::find(s.page_notices.begin(), s.page_notices.end(), text) != s.page_notices.end();
  // Held already about no one page, it stays so.
  if (held && !s.notice_pages.count(text)) return;
  if (!target.empty()) s.notice_pages[text] = target;
  notice_push(s, std::move(text));
}

std::vector<std::string> take_notices(CdpSession& s) {
  std::vector<std::string> out(std::make_move_iterator(s.page_notices.begin()),
                               std::make_move_iterator(s.page_notices.end()));
  s.page_notices.clear();
  s.notice_pages.clear();
  return out;
}

std::vector<std::string> take_notices_for(CdpSession& s, const std::vector<std::string>& targets) {
  std::vector<std::string> out;
  std::deque<std::string> kept;
  for (auto& n : s.page_notices) {
    auto page = s.notice_pages.find(n);
    if (page != s.notice_pages.end() &&
        std::find(targets.begin(), targets.end(), page->second) == targets.end()) {
      kept.push_back(std::move(n));
      continue;
    }
    if (page != s.notice_pages.end()) s.notice_pages.erase(page);
    out.push_back(std::move(n));
  }
  s.page_notices = std::move(kept);
  return out;
}

void notice_drop(CdpSession& s, std::string_view text) {
  for (auto it = s.page_notices.begin(); it != s.page_notices.end(); ++it) {
    if (*it != text) continue;
    s.notice_pages.erase(*it);
    s.page_notices.erase(it);
    return;
  }
}

namespace {
bool is_method_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_devtools_domain(std::string_view d) {
  static constexpr std::string_view kDomains[] = {
      "Accessibility", "Animation", "Browser", "CSS",      "DOM",         "DOMDebugger", "DOMSnapshot",
      "DOMStorage",    "Debugger",  "Emulation", "Fetch",  "IO",          "Input",       "Inspector",
      "LayerTree",     "Log",       "Memory",  "Network",  "Overlay",     "Page",        "Performance",
      "Runtime",       "Security",  "ServiceWorker", "Storage", "SystemInfo", "Target",   "Tracing"};
  for (std::string_view k : kDomains)
    if (d == k) return true;
  return false;
}

// The length of a DevTools command name ("Domain.method") at `at`, or 0: a
// known domain, at the start of the text or after a blank.
size_t method_length(std::string_view t, size_t at) {
  if (at > 0 && t[at - 1] != ' ') return 0;
  size_t i = at;
  if (i >= t.size() || t[i] < 'A' || t[i] > 'Z') return 0;
  while (i < t.size() && is_method_char(t[i])) ++i;
  if (i >= t.size() || t[i] != '.' || !is_devtools_domain(t.substr(at, i - at))) return 0;
  const size_t dot = ++i;
  if (i >= t.size() || t[i] < 'a' || t[i] > 'z') return 0;
  while (i < t.size() && is_method_char(t[i])) ++i;
  return i > dot ? i - at : 0;
}
}  // namespace

std::string plain_failure_text(std::string_view t) {
  std::string out;
  size_t i = 0;
  while (i < t.size()) {
    const size_t n = method_length(t, i);
    if (!n) {
      out += t[i++];
      continue;
    }
    std::string_view rest = t.substr(i + n);
    if (rest.starts_with(" timed out")) {
      out += "the page did not answer in time";
      i += n + 10;
    } else if (rest.starts_with(": connection lost")) {
      out += "the connection to the browser was lost";
      i += n + 17;
    } else if (rest.starts_with(": ")) {
      i += n + 2;  // the text after the command's name says it all
    } else if (rest.starts_with(" -> ")) {
      std::string said;
      if (auto err = parse_json(rest.substr(4)); err.ok())
        if (const Json* m = json_get(*err, "message"); m && m->is_string()) said = std::string(trim_ws(m->get<std::string>()));
      out += said.empty() ? std::string("the browser refused the action") : format("the browser refused the action: {}", said);
      break;  // the error object runs to the end of the text
    } else {
      out.append(t.substr(i, n));
      i += n;
    }
  }
  return out;
}

void handle_dialog(CdpSession& s, const Json& event) {
  const Json* params = json_get(event, "params");
  const std::string* type = params ? str_member(*params, "type") : nullptr;
  std::string kind = type ? *type : std::string("dialog");
  const std::string* message = params ? str_member(*params, "message") : nullptr;
  std::string text = message ? std::string(trim_ws(*message)) : std::string();
  bool accept = kind != "prompt";
  std::optional<std::string> sid;
  if (const std::string* sp = str_member(event, "sessionId")) sid = *sp;
  if (sid) {
    uint64_t& opened = s.dialogs_opened[*sid];
    opened = sat_add_u(opened, 1);
  }
  Json p = Json::object();
  p["accept"] = accept;
  (void)cdp_send(s, "Page.handleJavaScriptDialog", p, sid);
  const char* outcome = accept ? "accepted" : "dismissed";
  if (!text.empty())
    notice_push(s, format("the page opened a JavaScript {} saying \"{}\" and it was {}", kind, text, outcome));
  else
    notice_push(s, format("the page opened a JavaScript {} and it was {}", kind, outcome));
}

void forget_session(CdpSession& s, const std::string& session_id) {
  for (auto it = s.attached_sessions.begin(); it != s.attached_sessions.end();) {
    if (it->second == session_id) it = s.attached_sessions.erase(it);
    else ++it;
  }
  s.navigating_sessions.erase(session_id);
  s.loading_sessions.erase(session_id);
  s.load_waits_run_out.erase(session_id);
  s.dialogs_opened.erase(session_id);
  s.socket_frames.erase(session_id);
}

void dispatch_event(CdpSession& s, Json event) {
  const std::string* mp = event.is_object() ? str_member(event, "method") : nullptr;
  if (!mp) return;
  const std::string method = *mp;
  if (method == "Page.javascriptDialogOpening") {
    handle_dialog(s, event);
    return;
  }
  if (method == "Inspector.targetCrashed") {
    const std::string* sp = str_member(event, "sessionId");
    if (!sp) return;
    std::string sid = *sp;
    for (const auto& [target, session] : s.attached_sessions) {
      if (session == sid) {
        s.crashed_targets.insert(target);
        break;
      }
    }
    s.dead_sessions.insert(sid);
    forget_session(s, sid);
    notice_push(s, "the page crashed - its renderer died, so the tab was re-created and whatever was on it is gone");
    return;
  }
  if (method == "Target.detachedFromTarget") {
    const Json* params = json_get(event, "params");
    const std::string* sp = params ? str_member(*params, "sessionId") : nullptr;
    if (sp) {
      std::string sid = *sp;
      // A crashed page stays a crash; otherwise its tab went away.
      if (s.dead_sessions.insert(sid).second) s.closed_sessions.insert(sid);
      forget_session(s, sid);
    }
    return;
  }
  if (method == "Page.frameRequestedNavigation") {
    // Noted before any answer the frame's renderer gives after it (a page
    // function's, a hit test's): the page asked it while it ran a handler.
    const std::string* sp = str_member(event, "sessionId");
    const Json* params = json_get(event, "params");
    const std::string* frame = params ? str_member(*params, "frameId") : nullptr;
    const std::string* where = params ? str_member(*params, "disposition") : nullptr;
    const std::string* url = params ? str_member(*params, "url") : nullptr;
    if (!sp || !frame || (where && *where != "currentTab") || (url && !loads_a_document(*url))) return;
    while (s.navigation_requests.size() >= kMostNavigationRequests) s.navigation_requests.pop_front();
    s.navigation_requests.push_back({++s.navigation_requests_seen, *frame, url ? *url : std::string()});
    return;
  }
  if (method == "Page.frameStartedLoading" || method == "Page.frameStoppedLoading") {
    const std::string* sp = str_member(event, "sessionId");
    const Json* params = json_get(event, "params");
    // A frame that stops loading before it showed another document kept
    // its own: the requests it still waited on ended there.
    if (method == "Page.frameStoppedLoading" && sp && params)
      if (const std::string* frame = str_member(*params, "frameId"))
        mark_navigations(s, *frame, CdpSession::NavigationRequest::Left);
    if (!sp || !params || !is_main_frame_of(s, str_member(*params, "frameId"), *sp)) return;
    if (method == "Page.frameStartedLoading") s.loading_sessions.insert(*sp);
    else s.loading_sessions.erase(*sp);
    return;
  }
  if (method == "Network.webSocketFrameSent" || method == "Network.webSocketFrameReceived") {
    if (const std::string* sp = str_member(event, "sessionId")) {
      CdpSession::SocketFrames& f = s.socket_frames[*sp];
      if (method == "Network.webSocketFrameSent") {
        ++f.sent;
        f.sent_at = Clock::now();
      } else {
        f.received_at = Clock::now();
      }
    }
    return;
  }
  if (method == "Network.dataReceived" || method == "Network.loadingFinished" || method == "Network.loadingFailed") {
    note_body_bytes(s, method, event);
    if (method == "Network.dataReceived") return;
  }
  if (!is_queued_method(method)) return;
  if (const std::string* sp = str_member(event, "sessionId")) {
    if (method == "Page.frameNavigated") {
      const Json* params = json_get(event, "params");
      const Json* frame = params ? json_get(*params, "frame") : nullptr;
      // A page back whole from the back-forward cache fires no load event.
      const std::string* type = params ? str_member(*params, "type") : nullptr;
      const bool restored = type && *type == "BackForwardCacheRestore";
      if (frame && frame->is_object() && !frame->contains("parentId")) {
        if (restored) s.navigating_sessions.erase(*sp);
        else s.navigating_sessions.insert(*sp);
      }
      if (const std::string* id = frame && frame->is_object() ? str_member(*frame, "id") : nullptr)
        mark_navigations(s, *id, CdpSession::NavigationRequest::Committed);
    } else if (method == "Page.navigatedWithinDocument") {
      // A request for an address within the frame's document (its hash)
      // ended there: the document stays.
      const Json* params = json_get(event, "params");
      const std::string* frame = params ? str_member(*params, "frameId") : nullptr;
      const std::string* url = params ? str_member(*params, "url") : nullptr;
      if (frame && url) mark_navigations(s, *frame, CdpSession::NavigationRequest::Left, url);
    } else if (method == "Page.loadEventFired") {
      s.navigating_sessions.erase(*sp);
    }
  }
  enqueue(s, std::move(event));
}

NavigationState navigation_state_since(const CdpSession& s, uint64_t seen, const std::string& frame) {
  const std::string& key = frame;
  NavigationState out = NavigationState::None;
  for (const auto& r : s.navigation_requests) {
    if (r.number <= seen || r.frame != key) continue;
    if (r.state == CdpSession::NavigationRequest::Committed) return NavigationState::Committed;
    if (r.state == CdpSession::NavigationRequest::Pending) out = NavigationState::Pending;
    else if (out == NavigationState::None) out = NavigationState::Left;
  }
  return out;
}

std::vector<Json> purge_events(CdpSession& s, std::string_view method, const std::optional<std::string>& session_id) {
  std::vector<Json> taken;
  std::deque<Json> kept;
  for (auto& e : s.event_queue) {
    const std::string* m = e.is_object() ? str_member(e, "method") : nullptr;
    bool match = m && *m == method;
    if (match && session_id) {
      const std::string* sp = str_member(e, "sessionId");
      match = sp && *sp == *session_id;
    }
    if (match) taken.push_back(std::move(e));
    else kept.push_back(std::move(e));
  }
  // Every entry was moved into one of the two lists.
  s.event_queue = std::move(kept);
  return taken;
}

void drain_events(CdpSession& s, size_t cap) {
  if (!s.connected()) return;
  int fd = s.state->fd();
  if (!set_nonblocking(fd, true)) {
    disconnect(s);
    return;
  }
  std::vector<Json> events;
  WsMessage msg;
  WsReadFailure rf;
  for (size_t i = 0; i < cap; ++i) {
    if (!s.state->read(msg, rf)) {
      if (rf.kind == WsReadError::WouldBlock) break;
      disconnect(s);
      return;
    }
    if (msg.op != WsOp::Text) continue;
    // A reply nobody waits for any more is dropped unread.
    if (drop_abandoned_reply(s, msg.data)) continue;
    auto parsed = read_devtools_message(msg.data);
    if (!parsed) continue;
    if (is_event(*parsed)) {
      events.push_back(std::move(*parsed));
      continue;
    }
    // A late reply nobody waits for any more: forget its id as well.
    const Json* id = json_get(*parsed, "id");
    if (id && id->is_number_unsigned()) s.abandoned_ids.erase(id->get<uint64_t>());
  }
  // Blocking again before anything is sent: a dialog answer waits for room
  // in the send buffer as every command does, instead of being cut short.
  if (!set_nonblocking(fd, false)) {
    disconnect(s);
    return;
  }
  for (auto& e : events) dispatch_event(s, std::move(e));
}

void pump_events(CdpSession& s, uint32_t ms) {
  if (ms >= 1000) ms = 999;
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  WsMessage msg;
  WsReadFailure rf;
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline || !s.connected() || interrupted()) return;
    double remaining = std::chrono::duration<double>(deadline - now).count();
    double slice = std::max(std::min(remaining, 0.060), 1e-6);
    if (!set_recv_timeout(s.state->fd(), slice)) {
      disconnect(s);
      return;
    }
    if (!s.state->read(msg, rf)) return;
    if (msg.op != WsOp::Text) continue;
    if (drop_abandoned_reply(s, msg.data)) continue;
    auto parsed = read_devtools_message(msg.data);
    if (!parsed) continue;
    Json obj = std::move(*parsed);
    if (obj.contains("method")) {
      dispatch_event(s, std::move(obj));
      continue;
    }
    const Json* id = json_get(obj, "id");
    if (id && id->is_number_unsigned()) stash_reply(s, id->get<uint64_t>(), std::move(obj));
  }
}

CdpResult<std::string> attach_target(CdpSession& s, const std::string& target_id) {
  if (auto it = s.attached_sessions.find(target_id); it != s.attached_sessions.end()) return it->second;
  Json params = Json::object();
  params["targetId"] = target_id;
  params["flatten"] = true;
  auto r = cdp_call(s, "Target.attachToTarget", params, std::nullopt, 5.0);
  if (!r.ok()) return std::move(r).error();
  const std::string* sp = r->is_object() ? str_member(*r, "sessionId") : nullptr;
  if (!sp) return CdpError{CdpErrorKind::Connection, "attach returned no sessionId"};
  std::string sid = *sp;
  s.attached_sessions[target_id] = sid;
  s.dead_sessions.erase(sid);
  s.closed_sessions.erase(sid);
  (void)cdp_send(s, "Page.enable", Json::object(), sid);
  Json focus = Json::object();
  focus["enabled"] = true;
  (void)cdp_send(s, "Emulation.setFocusEmulationEnabled", focus, sid);
  return sid;
}

Result<Json> session_call(CdpSession& s, const std::string& page_session, std::string_view method,
                          const Json& params, const std::optional<std::string>& session_id) {
  return cdp_call(s, method, params, session_id ? session_id : std::optional<std::string>(page_session), 30.0)
      .to_result();
}

uint64_t body_bytes_of(const CdpSession& s, const std::string& session_id, const std::string& request_id) {
  auto it = s.body_bytes.find(session_id + "\n" + request_id);
  return it == s.body_bytes.end() ? 0 : it->second;
}

bool drain_network_events(CdpSession& s, const std::string& session_id,
                          std::unordered_map<std::string, RequestFacts>& inflight, bool filter_types) {
  bool any = false;
  std::optional<std::string> sid = session_id;
  for (const auto& e : purge_events(s, "Network.requestWillBeSent", sid)) {
    any = true;
    const Json* params = json_get(e, "params");
    if (!params) continue;
    if (filter_types) {
      const std::string* t = str_member(*params, "type");
      if (t && (*t == "Ping" || *t == "Media" || *t == "Document" || *t == "Prefetch" || *t == "EventSource"))
        continue;
    }
    // A redirect starts the request anew under the same id.
    if (const std::string* rid = str_member(*params, "requestId")) inflight[*rid] = RequestFacts{};
  }
  for (const auto& e : purge_events(s, "Network.responseReceived", sid)) {
    any = true;
    const Json* params = json_get(e, "params");
    const std::string* rid = params ? str_member(*params, "requestId") : nullptr;
    auto it = rid ? inflight.find(*rid) : inflight.end();
    if (it == inflight.end()) continue;
    it->second.headers = true;
    if (const Json* response = json_get(*params, "response")) it->second.declared_body = declared_body_length(*response);
  }
  for (const char* m : {"Network.loadingFinished", "Network.loadingFailed"}) {
    for (const auto& e : purge_events(s, m, sid)) {
      any = true;
      const Json* params = json_get(e, "params");
      if (const std::string* rid = params ? str_member(*params, "requestId") : nullptr) inflight.erase(*rid);
    }
  }
  for (auto& [id, facts] : inflight) facts.body_received = body_bytes_of(s, session_id, id);
  // A body that came in full is news as a finish is: the page may act on it.
  if (std::erase_if(inflight, [](const auto& entry) { return request_answered(entry.second); }) > 0) any = true;
  return any;
}

namespace {
// Takes the session's queued "Page.frameNavigated" events; true when one of
// them is the main frame committing the document of `loader_id`.
bool took_commit(CdpSession& s, const std::optional<std::string>& sid, const std::string& loader_id) {
  bool seen = false;
  for (const auto& e : purge_events(s, "Page.frameNavigated", sid)) {
    const Json* params = json_get(e, "params");
    const Json* frame = params ? json_get(*params, "frame") : nullptr;
    if (!frame || !frame->is_object() || frame->contains("parentId")) continue;
    const std::string* loader = str_member(*frame, "loaderId");
    if (loader && *loader == loader_id) seen = true;
  }
  return seen;
}

// True when the session's main frame now holds the document of `loader_id`.
bool frame_holds_document(CdpSession& s, const std::optional<std::string>& sid, const std::string& loader_id) {
  auto tree = cdp_call(s, "Page.getFrameTree", Json::object(), sid, 5.0);
  if (!tree.ok()) return false;
  const Json* frame_tree = json_get(*tree, "frameTree");
  const Json* frame = frame_tree ? json_get(*frame_tree, "frame") : nullptr;
  const std::string* loader = frame ? str_member(*frame, "loaderId") : nullptr;
  return loader && *loader == loader_id;
}

bool is_page_shown_event(std::string_view m) {
  return m == "Page.frameNavigated" || m == "Page.navigatedWithinDocument" || m == "Page.loadEventFired";
}

// Takes the session's queued events that tell how far a navigation came, in
// the order they arrived.
std::vector<Json> take_page_shown_events(CdpSession& s, const std::string& session_id) {
  std::vector<Json> taken;
  std::deque<Json> kept;
  for (auto& e : s.event_queue) {
    const std::string* m = str_member(e, "method");
    const std::string* sp = str_member(e, "sessionId");
    if (m && sp && *sp == session_id && is_page_shown_event(*m)) taken.push_back(std::move(e));
    else kept.push_back(std::move(e));
  }
  s.event_queue = std::move(kept);
  return taken;
}

// Polls `done` between drains until it holds, `seconds` pass, the
// connection drops or the session is gone.
template <class Done>
void wait_on_session(CdpSession& s, const std::string& session_id, double seconds, Done done) {
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    if (done()) return;
    if (Clock::now() >= deadline || !s.connected() || interrupted()) return;
    bool attached = false;
    for (const auto& kv : s.attached_sessions)
      if (kv.second == session_id) attached = true;
    if (!attached) return;
    drain_events(s, 250);
    if (done()) return;
    sleep_ms(20);
  }
}
}  // namespace

namespace {
// Whether the session's last load wait ended by its time.
void note_load_wait(CdpSession& s, const std::string& session_id, bool seen) {
  if (seen) s.load_waits_run_out.erase(session_id);
  else s.load_waits_run_out.insert(session_id);
}
}  // namespace

bool wait_for_document(CdpSession& s, const std::string& session_id, const std::string* loader_id, double seconds) {
  std::optional<std::string> sid = session_id;
  bool committed = loader_id == nullptr;
  bool loaded = false;
  // A load event before the commit belongs to the page being left.
  wait_on_session(s, session_id, seconds, [&] {
    if (!committed) committed = took_commit(s, sid, *loader_id);
    if (purge_events(s, "Page.loadEventFired", sid).empty()) return false;
    // A page that lost its renderer during the navigation can load the new
    // document without a commit event; the frame itself tells.
    if (!committed) committed = frame_holds_document(s, sid, *loader_id);
    loaded = committed;
    return committed;
  });
  note_load_wait(s, session_id, loaded);
  return committed;
}

void wait_for_load(CdpSession& s, const std::string& session_id) {
  (void)wait_for_document(s, session_id, nullptr, kLoadWaitSeconds);
}

bool wait_for_page_shown(CdpSession& s, const std::string& session_id, double seconds) {
  // Once another document has committed, only its load shows it.
  bool other_document = false;
  bool shown = false;
  wait_on_session(s, session_id, seconds, [&] {
    for (const Json& e : take_page_shown_events(s, session_id)) {
      const std::string& method = *str_member(e, "method");
      const Json* params = json_get(e, "params");
      if (method == "Page.loadEventFired") {
        shown = true;
      } else if (!params) {
        continue;
      } else if (method == "Page.frameNavigated") {
        const Json* frame = json_get(*params, "frame");
        if (!frame || !frame->is_object() || frame->contains("parentId")) continue;
        const std::string* type = str_member(*params, "type");
        if (type && *type == "BackForwardCacheRestore") shown = true;
        else other_document = true;
      } else if (!other_document && is_main_frame_of(s, str_member(*params, "frameId"), session_id)) {
        shown = true;
      }
      if (shown) return true;
    }
    return false;
  });
  note_load_wait(s, session_id, shown);
  return shown;
}

void forget_navigation_events(CdpSession& s, const std::string& session_id) {
  (void)take_page_shown_events(s, session_id);
}

CdpResult<Unit> navigate(CdpSession& s, const std::string& session_id, std::string_view url) {
  std::optional<std::string> sid = session_id;
  forget_navigation_events(s, session_id);
  Json params = Json::object();
  params["url"] = std::string(url);
  // A navigation given up on would stay pending and hold up what follows.
  auto stop = [&] {
    if (s.connected()) (void)cdp_call(s, "Page.stopLoading", Json::object(), sid, 5.0);
  };
  auto r = cdp_call(s, "Page.navigate", params, sid, 10.0);
  if (!r.ok()) {
    if (r.error().timed_out) stop();
    return std::move(r).error();
  }
  // A navigation within the document has no loader of its own.
  std::optional<std::string> loader;
  if (r->is_object()) {
    const std::string* et = str_member(*r, "errorText");
    if (et && !et->empty()) return CdpError{CdpErrorKind::Call, format("could not load {}: {}", url, *et)};
    const Json* download = json_get(*r, "isDownload");
    if (download && download->is_boolean() && download->get<bool>())
      return CdpError{CdpErrorKind::Call, format("could not load {}: it is a download, not a page", url)};
    if (const std::string* l = str_member(*r, "loaderId"); l && !l->empty()) loader = *l;
  }
  if (!loader) {
    (void)wait_for_page_shown(s, session_id, kLoadWaitSeconds);
    return Unit{};
  }
  // The tab still shows the page it had until the new document commits; a
  // page that committed but is still loading counts as navigated.
  if (!wait_for_document(s, session_id, &*loader, kLoadWaitSeconds)) {
    // The wait also ends when the tab's renderer died or the tab went away.
    if (auto dead = dead_session_error(s, session_id, "Page.navigate")) return std::move(*dead);
    stop();
    return CdpError{CdpErrorKind::Call, format("could not load {}: the tab did not leave its page within {} s", url,
                                               static_cast<int>(kLoadWaitSeconds))};
  }
  return Unit{};
}

}  // namespace qv

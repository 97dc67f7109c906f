// Connection, commands and replies of the DevTools session.
#include "browser/cdp_session.hpp"

#include <chrono>

#include "browser/devtools_http.hpp"
#include "browser/devtools_message.hpp"
#include "browser/net.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

namespace {
using Clock = std::chrono::steady_clock;

CdpError conn_error(std::string text) { return {CdpErrorKind::Connection, std::move(text)}; }
CdpError call_error(std::string text) { return {CdpErrorKind::Call, std::move(text)}; }
// How long one command may wait for room in the socket's send buffer.
constexpr double kSendTimeoutSeconds = 30.0;

// Timed-out calls remembered for their late reply (a renderer that never
// answers again leaves them for good).
constexpr size_t kMostTimedOutCalls = 256;

CdpError timeout_error(std::string_view method) { return {CdpErrorKind::Call, format("{} timed out", method), true}; }

std::optional<uint16_t> parse_port(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s.size() > 6) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// The command id of a reply: a non-negative integer "id".
std::optional<uint64_t> reply_id(const Json& obj) {
  const Json* id = json_get(obj, "id");
  if (!id) return std::nullopt;
  if (id->is_number_unsigned()) return id->get<uint64_t>();
  if (id->is_number_integer() && id->get<int64_t>() >= 0) return static_cast<uint64_t>(id->get<int64_t>());
  return std::nullopt;
}

// Skips the string whose opening quote is at t[i]; the index after its
// closing quote, or npos when it does not end.
size_t skip_string(std::string_view t, size_t i) {
  for (++i;;) {
    i = t.find_first_of("\"\\", i);
    if (i == std::string_view::npos) return i;
    if (t[i] == '"') return i + 1;
    i += 2;  // the escaped character, whatever it is
  }
}

size_t skip_space(std::string_view t, size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  return i;
}

// Skips the JSON value starting at t[i] by its quotes and brackets, without
// checking what lies between; npos when it does not end.
size_t skip_value(std::string_view t, size_t i) {
  if (i >= t.size()) return std::string_view::npos;
  if (t[i] == '"') return skip_string(t, i);
  if (t[i] != '{' && t[i] != '[') {
    while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\t' &&
           t[i] != '\n' && t[i] != '\r')
      ++i;
    return i;
  }
  size_t depth = 0;
  for (;;) {
    i = t.find_first_of("\"{}[]", i);
    if (i == std::string_view::npos) return i;
    if (t[i] == '"') {
      i = skip_string(t, i);
      if (i == std::string_view::npos) return i;
      continue;
    }
    if (t[i] == '{' || t[i] == '[') ++depth;
    else if (--depth == 0) return i + 1;
    ++i;
  }
}
}  // namespace

std::optional<CdpError> dead_session_error(const CdpSession& s, const std::string& session_id, std::string_view method) {
  if (!s.dead_sessions.count(session_id)) return std::nullopt;
  if (s.closed_sessions.count(session_id)) return call_error(format("{}: {}", method, kTabClosedText));
  return call_error(format("{}: the page crashed while it was being read", method));
}

std::optional<uint64_t> peek_reply_id(std::string_view t) {
  size_t i = skip_space(t, 0);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  ++i;
  for (;;) {
    i = skip_space(t, i);
    if (i >= t.size() || t[i] != '"') return std::nullopt;
    size_t key_end = skip_string(t, i);
    if (key_end == std::string_view::npos) return std::nullopt;
    // A key written with escapes is not compared: the caller parses instead.
    std::string_view key = t.substr(i + 1, key_end - i - 2);
    i = skip_space(t, key_end);
    if (i >= t.size() || t[i] != ':') return std::nullopt;
    i = skip_space(t, i + 1);
    if (key == "id") {
      uint64_t v = 0;
      size_t start = i;
      for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        const uint64_t d = static_cast<uint64_t>(t[i] - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
      }
      if (i == start || (t[start] == '0' && i - start > 1)) return std::nullopt;  // none, or a leading zero
      i = skip_space(t, i);
      if (i >= t.size() || (t[i] != ',' && t[i] != '}')) return std::nullopt;
      return v;
    }
    if (key.find('\\') != std::string_view::npos) return std::nullopt;
    i = skip_value(t, i);
    if (i == std::string_view::npos) return std::nullopt;
    i = skip_space(t, i);
    if (i >= t.size() || t[i] != ',') return std::nullopt;
    ++i;
  }
}

namespace {

bool session_matches(const Json& reply, const std::optional<std::string>& sid) {
  const Json* rs = json_get(reply, "sessionId");
  bool has = rs && rs->is_string();
  if (sid) return has && rs->get_ref<const std::string&>() == *sid;
  return !has;
}

// Recognises the usual layout of our own reply without parsing it:
// {"id":N,"result":{...}} or {"id":N,"result":{...},"sessionId":"S"}.
bool fast_reply(const std::string& text, uint64_t id, const std::optional<std::string>& sid, RawReply& out) {
  std::string head = format("{\"id\":{},\"result\":", id);
  if (text.compare(0, head.size(), head) != 0) return false;
  std::string tail = sid ? ",\"sessionId\":" + json_quote(*sid) + "}" : "}";
  if (text.size() < head.size() + tail.size() + 1) return false;
  if (text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return false;
  size_t end = text.size() - tail.size();  // one past the result's last byte
  if (text[end - 1] != '}') return false;  // the result is an object
  out.result_pos = head.size();
  out.result_len = end - head.size();
  return true;
}

// A reply object turned into the call's outcome.
CdpResult<Json> finish_reply(std::string_view method, const Json& reply) {
  if (!reply.is_object()) return Json::object();
  if (const Json* err = json_get(reply, "error")) return call_error(format("{} -> {}", method, to_json_compact(*err)));
  if (const Json* res = json_get(reply, "result")) return *res;
  return Json::object();
}

// Sends one command; its id, or the error.
CdpResult<uint64_t> send_command(CdpSession& s, std::string_view method, const Json& params,
                                 const std::optional<std::string>& session_id, bool abandon) {
  auto c = connect_devtools(s);
  if (!c.ok()) return std::move(c).error();
  uint64_t id = ++s.next_id;
  std::string text = command_text(id, method, params, session_id);
  if (abandon) s.abandoned_ids.insert(id);
  if (!s.state->send_text(text).ok()) {
    disconnect(s);
    return conn_error(format("{}: connection lost", method));
  }
  return id;
}

// A call of a session that ended is never answered: its place goes to a
// live session's call, so the count of late replies keeps working.
void remember_timed_out_call(CdpSession& s, uint64_t id, const std::string& sid) {
  if (s.timed_out_calls.size() >= kMostTimedOutCalls)
    std::erase_if(s.timed_out_calls, [&](const auto& c) { return s.dead_sessions.count(c.second) > 0; });
  if (s.timed_out_calls.size() < kMostTimedOutCalls) s.timed_out_calls.emplace(id, sid);
}

// Connects, sets the receive time-out for the wait and sends the command.
CdpResult<uint64_t> begin_call(CdpSession& s, std::string_view method, const Json& params,
                               const std::optional<std::string>& session_id, double timeout_s) {
  auto c = connect_devtools(s);
  if (!c.ok()) return std::move(c).error();
  set_recv_timeout(s.state->fd(), std::max(timeout_s, 0.001));
  return send_command(s, method, params, session_id, false);
}

// Waits for the reply to `id`. With `raw`, a reply in the usual layout is
// handed over unparsed (the result is then null and *raw_hit set).
CdpResult<Json> await_reply(CdpSession& s, std::string_view method, uint64_t id,
                            const std::optional<std::string>& sid, double timeout_s, RawReply* raw,
                            bool* raw_hit) {
  if (auto it = s.reply_stash.find(id); it != s.reply_stash.end()) {
    Json reply = std::move(it->second);
    s.reply_stash.erase(it);
    return reply;
  }
  double t = timeout_s > 0 ? timeout_s : 0.0;
  if (t > 1e9) t = 1e9;
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
  WsMessage msg;
  WsReadFailure rf;
  // Each read waits at most kInterruptSlice, so that the host can stop the
  // wait; a frame cut short by a slice is resumed by the next read.
  double slice_set = -1;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) {
      s.abandoned_ids.insert(id);
      if (sid) remember_timed_out_call(s, id, *sid);
      return timeout_error(method);
    }
    if (interrupted()) {
      s.abandoned_ids.insert(id);
      CdpError e = call_error(format("{}: interrupted", method));
      e.interrupted = true;
      return e;
    }
    if (sid) {
      if (auto dead = dead_session_error(s, *sid, method)) {
        s.abandoned_ids.insert(id);
        return std::move(*dead);
      }
    }
    if (!s.connected()) return conn_error(format("{}: connection lost", method));
    const double slice = std::min(std::chrono::duration<double>(deadline - now).count(),
                                  std::chrono::duration<double>(kInterruptSlice).count());
    if (slice != slice_set) {
      set_recv_timeout(s.state->fd(), std::max(slice, 0.001));
      slice_set = slice;
    }
    if (!s.state->read(msg, rf)) {
      if (rf.kind == WsReadError::WouldBlock) continue;  // the deadline is checked above
      disconnect(s);
      return conn_error(format("{}: connection lost", method));
    }
    if (msg.op == WsOp::Close) {
      disconnect(s);
      return conn_error(format("{}: connection lost", method));
    }
    if (msg.op != WsOp::Text) continue;
    if (raw && fast_reply(msg.data, id, sid, *raw)) {
      raw->text = std::move(msg.data);
      *raw_hit = true;
      return Json();
    }
    if (drop_abandoned_reply(s, msg.data)) continue;
    auto parsed = read_devtools_message(msg.data);
    if (!parsed) continue;
    Json obj = std::move(*parsed);
    if (obj.contains("method")) {
      dispatch_event(s, std::move(obj));
      continue;
    }
    auto rid = reply_id(obj);
    if (!rid) continue;
    // An unreadable reply carries no session; its id is the call's own.
    if (*rid == id && (session_matches(obj, sid) || is_unreadable_reply(obj))) return obj;
    stash_reply(s, *rid, std::move(obj));
  }
}

// The result of a raw wait turned into the raw reply cdp_call_raw hands over.
CdpResult<RawReply> raw_outcome(std::string_view method, CdpResult<Json> reply, RawReply raw, bool hit) {
  if (!reply.ok()) return std::move(reply).error();
  if (hit) return raw;
  auto res = finish_reply(method, *reply);
  if (!res.ok()) return std::move(res).error();
  raw.text = to_json_compact(*res);
  raw.result_pos = 0;
  raw.result_len = raw.text.size();
  // Room for the padding a parser reads past the end; shrinking back keeps
  // the capacity.
  raw.text.append(kWsPayloadPadding, '\0');
  raw.text.resize(raw.result_len);
  return raw;
}
}  // namespace

std::string command_text(uint64_t id, std::string_view method, const Json& params,
                         const std::optional<std::string>& session_id) {
  std::string out = "{\"id\":";
  out += std::to_string(id);
  out += ",\"method\":";
  append_json_string(out, method);
  out += ",\"params\":";
  append_json_compact(out, params);
  if (session_id) {
    out += ",\"sessionId\":";
    append_json_string(out, *session_id);
  }
  out += '}';
  return out;
}

Result<std::pair<std::string, uint16_t>> split_ws_url(std::string_view url) {
  if (!starts_with(url, "ws://")) return Error::msg(format("unexpected ws url: {}", url));
  std::string_view rest = url.substr(5);
  std::string_view authority = rest.substr(0, rest.find('/'));
  size_t colon = authority.rfind(':');
  std::string_view host = authority;
  uint16_t port = 80;
  if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    auto p = parse_port(authority.substr(colon + 1));
    if (!p) return Error::msg(format("bad ws port in {}", url));
    port = *p;
  }
  return std::make_pair(std::string(host), port);
}

CdpResult<Unit> connect_devtools(CdpSession& s) {
  if (s.connected()) return Unit{};
  auto v = devtools_http(s.port, "/json/version", "GET");
  if (!v.ok()) return conn_error(v.error().kind == ErrKind::Python ? std::string("interrupted") : v.error().message);
  const Json* u = json_get(*v, "webSocketDebuggerUrl");
  if (!u || !u->is_string()) return conn_error("no webSocketDebuggerUrl");
  const std::string& url = u->get_ref<const std::string&>();
  auto hp = split_ws_url(url);
  if (!hp.ok()) return conn_error(hp.error().message);
  auto addr = parse_numeric_addr(hp->first, hp->second);
  if (!addr) return conn_error(format("bad ws host in {}", url));
  auto sock = tcp_connect(*addr, 5000);
  if (!sock.ok()) return conn_error(format("CDP dial failed: {}", sock.error().message));
  set_recv_timeout(sock->fd(), 5.0);
  // A browser that stops reading its socket fails the command being sent
  // (and the connection) instead of holding it without end.
  set_send_timeout(sock->fd(), kSendTimeoutSeconds);
  auto ws = std::make_unique<WsClient>(std::move(sock).value());
  auto hs = ws->handshake(url);
  if (!hs.ok()) return conn_error(format("CDP handshake refused: {}", hs.error().message));
  s.state = std::move(ws);
  return Unit{};
}

CdpResult<Json> cdp_call(CdpSession& s, std::string_view method, const Json& params,
                         const std::optional<std::string>& session_id, double timeout_s) {
  auto id = begin_call(s, method, params, session_id, timeout_s);
  if (!id.ok()) return std::move(id).error();
  auto reply = await_reply(s, method, *id, session_id, timeout_s, nullptr, nullptr);
  if (!reply.ok()) return std::move(reply).error();
  return finish_reply(method, *reply);
}

CdpResult<RawReply> cdp_call_raw(CdpSession& s, std::string_view method, const Json& params,
                                 const std::optional<std::string>& session_id, double timeout_s) {
  auto id = begin_call(s, method, params, session_id, timeout_s);
  if (!id.ok()) return std::move(id).error();
  RawReply raw;
  bool hit = false;
  auto reply = await_reply(s, method, *id, session_id, timeout_s, &raw, &hit);
  return raw_outcome(method, std::move(reply), std::move(raw), hit);
}

namespace {

// Sends the batch, then waits for each command until its own deadline,
// counted from the sending; replies to the others that arrive meanwhile wait
// in the stash, so the batch ends by its latest deadline. `wait` waits for
// one command's reply. Once a send fails the rest are not sent: a command
// sent on a connection that then went is never answered on the next one.
template <class T, class Wait>
std::vector<CdpResult<T>> run_batch(CdpSession& s, const std::vector<CdpCommand>& commands, Wait wait) {
  const auto sent = Clock::now();
  std::vector<CdpResult<uint64_t>> ids;
  ids.reserve(commands.size());
  for (const CdpCommand& c : commands) {
    if (!ids.empty() && !ids.back().ok()) ids.push_back(ids.back().error());
    else ids.push_back(send_command(s, c.method, c.params, c.session_id, false));
  }
  std::vector<CdpResult<T>> out;
  out.reserve(commands.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    if (!ids[i].ok()) {
      out.push_back(std::move(ids[i]).error());
      continue;
    }
    const double t = std::min(std::max(commands[i].timeout_s, 0.0), 1e9);
    const double left = t - std::chrono::duration<double>(Clock::now() - sent).count();
    out.push_back(wait(commands[i], *ids[i], left));
  }
  return out;
}

}  // namespace

std::vector<CdpResult<Json>> cdp_call_batch(CdpSession& s, const std::vector<CdpCommand>& commands) {
  return run_batch<Json>(s, commands, [&s](const CdpCommand& c, uint64_t id, double left) -> CdpResult<Json> {
    auto reply = await_reply(s, c.method, id, c.session_id, left, nullptr, nullptr);
    if (!reply.ok()) return std::move(reply).error();
    return finish_reply(c.method, *reply);
  });
}

std::vector<CdpResult<RawReply>> cdp_call_batch_raw(CdpSession& s, const std::vector<CdpCommand>& commands) {
  return run_batch<RawReply>(s, commands, [&s](const CdpCommand& c, uint64_t id, double left) {
    RawReply raw;
    bool hit = false;
    auto reply = await_reply(s, c.method, id, c.session_id, left, &raw, &hit);
    return raw_outcome(c.method, std::move(reply), std::move(raw), hit);
  });
}

bool session_answers(CdpSession& s, const std::string& session_id, double seconds) {
  Json p = Json::object();
  p["expression"] = "0";
  auto r = cdp_call(s, "Runtime.evaluate", p, session_id, seconds);
  return r.ok() || !r.error().timed_out;
}

Error CdpError::to_error() const { return interrupted ? interrupted_error() : Error::msg(plain_failure_text(text)); }

Result<Unit> cdp_send(CdpSession& s, std::string_view method, const Json& params,
                      const std::optional<std::string>& session_id) {
  auto id = send_command(s, method, params, session_id, true);
  if (!id.ok()) return id.error().to_error();
  return Unit{};
}

namespace {
void note_late_answer(CdpSession& s, uint64_t id) {
  auto it = s.timed_out_calls.find(id);
  if (it == s.timed_out_calls.end()) return;
  s.late_answers[it->second] = sat_add_u(s.late_answers[it->second], 1);
  s.timed_out_calls.erase(it);
}
}  // namespace

uint64_t late_answers_of(const CdpSession& s, const std::string& session_id) {
  auto it = s.late_answers.find(session_id);
  return it == s.late_answers.end() ? 0 : it->second;
}

void stash_reply(CdpSession& s, uint64_t id, Json reply) {
  if (s.abandoned_ids.erase(id)) {
    note_late_answer(s, id);
    return;
  }
  if (s.reply_stash.size() >= kMaxStashedReplies) return;
  s.reply_stash[id] = std::move(reply);
}

bool drop_abandoned_reply(CdpSession& s, std::string& text) {
  // Most of the time nothing is abandoned: no need to walk an event's params.
  if (s.abandoned_ids.empty()) return false;
  auto id = peek_reply_id(text);
  if (!id || !s.abandoned_ids.erase(*id)) return false;
  note_late_answer(s, *id);
  text = std::string();  // a late answer may be tens of megabytes
  return true;
}

void disconnect(CdpSession& s) {
  s.state.reset();
  s.attached_sessions.clear();
  s.navigating_sessions.clear();
  s.loading_sessions.clear();
  s.load_waits_run_out.clear();
  s.event_queue.clear();
  s.reply_stash.clear();
  s.abandoned_ids.clear();
  s.timed_out_calls.clear();
  s.late_answers.clear();
  s.dead_sessions.clear();
  s.closed_sessions.clear();
  s.dialogs_opened.clear();
  s.connection_count = sat_add_u(s.connection_count, 1);
}

}  // namespace qv

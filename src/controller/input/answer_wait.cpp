// The wait for the page's answer to an input: its requests and WebSocket
// frames.
#include "controller/input/answer_wait.hpp"

#include <algorithm>

#include "core/interrupt.hpp"
#include "core/json.hpp"

namespace qv {
namespace {

constexpr double kEventSeconds = 5.0;
// How long the page has to act on the answers once they came.
constexpr uint32_t kAnsweredMs = 60;
// How long the frames are quiet when they rest, once one came back: a
// server may acknowledge a change at once and answer it a moment later.
constexpr double kFramesRestMs = 300;

}  // namespace

void Requests::read(const CdpSession& s) {
  for (const Json& e : s.event_queue) {
    const std::string m = json_str_or(e, "method");
    if (m != "Network.requestWillBeSent" && m != "Network.responseReceived" && m != "Network.loadingFinished" &&
        m != "Network.loadingFailed")
      continue;
    const std::string session = json_str_or(e, "sessionId");
    if (std::find(sessions.begin(), sessions.end(), session) == sessions.end()) continue;
    const Json* p = json_get(e, "params");
    if (p == nullptr) continue;
    const std::string id = json_str_or(*p, "requestId");
    // Answered once its headers and its whole body came (request_answered):
    // a body the page never reads holds the wait no longer, one the page
    // acts on has come before it acts.
    if (m == "Network.responseReceived") {
      RequestFacts& f = facts[id];
      f.headers = true;
      if (const Json* response = json_get(*p, "response")) f.declared_body = declared_body_length(*response);
      continue;
    }
    if (m != "Network.requestWillBeSent") {
      ended.insert(id);
      continue;
    }
    // What no page check waits for: pings, media, documents, prefetches
    // and event streams.
    const std::string type = json_str_or(*p, "type");
    if (type == "Ping" || type == "Media" || type == "Document" || type == "Prefetch" || type == "EventSource")
      continue;
    // A redirect starts the request anew under the same id.
    if (!ended.count(id)) {
      started.insert(id);
      session_of[id] = session;
      facts[id] = RequestFacts{};
    }
  }
}

bool Requests::open(const CdpSession& s) const {
  const auto now = Clock::now();
  // Frames the page sent since the input: answered once a frame came back
  // (a frame the page sends on its own after that, an acknowledgement,
  // asks for nothing more), and at rest once none went or came for
  // kFramesRestMs.
  for (const auto& [session, before] : frames_before) {
    const auto f = s.socket_frames.find(session);
    if (f == s.socket_frames.end() || f->second.sent <= before.sent) continue;
    const auto last = std::max(f->second.sent_at, f->second.received_at);
    if (f->second.received_at <= before.received_at ||
        now - last < std::chrono::duration<double, std::milli>(kFramesRestMs))
      return true;
  }
  for (const auto& id : started) {
    if (ended.count(id)) continue;
    const auto f = facts.find(id);
    if (f == facts.end()) return true;
    RequestFacts answer = f->second;
    answer.body_received = body_bytes_of(s, session_of.at(id), id);
    if (!request_answered(answer)) return true;
  }
  return false;
}

Requests requests_from_now(CdpSession& s, const std::string& sid, const std::string& field_session) {
  Requests r;
  r.sessions.push_back(sid);
  if (field_session != sid) {
    r.sessions.push_back(field_session);
    (void)cdp_call(s, "Network.enable", Json::object(), field_session, kEventSeconds);
  }
  drain_events(s, kMaxQueuedEvents);
  Requests earlier = r;
  earlier.read(s);
  r.ended = std::move(earlier.started);
  r.ended.insert(earlier.ended.begin(), earlier.ended.end());
  for (const auto& session : r.sessions) {
    const auto f = s.socket_frames.find(session);
    if (f != s.socket_frames.end()) r.frames_before[session] = {f->second.sent, f->second.received_at};
    else r.frames_before[session] = {};
  }
  return r;
}

bool waited_for_answer(CdpSession& s, Requests& r) {
  drain_events(s, kMaxQueuedEvents);
  r.read(s);
  if (!r.open(s)) return false;
  if (!r.until) r.until = Requests::Clock::now() + std::chrono::duration_cast<Requests::Clock::duration>(
                                                       std::chrono::duration<double>(kAnswerSeconds));
  // A page that asks again once an answer came (a second request sent
  // from the first one's handler) is waited for again.
  do {
    while (r.open(s) && Requests::Clock::now() < *r.until && !interrupted()) {
      pump_events(s, 25);
      r.read(s);
    }
    pump_events(s, kAnsweredMs);
    drain_events(s, kMaxQueuedEvents);
    r.read(s);
  } while (r.open(s) && Requests::Clock::now() < *r.until && !interrupted());
  return true;
}

}  // namespace qv

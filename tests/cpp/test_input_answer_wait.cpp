// When the page's answer to an input is still to come: the requests it
// started and the WebSocket frames it sent since the input.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "controller/input/answer_wait.hpp"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct FrameCase {
  const char* what;
  uint64_t sent_before, sent;  // frames the page had sent before the input, and since
  int received_before_ms;      // how long ago its last frame before the input came (-1: none)
  int sent_ms, received_ms;    // how long ago the last frame went out and came in (-1: none)
  bool open;
};

TEST(InputAnswerWait, FramesThePageSentAreWaitedForUntilTheyRest) {
  const FrameCase cases[] = {
      {"no frame sent since the input", 3, 3, 50, 10, 10, false},
      {"a frame sent, nothing back yet", 0, 1, -1, 10, -1, true},
      {"a frame sent, nothing back for long", 0, 1, -1, 1500, -1, true},
      {"a frame sent, a reply a moment ago", 0, 1, -1, 60, 40, true},
      {"a frame sent, a reply that rests", 0, 1, -1, 500, 400, false},
      {"an acknowledgement after the reply, both resting", 0, 2, -1, 350, 400, false},
      {"an acknowledgement after the reply, a moment ago", 0, 2, -1, 20, 400, true},
      {"only frames from before the input came back", 2, 3, 900, 500, 900, true},
  };
  const auto now = Clock::now();
  const auto ago = [&now](int ms) { return ms < 0 ? Clock::time_point{} : now - milliseconds(ms); };
  for (const FrameCase& c : cases) {
    CdpSession s(0);
    Requests r;
    r.sessions = {"S"};
    r.frames_before["S"] = {c.sent_before, ago(c.received_before_ms)};
    s.socket_frames["S"] = {c.sent, ago(c.sent_ms), ago(c.received_ms)};
    EXPECT_EQ(r.open(s), c.open) << c.what;
  }
}

TEST(InputAnswerWait, AFrameOfAnotherSessionIsNoAnswer) {
  CdpSession s(0);
  Requests r;
  r.sessions = {"S"};
  r.frames_before["S"] = {};
  s.socket_frames["T"] = {1, Clock::now(), Clock::time_point{}};
  EXPECT_FALSE(r.open(s));
}

// A request the input made the page start is answered as every wait takes
// it (request_answered): once its headers and whole declared body came,
// read by the page or not.
TEST(InputAnswerWait, ARequestIsAnsweredOnceItsWholeBodyCame) {
  const auto event = [](const char* method, const char* session, const char* params) {
    Json e = Json::object();
    e["method"] = method;
    e["sessionId"] = session;
    e["params"] = Json::parse(params);
    return e;
  };
  const char* sent = R"({"requestId":"1","type":"Fetch"})";
  const char* headers = R"({"requestId":"1","response":{"status":200,"headers":{"Content-Length":"14"}}})";
  const char* chunked = R"({"requestId":"1","response":{"status":200,"headers":{"Transfer-Encoding":"chunked"}}})";
  const char* no_content = R"({"requestId":"1","response":{"status":204,"headers":{}}})";
  const char* finished = R"({"requestId":"1"})";
  struct Case {
    const char* what;
    std::vector<Json> events;
    uint64_t body;  // body bytes the browser told of, on session S
    bool earlier;   // the request was under way before the input
    bool open;
  };
  const Case cases[] = {
      {"sent, nothing back", {event("Network.requestWillBeSent", "S", sent)}, 0, false, true},
      {"headers, part of the body",
       {event("Network.requestWillBeSent", "S", sent), event("Network.responseReceived", "S", headers)}, 6, false,
       true},
      {"headers and the whole body, never read",
       {event("Network.requestWillBeSent", "S", sent), event("Network.responseReceived", "S", headers)}, 14, false,
       false},
      {"headers of no content",
       {event("Network.requestWillBeSent", "S", sent), event("Network.responseReceived", "S", no_content)}, 0, false,
       false},
      {"chunked body, not finished",
       {event("Network.requestWillBeSent", "S", sent), event("Network.responseReceived", "S", chunked)}, 40, false,
       true},
      {"chunked body, finished",
       {event("Network.requestWillBeSent", "S", sent), event("Network.responseReceived", "S", chunked),
        event("Network.loadingFinished", "S", finished)},
       0, false, false},
      {"redirected after the first answer",
       {event("Network.requestWillBeSent", "S", sent), event("Network.responseReceived", "S", headers),
        event("Network.requestWillBeSent", "S", sent)},
       0, false, true},
      {"under way before the input", {event("Network.requestWillBeSent", "S", sent)}, 0, true, false},
      {"of a session the input did not touch", {event("Network.requestWillBeSent", "T", sent)}, 0, false, false},
  };
  for (const Case& c : cases) {
    CdpSession s(0);
    Requests r;
    r.sessions = {"S"};
    if (c.earlier) r.ended.insert("1");
    for (const Json& e : c.events) s.event_queue.push_back(e);
    if (c.body) s.body_bytes["S\n1"] = c.body;
    r.read(s);
    EXPECT_EQ(r.open(s), c.open) << c.what;
  }
}

}  // namespace
}  // namespace qv

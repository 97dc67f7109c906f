// When the page's answer to an input is still to come: the requests it
// started and the WebSocket frames it sent since the input.
#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace
}  // namespace qv

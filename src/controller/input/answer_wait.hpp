// The wait for the page's own answer to an input: the requests it started
// and the WebSocket frames it sent, over the page sessions the input
// touched, answered before the field is read and judged.
#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/cdp_session.hpp"
#include "browser/request_answer.hpp"

namespace qv {

// How long the page's answer is waited for at most, over every wait of one
// action.
inline constexpr double kAnswerSeconds = 2.0;

// The requests and frames of the page sessions an input touched, as their
// events arrived: a request started (on its session), then what the browser
// told of its answer, then ended; a frame sent, then the frames that came
// back.
struct Requests {
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> sessions;
  std::set<std::string> started, ended;
  std::map<std::string, std::string> session_of;
  std::map<std::string, RequestFacts> facts;
  // How many WebSocket frames each session had sent before the input, and
  // when its last frame before the input came in.
  struct FramesBefore {
    uint64_t sent = 0;
    Clock::time_point received_at{};
  };
  std::map<std::string, FramesBefore> frames_before;
  // When the answer is waited for no more: set by the first wait.
  std::optional<Clock::time_point> until;

  // Reads the queued network events without taking them (the settle wait
  // after the action reads them too).
  void read(const CdpSession& s);
  // Whether a request started is not answered yet, or the frames the page
  // sent since the input are not answered and at rest, in `s`.
  bool open(const CdpSession& s) const;
};

// The requests and frames the input makes the page start from now on:
// those under way before it are set aside. A frame of another site
// reports its requests on its own session once asked to.
Requests requests_from_now(CdpSession& s, const std::string& sid, const std::string& field_session);

// The page's answer: the requests the input made it start and the frames
// it sent are waited for, at most until the action's bound
// (kAnswerSeconds from its first wait), and a moment more for the page to
// act on them. True when there were any.
bool waited_for_answer(CdpSession& s, Requests& r);

}  // namespace qv

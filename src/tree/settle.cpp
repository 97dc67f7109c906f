/*
 * Waits at a scan's start until the page session's requests in flight, kept in one map, have
 * stayed empty for 150 ms, pumping events in 60 ms turns; the 3 s deadline or an interrupt ends it
 * sooner. Ids present after the first drain are dropped from the map 1.5 s in.
 */
#include "tree/settle.hpp"

#include <chrono>
#include <string>
#include <vector>
#include <unordered_map>

#include "core/interrupt.hpp"

namespace qv {

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kDeadline{3000};
constexpr milliseconds kQuiet{150};
constexpr milliseconds kSeedRelease{1500};
constexpr uint32_t kPumpMs = 60;
}  // namespace

uint64_t settle_wait(CdpSession& s, const std::string& page_session) {
  const auto t0 = Clock::now();
  const auto deadline = t0 + kDeadline;
  // Set 150 ms back, so a page with nothing in flight leaves after the first turn.
  auto last_change = t0 - kQuiet;

  std::unordered_map<std::string, RequestFacts> inflight;
  (void)drain_network_events(s, page_session, inflight, true);
  std::vector<std::string> initial;
  for (const auto& kv : inflight) initial.push_back(kv.first);

  for (;;) {
    pump_events(s, kPumpMs);
    if (drain_network_events(s, page_session, inflight, false)) last_change = Clock::now();
    // Runs once: clearing `initial` stops the erase repeating.
    if (!initial.empty() && Clock::now() - t0 >= kSeedRelease) {
      for (const auto& id : initial) inflight.erase(id);
      initial.clear();
    }
    if (inflight.empty() && Clock::now() - last_change >= kQuiet) break;
    if (Clock::now() >= deadline || interrupted()) break;
  }
  s.event_queue.clear();
  const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
  return elapsed < 0 ? 0 : static_cast<uint64_t>(elapsed);
}

}  // namespace qv

/*
 * Keeps one process-wide poll and, for each thread, a sticky tripped flag and the time of its last
 * poll. interrupted() calls the poll at most every kPollGap. Once the poll answers yes,
 * interrupted() keeps returning true without polling again until interrupt_taken clears the flag.
 */
#include "core/interrupt.hpp"

#include <atomic>
#include <thread>

namespace qv {

namespace {
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollGap{50};

std::atomic<InterruptPoll> g_poll{nullptr};
thread_local bool t_tripped = false;
// Starts at the clock's epoch, so the first interrupted() call on a thread polls at once.
thread_local Clock::time_point t_last_poll{};
}  // namespace

void set_interrupt_poll(InterruptPoll poll) { g_poll.store(poll, std::memory_order_release); }

bool interrupted() {
  if (t_tripped) return true;
  InterruptPoll poll = g_poll.load(std::memory_order_acquire);
  if (poll == nullptr) return false;
  const auto now = Clock::now();
  if (now - t_last_poll < kPollGap) return false;
  t_last_poll = now;
  t_tripped = poll();
  return t_tripped;
}

void interrupt_taken() { t_tripped = false; }

void mark_interrupted() { t_tripped = true; }

bool sleep_interruptible(Clock::duration d) {
  const auto end = Clock::now() + d;
  for (;;) {
    if (interrupted()) return false;
    const auto now = Clock::now();
    if (now >= end) return true;
    // Wakes at least every kInterruptSlice. Example: d = 250 ms sleeps 100, 100, then 50 ms,
    // checking interrupted() before each slice.
    std::this_thread::sleep_until(std::min(end, now + kInterruptSlice));
  }
}

}  // namespace qv

// Giving up a blocking wait when the host asks: the interpreter layer sets a
// poll (it runs the pending signal handlers), and every long wait of the
// module (the provider request, the DevTools replies and event pumps, the
// sleeps) asks it at least every kInterruptSlice. Once the poll has said
// yes, every later wait on the same thread gives up at once, until the
// interpreter layer has taken the interruption back (interrupt_taken).
#pragma once
#include <chrono>

#include "core/result.hpp"

namespace qv {

inline constexpr std::chrono::milliseconds kInterruptSlice{100};

// True when the wait in progress must be abandoned. Cheap: the poll itself
// runs at most once per few tens of milliseconds on a thread.
using InterruptPoll = bool (*)();
void set_interrupt_poll(InterruptPoll poll);
bool interrupted();
// The interruption was handed back to the host: waits go on again.
void interrupt_taken();
// Makes every wait on this thread give up, as if the poll had said yes.
void mark_interrupted();

// What an abandoned wait returns.
inline Error interrupted_error() { return Error::of(ErrKind::Interrupted, "interrupted"); }

// Sleeps `d` in slices, asking `interrupted()` between them; false when it
// stopped early because of an interruption.
bool sleep_interruptible(std::chrono::steady_clock::duration d);

}  // namespace qv

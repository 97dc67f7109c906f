// The settle wait at the start of a scan: listen to the page session's
// network events until nothing has been in flight for 150 ms, or 3 s pass.
#pragma once
#include <cstdint>
#include <string>

#include "browser/cdp_session.hpp"

namespace qv {

// Requests already queued when the wait starts (seeded, filtered by type)
// stop holding it back 1.5 s in; requests that start during the wait hold
// it until they are answered (browser/request_answer.hpp) or the 3 s
// deadline. Leaves the event queue empty and
// returns the whole milliseconds the wait took. Never fails.
uint64_t settle_wait(CdpSession& s, const std::string& page_session);

}  // namespace qv

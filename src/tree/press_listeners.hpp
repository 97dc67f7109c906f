#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "browser/cdp_session.hpp"

namespace qv {

// The elements of a session's documents (its frames of the same renderer
// and shadow roots included) that listen for a press the snapshot's
// clickable set leaves out: a double press or a pointer press. By backend
// node id.
using PressListeners = std::unordered_set<int64_t>;

// Whether an event type is such a press.
bool is_press_event_type(std::string_view type);

// The press listeners of the session `sid`, asked of the browser in one
// question on its document (backend node id `document_node`); empty when the
// browser cannot tell within `timeout_s` (the scan goes on without them).
PressListeners read_press_listeners(CdpSession& s, const std::optional<std::string>& sid, int64_t document_node,
                                    double timeout_s);

}  // namespace qv

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "browser/cdp_session.hpp"

namespace qv {

// What a session's documents (its frames of the same renderer and shadow
// roots included) tell of the presses their elements take beyond the
// snapshot's clickable set, by backend node id.
struct PressHints {
  // Elements listening for a double press or a pointer press of their own.
  std::unordered_set<int64_t> listens;
  // Of those, the ones (and the documents) listening for a double press,
  // and the ones listening for a pointer press.
  std::unordered_set<int64_t> double_press;
  std::unordered_set<int64_t> pointer_press;
  // Elements listening for clicks of their own (read for labels: a label
  // with a click of its own does more than toggle its control).
  std::unordered_set<int64_t> click;
  // Elements listening for "beforeinput" of their own (read for editable
  // roots: a code editor hears the input before the browser edits).
  std::unordered_set<int64_t> before_input;
  // Elements the page's style sheets give a pointer cursor on hover (the
  // innermost: a box whose hover pointer holds others' is left out).
  std::unordered_set<int64_t> hover_pointer;
};

// Whether an event type is a press the clickable set leaves out.
bool is_press_event_type(std::string_view type);

// The press hints of session `sid`, asked of the browser on its document
// (backend node id `document_node`) in frame `frame_id`; what the browser
// cannot tell within `timeout_s` a question is left out (the scan goes on
// without it). The document's object and the scan's own world are kept for
// the session's next scan, which then needs one exchange with the browser
// (three when a hover rule points at elements).
PressHints read_press_hints(CdpSession& s, const std::optional<std::string>& sid, int64_t document_node,
                            const std::string& frame_id, double timeout_s);

}  // namespace qv

// Turn texts shown to people: the terminal/frontend lines of a turn and the
// tool chain of its action block. Pure; never fail on any input text.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace qv {

// The shown fields and their labels, in display order.
extern const std::array<std::pair<std::string_view, std::string_view>, 4> kFieldEmojis;

// One line per present field ("- {label}: {value}"); non-JSON input and
// non-object JSON are handled as the formatter's rules say.
std::string format_response_text(std::string_view text, bool include_action);

// {"name", "time"?, "enter"?} per action of the turn, in execution order.
std::vector<Json> action_tools(std::string_view text);

// Non-ASCII characters of a text replaced by \uXXXX escapes (UTF-16 units).
std::string ascii_escape(std::string_view s);

}  // namespace qv

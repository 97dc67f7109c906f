// A DevTools message read from its text, as every reader of the connection
// reads it: the escape of a lone UTF-16 surrogate (half of a character a
// script cut apart) reads as U+FFFD, and a reply that still cannot be read
// becomes an error reply to its command instead of being lost.
#pragma once
#include <optional>
#include <string>

#include "core/json.hpp"

namespace qv {

inline constexpr std::string_view kUnreadableReply = "the browser's reply could not be read";

// The message as a JSON object. A text that is not a JSON object but whose
// top-level "id" can be told gives {"id": N, "error": {"message":
// kUnreadableReply}}; anything else nullopt. The text may be mended in place.
std::optional<Json> read_devtools_message(std::string& text);
// Whether a reply is one read_devtools_message made for an unreadable text
// (it names no session: the text could not tell).
bool is_unreadable_reply(const Json& reply);

}  // namespace qv

/*
 * Reads a DevTools message text as a JSON object. When the first parse fails, it mends lone
 * surrogate escapes and parses once more; a text that still fails but has a readable id becomes an
 * error reply, which is_unreadable_reply recognizes.
 */
#include "browser/devtools_message.hpp"

#include "browser/cdp_session.hpp"
#include "core/json_surrogates.hpp"

namespace qv {

std::optional<Json> read_devtools_message(std::string& text) {
  auto parsed = parse_json(text);
  if (!parsed.ok() && mend_lone_surrogate_escapes(text.data(), text.size())) parsed = parse_json(text);
  if (parsed.ok() && parsed->is_object()) return std::move(parsed).value();
  // Also reached when the text parses but is not an object, such as a top-level array.
  const std::optional<uint64_t> id = peek_reply_id(text);
  if (!id) return std::nullopt;
  Json reply = Json::object();
  reply["id"] = *id;
  reply["error"] = Json::object();
  reply["error"]["message"] = std::string(kUnreadableReply);
  return reply;
}

bool is_unreadable_reply(const Json& reply) {
  const Json* error = json_get(reply, "error");
  const Json* message = error ? json_get(*error, "message") : nullptr;
  return message && message->is_string() && message->get_ref<const std::string&>() == kUnreadableReply &&
         !json_get(reply, "sessionId");
}

}  // namespace qv

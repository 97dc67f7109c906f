// Anthropic Messages client helpers visible to tests.
#pragma once
#include <string>

#include "core/json.hpp"
#include "llm_provider/dispatch_clients.hpp"

namespace qv {

// {"top_p": 0.5, "top_k": 40}
Json anthropic_sampling_defaults();
// A content as text: null "", text itself, list: non-empty "text" parts joined by "\n".
std::string anthropic_content_text(const Json* content);
// The request body (messages converted, screenshot placed, catalogue options).
Json anthropic_body(const ProviderPayload& p, const Json& messages, const std::string& model, const Screenshot& shot);
Json parse_anthropic_reply(const Json& reply, bool with_tools);

}  // namespace qv

// OpenRouter client helpers visible to tests.
#pragma once
#include <string>

#include "core/json.hpp"
#include "llm_provider/dispatch_clients.hpp"

namespace qv {

Json openrouter_reasoning_option(const std::string& model, const Json& record);
// The chat route's copy of the messages: tool contents flattened (and wrapped
// for Gemini-family models), provider_meta removed, reasoning details replayed.
Json openrouter_chat_messages(const Json& messages, const std::string& model);
Json openrouter_chat_body(const ProviderPayload& p, const Json& messages, const std::string& model,
                          const Screenshot& shot, const Json& record);

}  // namespace qv

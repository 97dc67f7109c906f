// OpenAI client helpers visible to tests.
#pragma once
#include <string>

#include "core/json.hpp"
#include "llm_provider/dispatch_clients.hpp"

namespace qv {

// {"reasoning_effort": E} from the record, else the OpenAI table, else {}.
Json openai_reasoning_option(const std::string& model, const Json& record);
// The chat-completions body (screenshot placed, reasoning effort, tools).
Json openai_chat_body(const ProviderPayload& p, const Json& messages, const std::string& model,
                      const Screenshot& shot, const Json& record);

}  // namespace qv

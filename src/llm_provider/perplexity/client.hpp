// Perplexity client helpers visible to tests.
#pragma once
#include <string>

#include "core/json.hpp"
#include "llm_provider/dispatch_clients.hpp"

namespace qv {

Json perplexity_reasoning_option(const std::string& model, const Json& record);
// The own route's body: model, input, max_output_tokens, reasoning, instructions, tools.
Json perplexity_body(const ProviderPayload& p, const Json& messages, const std::string& model,
                     const Screenshot& shot, const Json& record);
Json parse_perplexity_answer(const Json& answer, bool with_tools);

}  // namespace qv

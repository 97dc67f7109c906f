// The Responses request and reply form, used by the OpenAI, OpenRouter and
// Perplexity clients for models with asynchronous tool calls.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "llm_provider/records.hpp"
#include "llm_provider/tools_dialect.hpp"
#include "llm_provider/transport.hpp"

namespace qv {

struct ResponsesRoute {
  std::string url;  // already through llm_api_url
  std::string api_key;
  std::string model;
  const Json* messages = nullptr;  // ChatMessage array, read only
  const Json* tools = nullptr;     // chat-completions tool list
  std::optional<std::string> screenshot;
  bool cli_agent = false;
  Json reasoning_extra = Json::object();  // members appended after "max_output_tokens"
  Json extra_fields = Json::object();     // members appended after those
  std::string error_label;                // begins every error text
  std::optional<std::string> meta_provider;
};

// A route with the payload's key, tools and cli_agent and the call's inputs.
ResponsesRoute responses_route_for(const ProviderPayload& p, std::string url, const std::string& model,
                                   const Json& messages, const std::optional<std::string>& screenshot);

struct ResponsesInput {
  std::optional<std::string> instructions;
  Json input = Json::array();
};

ResponsesInput messages_to_input(const Json& messages, const std::optional<std::string>& screenshot, bool cli_agent);
// flatten_tools (the flat async tool form) lives with the registry dialects.
Json responses_body(const ResponsesRoute& route);
Result<Json> post_responses(const std::string& url, const HeaderList& headers, const Json& body,
                            const std::string& error_label);
Json parse_responses_output(const Json& answer, const std::optional<std::string>& meta_provider);
void drop_reasoning_items(Json& list);
Json keep_replayable_output_items(const Json& items);
// One request, or two when a failed input replays reasoning items.
Result<Json> responses_request(const ResponsesRoute& route);

}  // namespace qv

// The tool list rewritten in each provider's dialect. Every operation takes a
// JSON array (anything else counts as an empty list), returns a new array of
// the same length and order, and never changes its input.
#pragma once
#include <optional>
#include <string>

#include "core/json.hpp"
#include "llm_provider/records.hpp"

namespace qv {

// [{"type": "function", "function": <copy>}] (OpenRouter, Groq, Together, Cerebras).
Json wrap_functions(const Json& tools);
// OpenAI strict form: additionalProperties false, formerly optional
// properties nullable and required, "strict": true, then wrapped.
Json strict_rewrite(const Json& tools);
// Anthropic: {"name", "input_schema", "description"?}.
Json tools_as_input_schema(const Json& tools);
// Gemini: {"name", "parameters", "description"?}.
Json tools_as_declarations(const Json& tools);
// Perplexity: {"type": "function", "name", "parameters", "description"?}.
Json tools_as_chat_functions(const Json& tools);
// Appends a copy of tool["description"] to entry when it is truthy.
void copy_description(Json& entry, const Json& tool);

// Applies strip_schema_keys to the "input_schema" of every object entry.
void strip_input_schemas(Json& tools);
// The Anthropic provider record: key, cli_agent, and the input-schema tool
// list (none in text mode) with its schemas stripped of list limits.
ProviderService anthropic_service_new(std::string api_key, bool cli_agent, std::optional<Json> tools);

// The Responses endpoint's flat form of a chat-completions tool list:
// {"type": "function", "name", "description", "parameters", "async": true},
// "async" left out for "done" and "exit".
Json flatten_tools(const Json& tools);

}  // namespace qv

// The one entry through which the model manager sends a request to a provider,
// the shared tool-call parser and the endpoint override.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "llm_provider/records.hpp"

namespace qv {

// Sends one request through the client chosen by service.kind. messages is the
// ChatMessage array (never changed), model the model's api_name, screenshot the
// base64 JPEG without prefix, model_record the current catalogue record.
// Result: the ProviderReply (or, chat-completions without tools, the provider's
// raw reply) or the client's error text (Error kind Message). Blocks; call with
// the interpreter lock released. Never sleeps, never prints.
Result<Json> call_provider(ProviderService& service, const Json& messages, const std::string& model,
                           const std::optional<std::string>& screenshot, const Json& model_record);

// A chat-completions message's "tool_calls" as ParsedToolCall list (total).
Json parse_tool_calls(const Json& message);
// A tool call's "arguments" as an object (read_tool_arguments), {} when they
// cannot be read.
Json arguments_object(const Json* value);
// A ParsedToolCall {"id", "name", "arguments"}, whatever shape the provider
// gave the arguments in. Arguments that hold no JSON object read as {} and the
// call gets
// "arguments_unreadable": true, so that it is refused for that and not for
// fields it seems to lack.
Json parsed_tool_call(std::string id, std::string name, const Json* arguments);
// KESTOVA_LLM_API_URL when set and valid UTF-8 (even empty), else default_url.
std::string llm_api_url(std::string_view default_url);

}  // namespace qv

// Records shared by every provider client.
//
// ChatMessage, ProviderReply, ParsedToolCall and ProviderMeta are plain JSON
// values (qv::Json, insertion-ordered):
//   ChatMessage   {"role", "content", "tool_calls"?, "tool_call_id"?, "provider_meta"?, "is_error"?}
//   ProviderReply {"choices": [{"message": {"content", "tool_calls"?, "provider_meta"?}}], "usage"}
//   ParsedToolCall {"id": text, "name": text, "arguments": object}
//   ProviderMeta  {"provider": label, ...client state}
// ProviderService is the per-manager provider record the clients dispatch on.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace qv {

// Variant index order is fixed: the manager and the dispatcher agree on it.
enum class ProviderKind : uint8_t {
  OpenRouter = 0,
  Groq = 1,
  OpenAI = 2,
  Anthropic = 3,
  Google = 4,
  Perplexity = 5,
  Together = 6,
  Cerebras = 7,
};

// Payload of every variant but Google.
struct ProviderPayload {
  std::string api_key;
  std::optional<Json> tools;  // the registry in the provider's dialect (a list); none in text mode
  bool cli_agent = false;     // true: no screenshot is ever sent
  // Together only: set once a 400 was cured by tool_choice "auto"; never cleared.
  std::atomic<bool> together_tool_choice_auto{false};

  ProviderPayload() = default;
  ProviderPayload(std::string key, std::optional<Json> t, bool cli)
      : api_key(std::move(key)), tools(std::move(t)), cli_agent(cli) {}
  ProviderPayload(const ProviderPayload& o)
      : api_key(o.api_key), tools(o.tools), cli_agent(o.cli_agent),
        together_tool_choice_auto(o.together_tool_choice_auto.load(std::memory_order_relaxed)) {}
  ProviderPayload& operator=(const ProviderPayload& o) {
    api_key = o.api_key;
    tools = o.tools;
    cli_agent = o.cli_agent;
    together_tool_choice_auto.store(o.together_tool_choice_auto.load(std::memory_order_relaxed),
                                    std::memory_order_relaxed);
    return *this;
  }
};

// Payload of the Google variant (Gemini API or Vertex AI).
struct GoogleService {
  std::optional<std::string> api_key;  // Gemini route only
  bool cli_agent = false;
  bool vertex = false;
  std::optional<std::string> project;  // Vertex project id
  std::string location = "global";     // Vertex location
  std::optional<Json> tools;           // function declarations after gemini_schema
};

struct ProviderService {
  ProviderKind kind = ProviderKind::OpenRouter;
  ProviderPayload payload;  // every kind but Google
  GoogleService google;     // Google only
};

// Any variant but Google. For Anthropic the caller strips the tool schemas first.
ProviderService provider_service_new(ProviderKind kind, std::string api_key, std::optional<Json> tools,
                                     bool cli_agent);
// The Google variant: absent location -> "global"; tools rewritten by gemini_schema_list.
ProviderService google_service_new(std::optional<std::string> api_key, bool cli_agent, bool vertex,
                                   std::optional<std::string> project, std::optional<std::string> location,
                                   std::optional<Json> tools);

// Removes "maxItems", "minItems" and "strict" at every depth (Anthropic tool schemas).
void strip_schema_keys(Json& v);
// Gemini schema dialect: "additionalProperties" dropped, text "type" values upper-cased.
Json gemini_schema(const Json& v);
Json gemini_schema_list(const Json& list);
// Upper-casing as the Gemini dialect does it (ASCII, then simple Unicode mapping).
std::string upper_text(std::string_view s);

}  // namespace qv

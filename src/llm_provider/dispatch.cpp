/*
 * Routes a request to the client matching the service kind and supplies helpers those clients
 * share: placing a screenshot into a chat-completions message list, wrapping a message and usage
 * into the common reply shape, turning a message's tool_calls into parsed calls with ids and
 * object arguments, and choosing the endpoint from the environment override or a default. The
 * helpers hold no state; parse_tool_calls builds each entry through parsed_tool_call, which reads
 * arguments via read_tool_arguments.
 */
#include "llm_provider/dispatch.hpp"

#include <cstdlib>
#include <optional>

#include "core/fmt.hpp"
#include "core/text.hpp"
#include "llm_provider/dispatch_clients.hpp"
#include "llm_provider/tools_calls.hpp"

namespace qv {

// Google takes service.google rather than the payload; OpenRouter, OpenAI and Perplexity also get
// the catalogue record for per-model options.
Result<Json> call_provider(ProviderService& service, const Json& messages, const std::string& model,
                           const std::optional<std::string>& screenshot, const Json& model_record) {
  switch (service.kind) {
    case ProviderKind::OpenRouter:
      return call_openrouter(service.payload, messages, model, screenshot, model_record);
    case ProviderKind::Groq:
      return call_groq(service.payload, messages, model, screenshot);
    case ProviderKind::OpenAI:
      return call_openai(service.payload, messages, model, screenshot, model_record);
    case ProviderKind::Anthropic:
      return call_anthropic(service.payload, messages, model, screenshot);
    case ProviderKind::Google:
      return call_google(service.google, messages, model, screenshot);
    case ProviderKind::Perplexity:
      return call_perplexity(service.payload, messages, model, screenshot, model_record);
    case ProviderKind::Together:
      return call_together(service.payload, messages, model, screenshot);
    case ProviderKind::Cerebras:
      return call_cerebras(service.payload, messages, model, screenshot);
  }
  // Reached only when service.kind holds a value outside the listed enumerators.
  return Error::msg("unknown provider variant");
}

void place_chat_screenshot(Json& messages, const Screenshot& shot, bool cli_agent) {
  if (!shot || cli_agent || !messages.is_array() || messages.size() < 2) return;
  Json& last = messages.back();
  // A message without a content field gets a text part whose text is null, not an absent part.
  Json old = nullptr;
  if (last.is_object()) {
    auto it = last.find("content");
    if (it != last.end()) old = *it;
  } else {
    // A message that is not an object cannot carry the image; leave it as it is.
    return;
  }
  Json text_part = Json::object();
  text_part["type"] = "text";
  text_part["text"] = std::move(old);
  Json image_part = Json::object();
  image_part["type"] = "image_url";
  image_part["image_url"] = Json::object();
  // The screenshot is the bare base64 text; the data-URL prefix is added here, always as JPEG.
  image_part["image_url"]["url"] = format("data:{};base64,{}", "image/jpeg", *shot);
  last["content"] = Json::array({std::move(text_part), std::move(image_part)});
}

Json provider_reply(Json message, Json usage) {
  Json choice = Json::object();
  choice["message"] = std::move(message);
  Json out = Json::object();
  out["choices"] = Json::array({std::move(choice)});
  out["usage"] = std::move(usage);
  return out;
}

Json arguments_object(const Json* value) {
  auto args = read_tool_arguments(value);
  return args ? std::move(*args) : Json::object();
}

Json parsed_tool_call(std::string id, std::string name, const Json* arguments) {
  auto args = read_tool_arguments(arguments);
  Json call = Json::object();
  call["id"] = std::move(id);
  call["name"] = std::move(name);
  call["arguments"] = args ? std::move(*args) : Json::object();
  if (!args) call["arguments_unreadable"] = true;
  return call;
}

Json parse_tool_calls(const Json& message) {
  Json out = Json::array();
  const Json* calls = json_get(message, "tool_calls");
  if (!calls || !calls->is_array()) return out;
  size_t i = 0;
  for (const auto& el : *calls) {
    // Stands in for a missing function field so the name and arguments lookups below read from an
    // empty object.
    static const Json kEmpty = Json::object();
    const Json* f = json_get(el, "function");
    const Json& fn = f ? *f : kEmpty;
    std::string name;
    if (const Json* n = json_get(fn, "name"); n && n->is_string()) name = n->get<std::string>();
    std::string id;
    if (const Json* idv = json_get(el, "id")) {
      std::string t = json_value_to_text(*idv);
      // An id that reads as empty or as the text None counts as absent.
      if (!t.empty() && t != "None") id = std::move(t);
    }
    // The fallback uses the position in tool_calls, so the third call without an id gets call_2.
    if (id.empty()) id = format("call_{}", i);
    out.push_back(parsed_tool_call(std::move(id), std::move(name), json_get(fn, "arguments")));
    ++i;
  }
  return out;
}

std::string llm_api_url(std::string_view default_url) {
  const char* v = std::getenv("KESTOVA_LLM_API_URL");
  if (v && is_valid_utf8(v)) return std::string(v);
  return std::string(default_url);
}

}  // namespace qv

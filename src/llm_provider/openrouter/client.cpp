// OpenRouter: chat completions with reasoning details carried between turns,
// or the Responses form for async-tools models.
#include "core/fmt.hpp"
#include "core/json_surrogates.hpp"
#include "core/text.hpp"
#include "llm_provider/catalogue.hpp"
#include "llm_provider/dispatch.hpp"
#include "llm_provider/dispatch_catalogue.hpp"
#include "llm_provider/dispatch_clients.hpp"
#include "llm_provider/openrouter/client.hpp"
#include "llm_provider/responses.hpp"
#include "llm_provider/transport.hpp"

namespace qv {

namespace {
constexpr const char* kResponsesUrl = "https://openrouter.ai/api/v1/responses";
constexpr const char* kChatUrl = "https://openrouter.ai/api/v1/chat/completions";
constexpr const char* kLabel = "OpenRouter API request failed";

// True only for a string value equal to t. A null pointer or a non-string gives false.
bool text_is(const Json* v, std::string_view t) { return v && v->is_string() && v->get_ref<const std::string&>() == t; }
}  // namespace

Json openrouter_reasoning_option(const std::string& model, const Json& record) {
  return effort_reasoning_option(openrouter_models(), model, record);
}

// Returns a copy of the messages, and a non-array input comes back unchanged.
Json openrouter_chat_messages(const Json& messages, const std::string& model) {
  Json out = messages;
  if (!out.is_array()) return out;
  std::string lower = to_lower_ascii(model);
  // The test is case-insensitive because the name is lowercased first. "Google/foo" matches by its
  // prefix and "x/Gemini-pro" matches by the substring.
  bool gemini_family = starts_with(lower, "google/") || lower.find("gemini") != std::string::npos;
  for (Json& m : out) {
    if (!m.is_object()) continue;
    if (text_is(json_get(m, "role"), "tool")) {
      // Array content of a tool message is flattened to its text parts joined by newlines, so
      // parts "a" and "b" become "a\nb". Non-text parts are skipped.
      if (m.contains("content") && m["content"].is_array()) {
        std::string joined;
        bool first = true;
        for (const Json& part : m["content"]) {
          if (!text_is(json_get(part, "type"), "text")) continue;
          if (!first) joined.push_back('\n');
          first = false;
          const Json* t = json_get(part, "text");
          if (t && t->is_string()) joined += t->get_ref<const std::string&>();
        }
        m["content"] = joined;
      }
      // For Gemini-family models the tool result is wrapped as a compact JSON string. For example,
      // "ok" becomes {"tool_response":"ok"}, and a missing or null content gives "".
      if (gemini_family) {
        const Json* c = json_get(m, "content");
        std::string t;
        if (c && c->is_string()) t = c->get<std::string>();
        else if (c && !c->is_null()) t = json_value_to_text(*c);
        Json wrapped = Json::object();
        wrapped["tool_response"] = t;
        m["content"] = to_json_compact(wrapped);
      }
    }
    // provider_meta is stripped from every object message, so it never reaches the API.
    auto meta_it = m.find("provider_meta");
    if (meta_it != m.end() && !meta_it->is_null()) {
      // The value is moved out before the erase, because the erase would invalidate meta_it.
      Json meta = std::move(*meta_it);
      m.erase("provider_meta");
      // Reasoning details are replayed only on assistant messages whose meta was written by the
      // OpenRouter chat route below, and only when the details are truthy.
      if (text_is(json_get(m, "role"), "assistant") && text_is(json_get(meta, "provider"), "openrouter")) {
        const Json* rd = json_get(meta, "reasoning_details");
        if (rd && json_truthy(*rd)) m["reasoning_details"] = *rd;
      }
    }
  }
  return out;
}

Json openrouter_chat_body(const ProviderPayload& p, const Json& messages, const std::string& model,
                          const Screenshot& shot, const Json& record) {
  Json msgs = openrouter_chat_messages(messages, model);
  // The screenshot is placed after the tool contents are rewritten, so that rewriting does not see
  // the image part.
  place_chat_screenshot(msgs, shot, p.cli_agent);
  Json body = Json::object();
  body["model"] = model;
  body["messages"] = std::move(msgs);
  body["temperature"] = 0.2;
  body["max_tokens"] = 10000;
  // Asks OpenRouter for fallback routing with providers sorted by throughput.
  body["route"] = "fallback";
  body["provider"] = Json::object();
  body["provider"]["sort"] = "throughput";
  Json opt = openrouter_reasoning_option(model, record);
  for (auto it = opt.begin(); it != opt.end(); ++it) body[it.key()] = it.value();
  if (p.tools) {
    body["tools"] = *p.tools;
    // The record may override tool_choice, and "required" is the default.
    auto choice = record_text(record, "tool_choice");
    body["tool_choice"] = choice ? *choice : std::string("required");
  }
  return body;
}

Result<Json> call_openrouter(const ProviderPayload& p, const Json& messages, const std::string& model,
                             const Screenshot& shot, const Json& record) {
  if (p.tools && record_async_tools(record)) {
    ResponsesRoute route = responses_route_for(p, llm_api_url(kResponsesUrl), model, messages, shot);
    // Unlike the OpenAI client, this passes the whole effort option object as reasoning_extra,
    // without renaming anything.
    route.reasoning_extra = openrouter_reasoning_option(model, record);
    route.extra_fields["provider"] = Json::object();
    route.extra_fields["provider"]["sort"] = "throughput";
    route.error_label = kLabel;
    // Lets the Responses route tag what it records as coming from openrouter.
    route.meta_provider = "openrouter";
    return responses_request(route);
  }

  Json body = openrouter_chat_body(p, messages, model, shot, record);
  const HeaderList headers{{"Authorization", "Bearer " + p.api_key}, {"Content-Type", "application/json"}};
  auto answer = post_json(llm_api_url(kChatUrl), headers, body);
  if (!answer.ok()) return Error::msg(format("{}: {}", kLabel, answer.error().message));
  // The same bound as status >= 400.
  if (answer->status > 399)
    return Error::msg(format("{}: HTTP {}\nResponse Body: {}", kLabel, answer->status, answer->body));
  auto parsed = parse_json_mending_surrogates(answer->body);
  if (!parsed.ok()) return Error::msg(format("{}: {}", kLabel, parsed.error().message));
  // Without tools the parsed answer is returned raw, not shaped by provider_reply.
  if (!p.tools) return std::move(parsed).value();
  const Json& a = *parsed;

  Json r = Json::object();
  if (const Json* ch = json_get(a, "choices"); ch && ch->is_array() && !ch->empty()) {
    if (const Json* msg = json_get(ch->front(), "message")) r = *msg;
  }
  Json msg = Json::object();
  const Json* c = json_get(r, "content");
  msg["content"] = c && json_truthy(*c) ? *c : Json("");
  msg["tool_calls"] = parse_tool_calls(r);
  // Only a non-empty array is kept. It is stored under provider_meta so that
  // openrouter_chat_messages can replay it as reasoning_details on the next turn.
  if (const Json* rd = json_get(r, "reasoning_details"); rd && rd->is_array() && !rd->empty()) {
    Json meta = Json::object();
    meta["provider"] = "openrouter";
    meta["reasoning_details"] = *rd;
    msg["provider_meta"] = std::move(meta);
  }
  Json usage = Json::object();
  // Usage is passed through exactly as the API sent it, with no renaming.
  if (const Json* u = json_get(a, "usage")) usage = *u;
  return provider_reply(std::move(msg), std::move(usage));
}

}  // namespace qv

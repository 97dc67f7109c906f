/*
 * Builds, sends and normalises chat-completions requests for Groq, Together and Cerebras.
 * chat_completions_call gets the label and default URL from settings_of, builds the body with
 * per-provider sampling limits and tool choice, posts it, optionally retries once with tool_choice
 * auto, and, when tools were sent, reshapes the reply into the common provider_reply form; without
 * tools the parsed reply is returned as the provider sent it.
 */
#include "llm_provider/groq/chat_completions.hpp"

#include "core/fmt.hpp"
#include "core/json_surrogates.hpp"
#include "llm_provider/dispatch.hpp"
#include "llm_provider/transport.hpp"

namespace qv {

namespace {

struct ChatSettings {
  const char* label;
  const char* url;
};

ChatSettings settings_of(ChatProvider which) {
  switch (which) {
    case ChatProvider::Groq:
      return {"Groq", "https://api.groq.com/openai/v1/chat/completions"};
    case ChatProvider::Together:
      return {"Together", "https://api.together.xyz/v1/chat/completions"};
    case ChatProvider::Cerebras:
      return {"Cerebras", "https://api.cerebras.ai/v1/chat/completions"};
  }
  // Only reached for a value outside the enumerators; the empty URL then leaves only the
  // environment override to supply an endpoint.
  return {"Groq", ""};
}

Error failure(const ChatSettings& s, const std::string& inner) {
  return Error::msg(format("{} API request failed: {}", s.label, inner));
}

Error status_failure(const ChatSettings& s, uint16_t status, const std::string& body) {
  return Error::msg(format("{} API request failed: HTTP {}\nResponse: {}", s.label, status, body));
}

}  // namespace

Json chat_completions_body(ChatProvider which, const ProviderPayload& p, const Json& messages,
                           const std::string& model, const Screenshot& shot) {
  // The screenshot goes onto a copy so the caller's messages stay unchanged.
  Json msgs = messages;
  place_chat_screenshot(msgs, shot, p.cli_agent);
  Json body = Json::object();
  body["model"] = model;
  body["messages"] = std::move(msgs);
  switch (which) {
    case ChatProvider::Groq:
      body["temperature"] = 0.2;
      body["max_tokens"] = 4000;
      break;
    case ChatProvider::Together:
      body["temperature"] = 0.2;
      body["max_tokens"] = 10000;
      break;
    case ChatProvider::Cerebras:
      body["temperature"] = 1;
      body["top_p"] = 0.95;
      body["seed"] = 42;
      body["max_completion_tokens"] = 32768;
      // Cerebras asks for high reasoning effort for a CLI agent and low for a chat session.
      body["reasoning_effort"] = p.cli_agent ? "high" : "low";
      break;
  }
  if (p.tools) {
    body["tools"] = *p.tools;
    // Auto is used only for Together once the payload's flag has been set; every other case asks
    // for required.
    bool auto_choice = which == ChatProvider::Together && p.together_tool_choice_auto.load(std::memory_order_relaxed);
    body["tool_choice"] = auto_choice ? "auto" : "required";
  }
  return body;
}

Json normalise_chat_reply(const Json& reply) {
  Json message = Json::object();
  if (const Json* choices = json_get(reply, "choices"); choices && choices->is_array() && !choices->empty()) {
    if (const Json* m = json_get(choices->front(), "message")) message = *m;
  }
  Json calls = parse_tool_calls(message);
  Json content = "";
  // Content that json_truthy rejects becomes the empty string.
  if (const Json* c = json_get(message, "content"); c && json_truthy(*c)) content = *c;
  Json usage = Json::object();
  // Usage is copied as the provider gave it, or an empty object when missing.
  if (const Json* u = json_get(reply, "usage")) usage = *u;
  Json msg = Json::object();
  msg["content"] = std::move(content);
  msg["tool_calls"] = std::move(calls);
  return provider_reply(std::move(msg), std::move(usage));
}

Result<Json> chat_completions_call(ChatProvider which, const ProviderPayload& p, std::atomic<bool>* auto_flag,
                                   const Json& messages, const std::string& model, const Screenshot& shot) {
  const ChatSettings s = settings_of(which);
  Json body = chat_completions_body(which, p, messages, model, shot);
  // KESTOVA_LLM_API_URL, when set, replaces the full endpoint, not just the host.
  const std::string url = llm_api_url(s.url);
  const HeaderList headers{{"Authorization", "Bearer " + p.api_key}, {"Content-Type", "application/json"}};

  auto answer = post_json(url, headers, body);
  if (!answer.ok()) return failure(s, answer.error().message);

  // Together rejects "required" on some models with a 400: try "auto" once.
  if (auto_flag && answer->status == 400 && p.tools && !auto_flag->load(std::memory_order_relaxed)) {
    body["tool_choice"] = "auto";
    auto second = post_json(url, headers, body);
    if (second.ok() && second->status < 400) {
      // Success remembers auto in the shared flag, so later bodies start with auto and skip the
      // failing first attempt.
      auto_flag->store(true, std::memory_order_relaxed);
      answer = std::move(second);
    } else {
      // If the retry fails too, the first 400 response body is reported, not the retry's.
      return status_failure(s, 400, answer->body);
    }
  }

  if (answer->status > 399) return status_failure(s, answer->status, answer->body);
  auto parsed = parse_json_mending_surrogates(answer->body);
  if (!parsed.ok()) return failure(s, parsed.error().message);
  if (!p.tools) return std::move(parsed).value();
  return normalise_chat_reply(*parsed);
}

Result<Json> call_groq(const ProviderPayload& p, const Json& messages, const std::string& model,
                       const Screenshot& shot) {
  return chat_completions_call(ChatProvider::Groq, p, nullptr, messages, model, shot);
}

}  // namespace qv

// OpenAI: chat completions, or the Responses form for async-tools models.
#include "core/fmt.hpp"
#include "core/json_surrogates.hpp"
#include "llm_provider/catalogue.hpp"
#include "llm_provider/dispatch.hpp"
#include "llm_provider/dispatch_catalogue.hpp"
#include "llm_provider/dispatch_clients.hpp"
#include "llm_provider/openai/client.hpp"
#include "llm_provider/responses.hpp"
#include "llm_provider/transport.hpp"

namespace qv {

namespace {
constexpr const char* kResponsesUrl = "https://api.openai.com/v1/responses";
constexpr const char* kChatUrl = "https://api.openai.com/v1/chat/completions";
constexpr const char* kLabel = "OpenAI API request failed";
}  // namespace

// The record's own reasoning_effort wins and the OpenAI catalogue entry for the model is the
// fallback. With neither, the result is an empty object, so callers that merge its keys into a
// body add nothing.
Json openai_reasoning_option(const std::string& model, const Json& record) {
  std::optional<std::string> e = record_text(record, "reasoning_effort");
  if (!e) e = catalogue_text_option(openai_models(), model, "reasoning_effort");
  Json out = Json::object();
  if (e) out["reasoning_effort"] = *e;
  return out;
}

Json openai_chat_body(const ProviderPayload& p, const Json& messages, const std::string& model,
                      const Screenshot& shot, const Json& record) {
  Json msgs = messages;
  // The screenshot is attached only when one was given, the caller is not a CLI agent, there are
  // at least two messages and the last one is an object. Otherwise the messages go out unchanged.
  if (shot && !p.cli_agent && msgs.is_array() && msgs.size() >= 2 && msgs.back().is_object()) {
    Json& last = msgs.back();
    Json x = last.contains("content") ? last["content"] : Json();
    // Array content is reduced to the text of its first "text" part, and all other parts are
    // dropped. With no text part the text becomes "". Content that is not an array, or a missing
    // content key (null), is kept as it is for the text part.
    if (x.is_array()) {
      std::string t;
      for (const Json& part : x) {
        const Json* ty = json_get(part, "type");
        if (ty && ty->is_string() && ty->get_ref<const std::string&>() == "text") {
          if (const Json* tx = json_get(part, "text"); tx && tx->is_string()) t = tx->get<std::string>();
          break;
        }
      }
      x = t;
    }
    Json text_part = Json::object();
    text_part["type"] = "text";
    text_part["text"] = std::move(x);
    Json image = Json::object();
    image["type"] = "image_url";
    image["image_url"] = Json::object();
    // The data URL is always labelled image/jpeg, whatever the encoded bytes are.
    image["image_url"]["url"] = format("data:{};base64,{}", "image/jpeg", *shot);
    // The last message's content is replaced by exactly two parts, text first and then the image.
    last["content"] = Json::array({std::move(text_part), std::move(image)});
  }
  Json body = Json::object();
  body["model"] = model;
  body["messages"] = std::move(msgs);
  body["max_completion_tokens"] = 4000;
  body["verbosity"] = "medium";
  Json opt = openai_reasoning_option(model, record);
  // Merges the reasoning option's keys (at most reasoning_effort) into the top level of the body.
  for (auto it = opt.begin(); it != opt.end(); ++it) body[it.key()] = it.value();
  if (p.tools) {
    body["tools"] = *p.tools;
    // "required" makes the model answer with a tool call rather than plain text.
    body["tool_choice"] = "required";
  }
  return body;
}

Result<Json> call_openai(const ProviderPayload& p, const Json& messages, const std::string& model,
                         const Screenshot& shot, const Json& record) {
  // Async-tools models with tools go through the shared Responses request, and the chat body below
  // is never built for them.
  if (p.tools && record_async_tools(record)) {
    ResponsesRoute route = responses_route_for(p, llm_api_url(kResponsesUrl), model, messages, shot);
    Json opt = openai_reasoning_option(model, record);
    if (opt.contains("reasoning_effort")) {
      // The Responses form nests the flat reasoning_effort value as reasoning.effort, so "high"
      // becomes {"reasoning": {"effort": "high"}}.
      route.reasoning_extra["reasoning"] = Json::object();
      route.reasoning_extra["reasoning"]["effort"] = opt["reasoning_effort"];
    }
    route.extra_fields["store"] = false;
    route.error_label = kLabel;
    return responses_request(route);
  }

  Json body = openai_chat_body(p, messages, model, shot, record);
  const HeaderList headers{{"Authorization", "Bearer " + p.api_key}, {"Content-Type", "application/json"}};
  auto answer = post_json(llm_api_url(kChatUrl), headers, body);
  // A transport failure and an HTTP error status (checked next) are reported separately, both
  // under the same label.
  if (!answer.ok()) return Error::msg(format("{}: {}", kLabel, answer.error().message));
  if (answer->status >= 400)
    return Error::msg(format("{}: HTTP {}: {}", kLabel, answer->status, answer->body));
  auto parsed = parse_json_mending_surrogates(answer->body);
  if (!parsed.ok()) return Error::msg(format("{}: {}", kLabel, parsed.error().message));
  const Json& a = *parsed;

  Json m = Json::object();
  // Only the first choice is read. With no choices or no message, m stays an empty object and the
  // reply has empty content.
  if (const Json* ch = json_get(a, "choices"); ch && ch->is_array() && !ch->empty()) {
    if (const Json* msg = json_get(ch->front(), "message")) m = *msg;
  }
  Json content = "";
  // A missing or falsy content, such as null, becomes "".
  if (const Json* c = json_get(m, "content"); c && json_truthy(*c)) content = *c;
  Json usage = Json::object();
  // Renames the provider's usage keys: prompt_tokens becomes input_tokens, completion_tokens
  // becomes output_tokens. A missing key counts as 0, and a non-object usage gives all three as 0.
  // An absent or null usage leaves usage as {}.
  if (const Json* u = json_get(a, "usage"); u && !u->is_null()) {
    static const Json kEmpty = Json::object();
    const Json& uu = u->is_object() ? *u : kEmpty;
    auto pick = [&](const char* k) { return uu.contains(k) ? uu[k] : Json(0); };
    usage["input_tokens"] = pick("prompt_tokens");
    usage["output_tokens"] = pick("completion_tokens");
    usage["total_tokens"] = pick("total_tokens");
  }
  Json msg = Json::object();
  msg["content"] = std::move(content);
  // tool_calls is present only when tools were sent.
  if (p.tools) msg["tool_calls"] = parse_tool_calls(m);
  return provider_reply(std::move(msg), std::move(usage));
}

}  // namespace qv

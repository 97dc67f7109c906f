// Perplexity: its own agent form, or the Responses form for async-tools models.
#include "core/fmt.hpp"
#include "core/json_surrogates.hpp"
#include "core/text.hpp"
#include "llm_provider/catalogue.hpp"
#include "llm_provider/dispatch.hpp"
#include "llm_provider/dispatch_catalogue.hpp"
#include "llm_provider/dispatch_clients.hpp"
#include "llm_provider/perplexity/client.hpp"
#include "llm_provider/responses.hpp"
#include "llm_provider/transport.hpp"

namespace qv {

namespace {
// The agent URL serves both the async-tools Responses route and the own route.
constexpr const char* kAgentUrl = "https://api.perplexity.ai/v1/agent";
constexpr const char* kLabel = "Perplexity API request failed";

bool text_is(const Json* v, std::string_view t) { return v && v->is_string() && v->get_ref<const std::string&>() == t; }
// Gives "" for a missing or non-string value.
std::string text_or_empty(const Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

// json_value_to_text, but "" for a missing value and the fallback rule for ids.
std::string id_text(const Json* v) {
  // A missing value gives "", and so does the text "None". In both cases the caller moves on to
  // its next id source.
  if (!v) return {};
  std::string t = json_value_to_text(*v);
  return t == "None" ? std::string() : t;
}
}  // namespace

Json perplexity_reasoning_option(const std::string& model, const Json& record) {
  return effort_reasoning_option(perplexity_models(), model, record);
}

// Messages are mapped to input items by role: user, assistant, tool and system. Messages without a
// string role, or with any other role, are skipped.
Json perplexity_body(const ProviderPayload& p, const Json& messages, const std::string& model,
                     const Screenshot& shot, const Json& record) {
  Json input = Json::array();
  std::optional<std::string> instructions;
  if (messages.is_array()) {
    for (const Json& m : messages) {
      const Json* rp = json_get(m, "role");
      if (!rp || !rp->is_string()) continue;
      const std::string& role = rp->get_ref<const std::string&>();
      const Json* cp = json_get(m, "content");
      const Json content = cp ? *cp : Json();
      if (role == "user") {
        Json part = Json::object();
        part["type"] = "input_text";
        part["text"] = content_text(content);
        Json item = Json::object();
        item["role"] = "user";
        item["content"] = Json::array({std::move(part)});
        input.push_back(std::move(item));
      } else if (role == "assistant") {
        std::string t = content_text(content);
        // Assistant text that is empty or only whitespace is left out, but the assistant's tool
        // calls are still converted.
        if (!trim_ws(t).empty()) {
          Json part = Json::object();
          part["type"] = "output_text";
          part["text"] = t;
          Json item = Json::object();
          item["role"] = "assistant";
          item["content"] = Json::array({std::move(part)});
          input.push_back(std::move(item));
        }
        const Json* calls = json_get(m, "tool_calls");
        if (calls && calls->is_array()) {
          for (const Json& c : *calls) {
            const Json* f = json_get(c, "function");
            // Arguments are kept as given when they are a string. Any other non-null value is
            // serialised as compact JSON, and missing arguments become "{}".
            std::string args = "{}";
            if (f && f->is_object()) {
              const Json* a = json_get(*f, "arguments");
              if (a && a->is_string()) args = a->get<std::string>();
              else if (a && !a->is_null()) args = to_json_compact(*a);
            }
            Json item = Json::object();
            item["type"] = "function_call";
            item["call_id"] = text_or_empty(json_get(c, "id"));
            item["name"] = f ? text_or_empty(json_get(*f, "name")) : std::string();
            item["arguments"] = std::move(args);
            input.push_back(std::move(item));
          }
        }
      } else if (role == "tool") {
        // A tool message becomes a function_call_output item linked by tool_call_id. A missing id
        // gives "".
        Json item = Json::object();
        item["type"] = "function_call_output";
        item["call_id"] = text_or_empty(json_get(m, "tool_call_id"));
        item["output"] = content_text(content);
        input.push_back(std::move(item));
      } else if (role == "system") {
        // Each system message overwrites instructions, so the last one wins. Missing content gives
        // "", and array content uses only its first text part.
        if (!cp) instructions = std::string();
        else if (content.is_string()) instructions = content.get<std::string>();
        else if (content.is_array()) {
          std::string t;
          for (const Json& part : content) {
            if (part.is_object() && text_is(json_get(part, "type"), "text")) {
              t = text_or_empty(json_get(part, "text"));
              break;
            }
          }
          instructions = t;
        } else {
          instructions = json_value_to_text(content);
        }
      }
    }
  }
  // The image is appended only when the last input item is a user message. Otherwise the
  // screenshot is dropped.
  if (shot && !p.cli_agent && !input.empty()) {
    Json& last = input.back();
    if (text_is(json_get(last, "role"), "user") && last["content"].is_array()) {
      Json part = Json::object();
      part["type"] = "input_image";
      part["image_url"] = format("data:{};base64,{}", "image/jpeg", *shot);
      last["content"].push_back(std::move(part));
    }
  }
  Json body = Json::object();
  body["model"] = model;
  body["input"] = std::move(input);
  body["max_output_tokens"] = 10000;
  Json opt = perplexity_reasoning_option(model, record);
  for (auto it = opt.begin(); it != opt.end(); ++it) body[it.key()] = it.value();
  // An empty instructions string is left out of the body.
  if (instructions && !instructions->empty()) body["instructions"] = *instructions;
  if (p.tools) {
    body["tools"] = *p.tools;
    body["tool_choice"] = "required";
  }
  return body;
}

// Walks the output items. Function calls are collected only when tools were sent, and text comes
// only from message items.
Json parse_perplexity_answer(const Json& a, bool with_tools) {
  std::string text;
  Json calls = Json::array();
  const Json* out = json_get(a, "output");
  if (out && out->is_array()) {
    for (const Json& it : *out) {
      const Json* ty = json_get(it, "type");
      if (!ty || !ty->is_string()) continue;
      const std::string& t = ty->get_ref<const std::string&>();
      if (t == "function_call" && with_tools) {
        std::string id = id_text(json_get(it, "call_id"));
        // Ids fall back from call_id, to id, to call_N, where N is the number of calls already
        // collected. So the third call with no ids is named "call_2".
        if (id.empty()) id = id_text(json_get(it, "id"));
        if (id.empty()) id = format("call_{}", calls.size());
        calls.push_back(parsed_tool_call(std::move(id), text_or_empty(json_get(it, "name")), json_get(it, "arguments")));
      } else if (t == "message") {
        const Json* content = json_get(it, "content");
        if (!content || !content->is_array()) continue;
        for (const Json& part : *content) {
          // Only the first output_text found across all message items is kept. Later text parts
          // are ignored.
          if (text.empty() && part.is_object() && text_is(json_get(part, "type"), "output_text"))
            text = text_or_empty(json_get(part, "text"));
        }
      }
    }
  }
  Json msg = Json::object();
  msg["content"] = std::move(text);
  // tool_calls is present only when tools were sent, and then it may be an empty array.
  if (with_tools) msg["tool_calls"] = std::move(calls);
  Json usage = Json::object();
  if (const Json* u = json_get(a, "usage")) usage = *u;
  return provider_reply(std::move(msg), std::move(usage));
}

Result<Json> call_perplexity(const ProviderPayload& p, const Json& messages, const std::string& model,
                             const Screenshot& shot, const Json& record) {
  if (p.tools && record_async_tools(record)) {
    ResponsesRoute route = responses_route_for(p, llm_api_url(kAgentUrl), model, messages, shot);
    route.reasoning_extra = perplexity_reasoning_option(model, record);
    route.error_label = kLabel;
    return responses_request(route);
  }
  Json body = perplexity_body(p, messages, model, shot, record);
  const HeaderList headers{{"Authorization", "Bearer " + p.api_key}, {"Content-Type", "application/json"}};
  auto answer = post_json(llm_api_url(kAgentUrl), headers, body);
  if (!answer.ok()) return Error::msg(format("{}: {}", kLabel, answer.error().message));
  if (answer->status > 399)
    return Error::msg(format("{}: HTTP {}\nResponse Body: {}", kLabel, answer->status, answer->body));
  auto parsed = parse_json_mending_surrogates(answer->body);
  if (!parsed.ok()) return Error::msg(format("{}: {}", kLabel, parsed.error().message));
  // Any provider_meta on the answer is not carried over, because parse_perplexity_answer builds
  // only content, tool_calls and usage.
  return parse_perplexity_answer(*parsed, p.tools.has_value());
}

}  // namespace qv

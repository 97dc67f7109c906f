// Anthropic Messages API: system text aside, tool results gathered into user
// turns, the screenshot as an image block on the last user turn.
#include "llm_provider/anthropic/client.hpp"

#include "core/fmt.hpp"
#include "core/json_surrogates.hpp"
#include "core/text.hpp"
#include "llm_provider/catalogue.hpp"
#include "llm_provider/dispatch.hpp"
#include "llm_provider/dispatch_catalogue.hpp"
#include "llm_provider/transport.hpp"

namespace qv {

namespace {
// call_anthropic passes this through llm_api_url before posting, so the address actually used is
// whatever that function returns for it.
constexpr const char* kUrl = "https://api.anthropic.com/v1/messages";
constexpr const char* kLabel = "Anthropic API request failed";

// True only for a present string value equal to t, so a missing, null or non-string "type" never
// matches any block kind.
bool text_is(const Json* v, std::string_view t) { return v && v->is_string() && v->get_ref<const std::string&>() == t; }
// Gives the string itself or "" when the value is missing or not a string, so callers cannot tell
// an absent field from an empty one.
std::string nonempty_text(const Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

// The cache_control value given to tool_result blocks that were marked and to the system entry.
Json ephemeral() {
  Json c = Json::object();
  c["type"] = "ephemeral";
  return c;
}

// Only the first element is checked, so a user turn counts as a tool-result turn when its content
// array opens with a tool_result block; such turns absorb later tool messages and never receive
// the screenshot.
bool begins_with_tool_result(const Json& content) {
  return content.is_array() && !content.empty() && text_is(json_get(content.front(), "type"), "tool_result");
}
}  // namespace

Json anthropic_sampling_defaults() {
  Json s = Json::object();
  s["top_p"] = 0.5;
  s["top_k"] = 40;
  return s;
}

// Example:
// [{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":""},{"type":"text","text":"b"}]
// gives "a\nb"; the first flag puts "\n" only between kept parts, so skipped parts leave no blank
// lines.
std::string anthropic_content_text(const Json* content) {
  if (!content || content->is_null()) return {};
  if (content->is_string()) return content->get<std::string>();
  if (content->is_array()) {
    std::string out;
    bool first = true;
    for (const Json& part : *content) {
      if (!text_is(json_get(part, "type"), "text")) continue;
      const Json* t = json_get(part, "text");
      if (!t || !t->is_string() || t->get_ref<const std::string&>().empty()) continue;
      if (!first) out.push_back('\n');
      first = false;
      out += t->get_ref<const std::string&>();
    }
    return out;
  }
  // Numbers, booleans and objects fall through to json_value_to_text.
  return json_value_to_text(*content);
}

// Walks the messages in order. Non-array input yields an empty message list. System messages are
// lifted out of the list rather than sent as turns.
Json anthropic_body(const ProviderPayload& p, const Json& messages, const std::string& model, const Screenshot& shot) {
  Json out = Json::array();
  std::optional<Json> system;
  // Static, so a message without content can be copied as JSON null by reference.
  static const Json kNull;
  if (messages.is_array()) {
    for (const Json& m : messages) {
      const Json* rp = json_get(m, "role");
      std::string role = rp && rp->is_string() ? rp->get<std::string>() : std::string();
      const Json* content = json_get(m, "content");
      if (role == "system") {
        // A later system message replaces an earlier one, and one without content clears it, so
        // only the last surviving system text is sent.
        if (content) system = *content;
        else system.reset();
      } else if (role == "tool") {
        Json block = Json::object();
        block["type"] = "tool_result";
        block["tool_use_id"] = nonempty_text(json_get(m, "tool_call_id"));
        block["content"] = anthropic_content_text(content);
        // The key is omitted unless is_error is truthy, never sent as false.
        if (const Json* e = json_get(m, "is_error"); e && json_truthy(*e)) block["is_error"] = true;
        // The content is flattened to text, so a cache_control on any of its parts is carried over
        // as an ephemeral cache_control on the whole block.
        bool marked = false;
        if (content && content->is_array())
          for (const Json& part : *content)
            if (part.is_object() && part.contains("cache_control")) marked = true;
        if (marked) block["cache_control"] = ephemeral();
        // Consecutive tool messages merge. Two tool messages in a row give one user turn holding
        // two tool_result blocks. A plain user message between them makes the second start a new
        // turn.
        if (!out.empty() && text_is(json_get(out.back(), "role"), "user") &&
            begins_with_tool_result(out.back()["content"])) {
          out.back()["content"].push_back(std::move(block));
        } else {
          Json msg = Json::object();
          msg["role"] = "user";
          msg["content"] = Json::array({std::move(block)});
          out.push_back(std::move(msg));
        }
      } else if (role == "assistant" && json_get(m, "tool_calls") && (*json_get(m, "tool_calls")).is_array() &&
                 !(*json_get(m, "tool_calls")).empty()) {
        Json blocks = Json::array();
        std::string t = anthropic_content_text(content);
        // Content that is null or only white space adds no text block, leaving the turn with just
        // its tool_use blocks.
        if (!trim_ws(t).empty()) {
          Json tb = Json::object();
          tb["type"] = "text";
          tb["text"] = t;
          blocks.push_back(std::move(tb));
        }
        for (const Json& call : *json_get(m, "tool_calls")) {
          static const Json kEmpty = Json::object();
          const Json* f = json_get(call, "function");
          // A call without "function" reads from an empty object, giving name "" and passing a
          // null arguments pointer to arguments_object.
          const Json& fn = f ? *f : kEmpty;
          Json use = Json::object();
          use["type"] = "tool_use";
          use["id"] = nonempty_text(json_get(call, "id"));
          use["name"] = nonempty_text(json_get(fn, "name"));
          use["input"] = arguments_object(json_get(fn, "arguments"));
          blocks.push_back(std::move(use));
        }
        Json msg = Json::object();
        msg["role"] = "assistant";
        msg["content"] = std::move(blocks);
        out.push_back(std::move(msg));
      } else {
        Json msg = Json::object();
        // The role is copied as is, so a missing or non-string role becomes "".
        msg["role"] = role;
        msg["content"] = content ? *content : kNull;
        out.push_back(std::move(msg));
      }
    }
  }
  // The image goes only on a final plain user turn, and only for a non-CLI-agent payload. If the
  // last turn is assistant or tool-result, the screenshot is dropped.
  if (shot && !p.cli_agent && !out.empty() && text_is(json_get(out.back(), "role"), "user") &&
      !begins_with_tool_result(out.back()["content"])) {
    Json& last = out.back();
    Json old = last["content"];
    // The content is replaced by exactly a text block and an image block. A string stays as the
    // text. For an array, only the first text part survives, or "" if there is none, and any other
    // parts are discarded.
    Json text = old;
    if (old.is_array()) {
      text = "";
      for (const Json& part : old) {
        if (text_is(json_get(part, "type"), "text")) {
          text = nonempty_text(json_get(part, "text"));
          break;
        }
      }
    }
    Json tb = Json::object();
    tb["type"] = "text";
    tb["text"] = std::move(text);
    Json src = Json::object();
    src["type"] = "base64";
    src["media_type"] = "image/jpeg";
    src["data"] = *shot;
    Json img = Json::object();
    img["type"] = "image";
    img["source"] = std::move(src);
    last["content"] = Json::array({std::move(tb), std::move(img)});
  }

  Json body = Json::object();
  body["model"] = model;
  body["messages"] = std::move(out);
  // Fixed output cap, independent of the model.
  body["max_tokens"] = 4000;
  // Catalogue lookups use the model key as given. "sampling" merges top_p and top_k into the body.
  // A text "effort" option adds adaptive thinking plus output_config.effort.
  if (catalogue_flag(anthropic_models(), model, "sampling")) {
    Json s = anthropic_sampling_defaults();
    for (auto it = s.begin(); it != s.end(); ++it) body[it.key()] = it.value();
  }
  if (auto effort = catalogue_text_option(anthropic_models(), model, "effort")) {
    body["thinking"] = Json::object();
    body["thinking"]["type"] = "adaptive";
    body["output_config"] = Json::object();
    body["output_config"]["effort"] = *effort;
  }
  // Sent as a single text entry with an ephemeral cache_control, and only when json_truthy accepts
  // the value. The value is placed in "text" unchanged.
  if (system && json_truthy(*system)) {
    Json entry = Json::object();
    entry["type"] = "text";
    entry["text"] = *system;
    entry["cache_control"] = ephemeral();
    body["system"] = Json::array({std::move(entry)});
  }
  // Whenever tools are given, tool_choice "any" is sent with them.
  if (p.tools) {
    body["tools"] = *p.tools;
    body["tool_choice"] = Json::object();
    body["tool_choice"]["type"] = "any";
  }
  return body;
}

// Missing or non-array content reads as no blocks. Without tools, the reply text is the first text
// block only, even if empty. With tools, all non-empty text blocks are joined by "\n" and tool_use
// blocks become calls.
Json parse_anthropic_reply(const Json& reply, bool with_tools) {
  static const Json kNone = Json::array();
  const Json* cp = json_get(reply, "content");
  const Json& blocks = cp && cp->is_array() ? *cp : kNone;
  Json msg = Json::object();
  if (!with_tools) {
    std::string text;
    for (const Json& b : blocks) {
      if (text_is(json_get(b, "type"), "text")) {
        text = nonempty_text(json_get(b, "text"));
        break;
      }
    }
    msg["content"] = std::move(text);
  } else {
    std::string text;
    bool any = false;
    Json calls = Json::array();
    size_t i = 0;
    for (const Json& b : blocks) {
      if (text_is(json_get(b, "type"), "text")) {
        std::string piece = nonempty_text(json_get(b, "text"));
        if (!piece.empty()) {
          if (any) text.push_back('\n');
          text += piece;
          any = true;
        }
      } else if (text_is(json_get(b, "type"), "tool_use")) {
        std::string id;
        if (const Json* idv = json_get(b, "id")) id = json_value_to_text(*idv);
        // i counts every content block, not just tool_use ones. For [text, tool_use without id],
        // the call id becomes "call_1". An id of "None" is replaced in the same way.
        if (id.empty() || id == "None") id = format("call_{}", i);
        calls.push_back(parsed_tool_call(std::move(id), nonempty_text(json_get(b, "name")), json_get(b, "input")));
      }
      ++i;
    }
    msg["content"] = std::move(text);
    msg["tool_calls"] = std::move(calls);
  }
  Json usage = Json::object();
  // Usage is copied verbatim when present, else sent on as an empty object.
  if (const Json* u = json_get(reply, "usage")) usage = *u;
  return provider_reply(std::move(msg), std::move(usage));
}

Result<Json> call_anthropic(const ProviderPayload& p, const Json& messages, const std::string& model,
                            const Screenshot& shot) {
  Json body = anthropic_body(p, messages, model, shot);
  const HeaderList headers{
      {"x-api-key", p.api_key}, {"anthropic-version", "2023-06-01"}, {"content-type", "application/json"}};
  auto answer = post_json(llm_api_url(kUrl), headers, body);
  if (!answer.ok()) return Error::msg(format("{}: {}", kLabel, answer.error().message));
  // Any status of 400 or more is an error carrying the raw body. Lower statuses go on to JSON
  // parsing.
  if (answer->status > 399)
    return Error::msg(format("{}: HTTP {}\nResponse Body: {}", kLabel, answer->status, answer->body));
  auto parsed = parse_json_mending_surrogates(answer->body);
  if (!parsed.ok()) return Error::msg(format("{}: {}", kLabel, parsed.error().message));
  // with_tools follows whether the payload carried tools, matching the tool_choice decision in the
  // body.
  return parse_anthropic_reply(*parsed, p.tools.has_value());
}

}  // namespace qv

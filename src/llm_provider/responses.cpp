/*
 * Converts the shared ChatMessage history into a Responses request, posts it, and turns the answer
 * back into the chat-completions ProviderReply shape. responses_request drives the flow:
 * responses_body runs messages_to_input and merges the route's extra members, post_responses sends
 * the body and screens errors and incomplete statuses, and parse_responses_output collects text,
 * tool calls and usage. Output items worth replaying are saved in provider_meta.responses_output,
 * and messages_to_input feeds them back verbatim on the next turn. When a request that replays
 * reasoning items fails, it is sent once more with those items removed.
 */
#include "llm_provider/responses.hpp"

#include "core/fmt.hpp"
#include "core/json_surrogates.hpp"
#include "core/stdout.hpp"
#include "core/text.hpp"
#include "llm_provider/dispatch.hpp"

namespace qv {

namespace {

// A null pointer or a non-string value both count as not text, so json_get results can be passed
// in directly.
bool is_text(const Json* v) { return v && v->is_string(); }
// Callers check is_text first; the returned reference points into v.
const std::string& text_of(const Json& v) { return v.get_ref<const std::string&>(); }

std::string text_or_empty(const Json* v) { return is_text(v) ? text_of(*v) : std::string(); }

bool type_is(const Json& item, std::string_view t) {
  const Json* ty = json_get(item, "type");
  return is_text(ty) && text_of(*ty) == t;
}

// A missing or non-text "status" counts as completed.
bool call_completed(const Json& item) {
  const Json* st = json_get(item, "status");
  return !is_text(st) || text_of(*st) == "completed";
}

// Only "done" and "exit" are treated as synchronous; every other tool name is marked async.
bool is_sync_name(std::string_view n) { return n == "done" || n == "exit"; }

Json obj() { return Json::object(); }

}  // namespace

// The route keeps messages and the payload's tools as pointers, so both must outlive it;
// error_label, meta_provider and the extra members keep their defaults for the caller to fill.
ResponsesRoute responses_route_for(const ProviderPayload& p, std::string url, const std::string& model,
                                   const Json& messages, const std::optional<std::string>& screenshot) {
  ResponsesRoute route;
  route.url = std::move(url);
  route.api_key = p.api_key;
  route.model = model;
  route.messages = &messages;
  route.tools = p.tools ? &*p.tools : nullptr;
  route.screenshot = screenshot;
  route.cli_agent = p.cli_agent;
  return route;
}

ResponsesInput messages_to_input(const Json& messages, const std::optional<std::string>& screenshot,
                                 bool cli_agent) {
  ResponsesInput out;
  if (messages.is_array()) {
    for (const Json& m : messages) {
      if (!m.is_object()) continue;
      std::string role = text_or_empty(json_get(m, "role"));
      const Json* cp = json_get(m, "content");
      const Json content = cp ? *cp : Json();
      // Each system message overwrites instructions, so only the last one is sent.
      if (role == "system") {
        out.instructions = content_text(content);
      } else if (role == "user") {
        Json part = obj();
        part["type"] = "input_text";
        part["text"] = content_text(content);
        Json item = obj();
        item["role"] = "user";
        item["content"] = Json::array({std::move(part)});
        out.input.push_back(std::move(item));
      } else if (role == "assistant") {
        const Json* meta = json_get(m, "provider_meta");
        // An assistant turn with saved Responses output is replayed item by item instead of its
        // text and tool_calls, keeping reasoning items and call ids exactly as the server returned
        // them.
        if (const Json* replay = meta ? json_get(*meta, "responses_output") : nullptr; replay && replay->is_array()) {
          for (const Json& it : *replay) out.input.push_back(it);
          continue;
        }
        std::string t = content_text(content);
        // Empty or whitespace-only assistant text adds no message item, though that turn's tool
        // calls are still added.
        if (!trim_ws(t).empty()) {
          Json part = obj();
          part["type"] = "output_text";
          part["text"] = t;
          Json item = obj();
          item["role"] = "assistant";
          item["content"] = Json::array({std::move(part)});
          out.input.push_back(std::move(item));
        }
        const Json* calls = json_get(m, "tool_calls");
        if (calls && calls->is_array()) {
          for (const Json& c : *calls) {
            static const Json kEmpty = Json::object();
            const Json* f = json_get(c, "function");
            const Json& fn = f ? *f : kEmpty;
            std::string name = text_or_empty(json_get(fn, "name"));
            std::string args;
            const Json* a = json_get(fn, "arguments");
            // Arguments are sent as text: a string is used as is, a missing or null value becomes
            // "{}", and an object such as {"id":3} is serialised compactly.
            if (is_text(a)) args = text_of(*a);
            else if (!a || a->is_null()) args = "{}";
            else args = to_json_compact(*a);
            Json item = obj();
            item["type"] = "function_call";
            item["call_id"] = text_or_empty(json_get(c, "id"));
            item["name"] = name;
            item["arguments"] = std::move(args);
            // The same done/exit rule as parse_responses_output, so e.g. a "click" call is sent
            // with async true while "done" gets no flag.
            if (!is_sync_name(name)) item["async"] = true;
            out.input.push_back(std::move(item));
          }
        }
      } else if (role == "tool") {
        Json item = obj();
        item["type"] = "function_call_output";
        // A tool result links to its call only through call_id; a missing tool_call_id gives an
        // empty id.
        item["call_id"] = text_or_empty(json_get(m, "tool_call_id"));
        item["output"] = content_text(content);
        out.input.push_back(std::move(item));
      }
    }
  }
  // The image goes only onto the last input item, and only when it is a user message; e.g. a
  // history ending in a tool output gets no image.
  if (screenshot && !cli_agent && !out.input.empty()) {
    Json& last = out.input.back();
    const Json* role = json_get(last, "role");
    if (is_text(role) && text_of(*role) == "user" && last["content"].is_array()) {
      Json part = obj();
      part["type"] = "input_image";
      // The screenshot text is embedded in a JPEG base64 data URL.
      part["image_url"] = format("data:{};base64,{}", "image/jpeg", *screenshot);
      last["content"].push_back(std::move(part));
    }
  }
  return out;
}

Json responses_body(const ResponsesRoute& route) {
  // These static empty arrays are used when the route has no messages or tools, so the body always
  // carries input and tools arrays.
  static const Json kNoMessages = Json::array();
  static const Json kNoTools = Json::array();
  ResponsesInput in = messages_to_input(route.messages ? *route.messages : kNoMessages, route.screenshot,
                                        route.cli_agent);
  Json body = obj();
  body["model"] = route.model;
  // Empty instructions are left out rather than sent as an empty string.
  if (in.instructions && !in.instructions->empty()) body["instructions"] = *in.instructions;
  body["input"] = std::move(in.input);
  body["max_output_tokens"] = 2000;
  // Members are written in order, so reasoning_extra can replace model, input or the token limit,
  // and extra_fields can replace all of those; tools and tool_choice come last and always win.
  if (route.reasoning_extra.is_object())
    for (auto it = route.reasoning_extra.begin(); it != route.reasoning_extra.end(); ++it) body[it.key()] = it.value();
  if (route.extra_fields.is_object())
    for (auto it = route.extra_fields.begin(); it != route.extra_fields.end(); ++it) body[it.key()] = it.value();
  body["tools"] = flatten_tools(route.tools ? *route.tools : kNoTools);
  // "required" asks the model to call at least one tool on every turn.
  body["tool_choice"] = "required";
  return body;
}

Result<Json> post_responses(const std::string& url, const HeaderList& headers, const Json& body,
                            const std::string& label) {
  // Transport failures, HTTP 400 and above, unparseable bodies and a non-null "error" member each
  // become an error that starts with label.
  auto answer = post_json(url, headers, body);
  if (!answer.ok()) return Error::msg(format("{}: {}", label, answer.error().message));
  if (answer->status >= 400)
    return Error::msg(format("{}: HTTP {}\nResponse Body: {}", label, answer->status, answer->body));
  auto parsed = parse_json_mending_surrogates(answer->body);
  if (!parsed.ok()) return Error::msg(format("{}: {}", label, parsed.error().message));
  Json a = std::move(parsed).value();
  // A non-object answer skips the error and status checks and is returned as parsed.
  if (!a.is_object()) return a;
  if (auto it = a.find("error"); it != a.end() && !it->is_null())
    return Error::msg(format("{}: Responses error: {}", label, to_json_compact(*it)));
  const Json* st = json_get(a, "status");
  // A missing or non-text status is read as completed.
  std::string status = is_text(st) ? text_of(*st) : std::string("completed");
  if (status == "completed") return a;

  std::optional<std::string> reason;
  const Json* details = json_get(a, "incomplete_details");
  if (details && details->is_object()) {
    const Json* r = json_get(*details, "reason");
    if (is_text(r)) reason = text_of(*r);
  }
  const Json* out = json_get(a, "output");
  size_t n = out && out->is_array() ? out->size() : 0;
  std::optional<size_t> found;
  // Searches from the end for the last completed function_call; every item before it, earlier
  // calls included, is kept.
  for (size_t k = n; k-- > 0;) {
    const Json& item = (*out)[k];
    if (item.is_object() && type_is(item, "function_call") && call_completed(item)) {
      found = k;
      break;
    }
  }
  // Only an answer cut off by max_output_tokens after a finished call is salvaged. Example: output
  // [reasoning, call completed, call in_progress] gives i = 1, so two items are kept, one is
  // dropped and the status becomes completed.
  if (found && reason && *reason == "max_output_tokens") {
    size_t i = *found;
    write_stdout(format("   Responses status incomplete after {} complete call(s): accepted, {} trailing item(s) dropped\n",
                          i + 1, n - i - 1));
    Json cut = a;
    Json kept = Json::array();
    for (size_t k = 0; k <= i; ++k) kept.push_back((*out)[k]);
    cut["output"] = std::move(kept);
    cut["status"] = "completed";
    return cut;
  }
  // Any other unfinished status, or max_output_tokens with no finished call, becomes an error
  // carrying the incomplete_details JSON.
  return Error::msg(format("{}: Responses status {}: {}", label, status,
                           details ? to_json_compact(*details) : std::string("null")));
}

// Reasoning items without non-empty encrypted_content and function calls whose status is not
// completed are dropped; everything else is kept, including non-object items and objects without a
// type.
Json keep_replayable_output_items(const Json& items) {
  Json out = Json::array();
  if (!items.is_array()) return out;
  for (const Json& it : items) {
    const Json* ty = json_get(it, "type");
    if (it.is_object() && is_text(ty)) {
      const std::string& t = text_of(*ty);
      if (t == "reasoning") {
        const Json* enc = json_get(it, "encrypted_content");
        if (!is_text(enc) || text_of(*enc).empty()) continue;
      } else if (t == "function_call" && !call_completed(it)) {
        continue;
      }
    }
    out.push_back(it);
  }
  return out;
}

Json parse_responses_output(const Json& answer, const std::optional<std::string>& meta_provider) {
  static const Json kNone = Json::array();
  const Json* op = json_get(answer, "output");
  const Json& items = op && op->is_array() ? *op : kNone;

  std::string text;
  Json calls = Json::array();
  bool any_async_needed = false, any_async = false;
  for (const Json& it : items) {
    if (!it.is_object()) continue;
    // Text comes from the first output_text part found; once text is non-empty, later message
    // items are ignored.
    if (type_is(it, "message") && text.empty()) {
      const Json* content = json_get(it, "content");
      if (content && content->is_array()) {
        for (const Json& part : *content) {
          if (type_is(part, "output_text")) {
            text = text_or_empty(json_get(part, "text"));
            break;
          }
        }
      }
    } else if (type_is(it, "function_call")) {
      const Json* nm = json_get(it, "name");
      // The async check counts every function_call, including unfinished ones, and warns when some
      // call needs async but none carries async true.
      if (!is_text(nm) || !is_sync_name(text_of(*nm))) any_async_needed = true;
      if (const Json* as = json_get(it, "async"); as && as->is_boolean() && as->get<bool>()) any_async = true;
      // Unfinished calls still count toward the async check but are not returned as tool calls.
      if (!call_completed(it)) continue;
      std::string id = text_or_empty(json_get(it, "call_id"));
      if (id.empty()) id = text_or_empty(json_get(it, "id"));
      // The id falls back from call_id to id to a position-based name, e.g. "call_2" when two
      // calls are already collected.
      if (id.empty()) id = format("call_{}", calls.size());
      calls.push_back(parsed_tool_call(std::move(id), text_or_empty(nm), json_get(it, "arguments")));
    }
  }
  if (any_async_needed && !any_async)
    write_stdout("⚠️ Responses route returned no async function_call: the async tool flags were dropped upstream, expect one call per turn\n");

  Json message = obj();
  message["content"] = std::move(text);
  message["tool_calls"] = std::move(calls);
  // provider_meta is attached only when a provider label is given and at least one item survives
  // filtering; messages_to_input replays it on the next turn.
  if (meta_provider) {
    Json kept = keep_replayable_output_items(items);
    if (!kept.empty()) {
      Json meta = obj();
      meta["provider"] = *meta_provider;
      meta["responses_output"] = std::move(kept);
      message["provider_meta"] = std::move(meta);
    }
  }
  Json usage = obj();
  // Usage is copied as given, or stays an empty object when missing; cached_tokens from
  // input_tokens_details is also copied under prompt_tokens_details.
  if (const Json* u = json_get(answer, "usage")) usage = *u;
  if (usage.is_object()) {
    const Json* det = json_get(usage, "input_tokens_details");
    if (det && det->is_object() && det->contains("cached_tokens")) {
      Json ptd = obj();
      ptd["cached_tokens"] = (*det)["cached_tokens"];
      usage["prompt_tokens_details"] = std::move(ptd);
    }
  }
  Json choice = obj();
  choice["message"] = std::move(message);
  Json result = obj();
  result["choices"] = Json::array({std::move(choice)});
  result["usage"] = std::move(usage);
  return result;
}

// Moves non-reasoning items into a new array in their original order; a non-array is left
// unchanged.
void drop_reasoning_items(Json& list) {
  if (!list.is_array()) return;
  Json kept = Json::array();
  for (auto& it : list)
    if (!(it.is_object() && type_is(it, "reasoning"))) kept.push_back(std::move(it));
  list = std::move(kept);
}

Result<Json> responses_request(const ResponsesRoute& route) {
  Json body = responses_body(route);
  const HeaderList headers{{"Authorization", "Bearer " + route.api_key}, {"Content-Type", "application/json"}};
  auto first = post_responses(route.url, headers, body, route.error_label);
  if (first.ok()) return parse_responses_output(*first, route.meta_provider);

  // A retry is tried only when the sent input itself replayed reasoning items; otherwise the first
  // error is returned.
  bool replays_reasoning = false;
  for (const Json& it : body["input"])
    if (it.is_object() && type_is(it, "reasoning")) replays_reasoning = true;
  if (!replays_reasoning) return std::move(first).error();

  const std::string& err = first.error().message;
  // Only the first line of the error is logged, e.g. "label: HTTP 400" from a message that goes on
  // with the response body; a carriage return just before the newline is removed.
  std::string line = err.substr(0, err.find('\n'));
  if (!line.empty() && line.back() == '\r' && err.find('\n') != std::string::npos) line.pop_back();
  write_stdout(format("   Responses request failed ({}); retrying once without the replayed reasoning items\n", line));
  // The retry posts a copy, so body itself is unchanged; a second failure is returned with no
  // further attempt.
  Json second_body = body;
  drop_reasoning_items(second_body["input"]);
  auto second = post_responses(route.url, headers, second_body, route.error_label);
  if (!second.ok()) return std::move(second).error();
  return parse_responses_output(*second, route.meta_provider);
}

}  // namespace qv

// Google generateContent over the Gemini API (API key) or Vertex AI (gcloud
// token). Thought signatures and provider call ids travel in provider_meta.
#include "llm_provider/google/client.hpp"

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "core/fmt.hpp"
#include "core/json_surrogates.hpp"
#include "core/text.hpp"
#include "llm_provider/catalogue.hpp"
#include "llm_provider/dispatch.hpp"
#include "llm_provider/dispatch_catalogue.hpp"
#include "llm_provider/google/vertex_token.hpp"
#include "llm_provider/transport.hpp"

namespace qv {

namespace {
constexpr const char* kGeminiHost = "https://generativelanguage.googleapis.com";
constexpr const char* kVertexHost = "aiplatform.googleapis.com";
constexpr const char* kLabel = "Google Gemini API request failed";

bool text_is(const Json* v, std::string_view t) { return v && v->is_string() && v->get_ref<const std::string&>() == t; }
std::string text_or_empty(const Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

Json text_part(std::string t) {
  Json p = Json::object();
  p["text"] = std::move(t);
  return p;
}

Json entry(const char* role, Json parts) {
  Json e = Json::object();
  e["role"] = role;
  e["parts"] = std::move(parts);
  return e;
}

// An empty string passes, so callers check emptiness themselves where it matters.
bool safe_vertex_name(std::string_view s) {
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_' || c == '-')) return false;
  return true;
}

Error fail(const std::string& inner) { return Error::msg(format("{}: {}", kLabel, inner)); }
}  // namespace

// Converts chat messages into Gemini contents: system text becomes systemInstruction (the last
// system message wins), user and tool messages become user entries, assistant messages become
// model entries. call_names maps each assistant tool-call id to its function name so a later tool
// message can name its response; native_ids collects ids Google itself issued, which alone are
// echoed back in functionResponse.
Json google_body(const GoogleService& g, const Json& messages, const std::string& model, const Screenshot& shot) {
  Json contents = Json::array();
  std::optional<std::string> system;
  std::map<std::string, std::string> call_names;
  std::set<std::string> native_ids;
  if (messages.is_array()) {
    for (const Json& m : messages) {
      if (!m.is_object()) continue;
      std::string role = text_or_empty(json_get(m, "role"));
      const Json* cp = json_get(m, "content");
      // A missing content reads as the empty string.
      std::string t = content_text(cp ? *cp : Json(""));
      if (role == "system") {
        system = t;
      } else if (role == "user") {
        contents.push_back(entry("user", Json::array({text_part(t)})));
      } else if (role == "assistant") {
        const Json* signatures = nullptr;
        const Json* meta = json_get(m, "provider_meta");
        // Only metadata tagged as coming from google contributes signatures and native ids;
        // signatures apply to this message only, native ids accumulate across the whole history.
        if (meta && meta->is_object() && text_is(json_get(*meta, "provider"), "google")) {
          const Json* sig = json_get(*meta, "signatures");
          if (sig && sig->is_object()) signatures = sig;
          const Json* ids = json_get(*meta, "native_ids");
          if (ids && ids->is_array())
            for (const Json& id : *ids)
              if (id.is_string()) native_ids.insert(id.get<std::string>());
        }
        Json parts = Json::array();
        // Whitespace-only text gets no part of its own when tool calls follow.
        if (!trim_ws(t).empty()) parts.push_back(text_part(t));
        const Json* calls = json_get(m, "tool_calls");
        if (calls && calls->is_array()) {
          for (const Json& c : *calls) {
            std::string id = text_or_empty(json_get(c, "id"));
            static const Json kEmpty = Json::object();
            const Json* f = json_get(c, "function");
            const Json& fn = f && f->is_object() ? *f : kEmpty;
            std::string name = text_or_empty(json_get(fn, "name"));
            // A later call with the same id overwrites the earlier name.
            call_names[id] = name;
            Json fc = Json::object();
            fc["name"] = name;
            fc["args"] = arguments_object(json_get(fn, "arguments"));
            Json part = Json::object();
            part["functionCall"] = std::move(fc);
            // A signature is looked up by the call id and attached to the same functionCall part
            // it was issued with.
            std::string sig = signatures ? text_or_empty(json_get(*signatures, id)) : std::string();
            if (!sig.empty()) part["thoughtSignature"] = sig;
            parts.push_back(std::move(part));
          }
        }
        // An assistant message with only whitespace and no calls still yields one text part, so
        // the entry is never empty.
        if (parts.empty()) parts.push_back(text_part(t));
        contents.push_back(entry("model", std::move(parts)));
      } else if (role == "tool") {
        std::string id = text_or_empty(json_get(m, "tool_call_id"));
        std::string name;
        // The name comes from the matching earlier call, else the tool message's own name, else
        // the text tool.
        if (auto it = call_names.find(id); it != call_names.end()) name = it->second;
        else if (const Json* n = json_get(m, "name"); n && n->is_string()) name = n->get<std::string>();
        else name = "tool";
        Json resp = Json::object();
        // Ids made up locally (like call_0) are left out; only ids recorded in native_ids are
        // sent.
        if (!id.empty() && native_ids.count(id)) resp["id"] = id;
        resp["name"] = name;
        resp["response"] = Json::object();
        resp["response"]["output"] = t;
        Json part = Json::object();
        part["functionResponse"] = std::move(resp);
        contents.push_back(entry("user", Json::array({std::move(part)})));
      }
    }
  }
  // The screenshot attaches only when the last entry has role user, which may be a
  // functionResponse entry; otherwise it is dropped.
  if (shot && !g.cli_agent && !contents.empty() && text_is(json_get(contents.back(), "role"), "user") &&
      contents.back()["parts"].is_array()) {
    Json inline_data = Json::object();
    inline_data["mimeType"] = "image/jpeg";
    inline_data["data"] = *shot;
    Json part = Json::object();
    part["inlineData"] = std::move(inline_data);
    contents.back()["parts"].push_back(std::move(part));
  }

  Json body = Json::object();
  body["contents"] = std::move(contents);
  if (system) {
    Json si = Json::object();
    si["parts"] = Json::array({text_part(*system)});
    si["role"] = "user";
    body["systemInstruction"] = std::move(si);
  }
  if (g.tools) {
    Json decl = Json::object();
    decl["functionDeclarations"] = *g.tools;
    body["tools"] = Json::array({std::move(decl)});
    body["toolConfig"] = Json::object();
    body["toolConfig"]["functionCallingConfig"] = Json::object();
    body["toolConfig"]["functionCallingConfig"]["mode"] = "ANY";
  }
  Json gen = Json::object();
  gen["maxOutputTokens"] = 10000;
  // thinking_level comes from the first google catalogue record with this api_name; for example
  // high is sent as HIGH.
  if (auto level = catalogue_text_option(google_models(), model, "thinking_level")) {
    gen["thinkingConfig"] = Json::object();
    gen["thinkingConfig"]["thinking_level"] = upper_text(*level);
  }
  body["generationConfig"] = std::move(gen);
  return body;
}

// Validation comes before the override, so an invalid Vertex location or project fails even when
// KESTOVA_LLM_API_URL is set. A missing project reads as empty, which passes the character check.
Result<std::string> google_url(const GoogleService& g, const std::string& model) {
  std::string project = g.project.value_or("");
  if (g.vertex) {
    // Both go into the host name and the path: letters, digits, '_' and '-' only.
    if (!safe_vertex_name(g.location) || g.location.empty())
      return fail("invalid Vertex location: only letters, digits, '_' and '-' are allowed");
    if (!safe_vertex_name(project))
      return fail("invalid Vertex project id: only letters, digits, '_' and '-' are allowed");
  }
  const char* override_url = std::getenv("KESTOVA_LLM_API_URL");
  if (override_url && is_valid_utf8(override_url)) return format("{}/{}:generateContent", override_url, model);
  if (!g.vertex) return format("{}/v1beta/models/{}:generateContent", kGeminiHost, model);
  // The global location has no regional host prefix; another location such as us-central1 uses
  // us-central1-aiplatform.googleapis.com.
  if (g.location == "global")
    return format("https://{}/v1/projects/{}/locations/global/publishers/google/models/{}:generateContent", kVertexHost,
                  project, model);
  return format("https://{}-{}/v1/projects/{}/locations/{}/publishers/google/models/{}:generateContent", g.location,
                kVertexHost, project, g.location, model);
}

// Reads only the first candidate's parts and skips thought parts. With tools, functionCall parts
// become parsed tool calls and text parts are joined by newlines; without tools, text is
// concatenated with no separator and no tool_calls key is set.
Json parse_google_reply(const Json& answer, bool with_tools) {
  static const Json kNone = Json::array();
  const Json* parts_p = nullptr;
  if (const Json* cands = json_get(answer, "candidates"); cands && cands->is_array() && !cands->empty()) {
    if (const Json* content = json_get(cands->front(), "content")) {
      const Json* parts = json_get(*content, "parts");
      if (parts && parts->is_array()) parts_p = parts;
    }
  }
  const Json& parts = parts_p ? *parts_p : kNone;
  Json msg = Json::object();
  if (with_tools) {
    Json calls = Json::array();
    Json signatures = Json::object();
    Json native = Json::array();
    std::string text;
    bool any_text = false;
    size_t i = 0;
    for (const Json& part : parts) {
      // idx counts every part, including skipped ones, so a generated id reflects the part's
      // position: an id-less call in the second part becomes call_1.
      size_t idx = i++;
      if (!part.is_object()) continue;
      if (const Json* th = json_get(part, "thought"); th && th->is_boolean() && th->get<bool>()) continue;
      if (part.contains("functionCall")) {
        const Json& fc = part["functionCall"];
        std::string id = text_or_empty(json_get(fc, "id"));
        // Only calls Google gave an id are recorded as native, so google_body later echoes those
        // ids back.
        bool is_native = !id.empty();
        if (!is_native) id = format("call_{}", idx);
        calls.push_back(parsed_tool_call(id, text_or_empty(json_get(fc, "name")), json_get(fc, "args")));
        if (is_native) native.push_back(id);
        std::string sig = text_or_empty(json_get(part, "thoughtSignature"));
        // Signatures are keyed by the final id, generated or not, matching how google_body looks
        // them up.
        if (!sig.empty()) signatures[id] = sig;
        continue;
      }
      std::string t = text_or_empty(json_get(part, "text"));
      if (!t.empty()) {
        if (any_text) text.push_back('\n');
        text += t;
        any_text = true;
      }
    }
    msg["content"] = std::move(text);
    msg["tool_calls"] = std::move(calls);
    // provider_meta is set only when there is something to carry, so plain replies stay free of
    // it.
    if (!signatures.empty() || !native.empty()) {
      Json meta = Json::object();
      meta["provider"] = "google";
      meta["signatures"] = std::move(signatures);
      meta["native_ids"] = std::move(native);
      msg["provider_meta"] = std::move(meta);
    }
  } else {
    std::string text;
    for (const Json& part : parts) {
      if (!part.is_object()) continue;
      if (const Json* th = json_get(part, "thought"); th && th->is_boolean() && th->get<bool>()) continue;
      text += text_or_empty(json_get(part, "text"));
    }
    msg["content"] = std::move(text);
  }
  Json usage = Json::object();
  if (answer.is_object() && answer.contains("usageMetadata")) {
    const Json& um = answer["usageMetadata"];
    // A missing count becomes 0; a present count is copied as given, whatever its type. Without
    // usageMetadata usage stays an empty object.
    usage["input_tokens"] = um.is_object() && um.contains("promptTokenCount") ? um["promptTokenCount"] : Json(0);
    usage["output_tokens"] = um.is_object() && um.contains("candidatesTokenCount") ? um["candidatesTokenCount"] : Json(0);
  }
  return provider_reply(std::move(msg), std::move(usage));
}

// URL validation runs first, so no token is fetched for an invalid Vertex setting. Every failure
// is prefixed with the Gemini label, also for Vertex.
Result<Json> call_google(const GoogleService& g, const Json& messages, const std::string& model,
                         const Screenshot& shot) {
  auto url = google_url(g, model);
  if (!url.ok()) return url.error();
  Json body = google_body(g, messages, model, shot);
  HeaderList headers;
  if (g.vertex) {
    auto token = vertex_access_token();
    if (!token.ok()) return fail(token.error().message);
    headers.emplace_back("Authorization", "Bearer " + *token);
  } else {
    // A missing API key is sent as an empty header value.
    headers.emplace_back("x-goog-api-key", g.api_key.value_or(""));
  }
  headers.emplace_back("Content-Type", "application/json");
  auto answer = post_json(*url, headers, body);
  if (!answer.ok()) return fail(answer.error().message);
  // Any status of 400 or more is an error carrying the raw body.
  if (answer->status > 399) return fail(format("HTTP {}: {}", answer->status, answer->body));
  auto parsed = parse_json_mending_surrogates(answer->body);
  if (!parsed.ok()) return fail(parsed.error().message);
  // The reply shape depends on whether tools were sent, not on what came back.
  return parse_google_reply(*parsed, g.tools.has_value());
}

}  // namespace qv

/*
 * Rewrites one provider-neutral tool list, whose entries are {name, description, parameters}, into
 * the JSON shapes that different provider APIs expect. Each list-returning function reads its
 * input through as_list, so a non-array counts as empty, and builds a fresh array with one entry
 * per input entry. reshaped serves the three dialects that differ only in the schema key and a
 * leading "type"; wrap builds the nested "function" form; strict_rewrite edits a copy of each
 * schema before wrapping it. strip_input_schemas is the only function that edits in place, and
 * anthropic_service_new runs it before handing the list on.
 */
#include "llm_provider/tools_dialect.hpp"

#include <string>
#include <vector>

namespace qv {
namespace {

// A function-local static is built once, so the returned reference stays valid after the call,
// unlike a reference to a temporary.
const Json& empty_list() {
  static const Json e = Json::array();
  return e;
}
// Lets every loop below treat any non-array input as an empty list without checking the type
// first.
const Json& as_list(const Json& v) { return v.is_array() ? v : empty_list(); }

Json member_or_null(const Json& tool, const char* key) {
  if (!tool.is_object()) return nullptr;
  auto it = tool.find(key);
  return it == tool.end() ? Json(nullptr) : *it;
}

// name, <schema_key>, description? (with "type": "function" first when flat).
Json reshaped(const Json& tool, const char* schema_key, bool flat) {
  Json e = Json::object();
  if (flat) e["type"] = "function";
  e["name"] = member_or_null(tool, "name");
  e[schema_key] = member_or_null(tool, "parameters");
  copy_description(e, tool);
  return e;
}

Json reshape_all(const Json& tools, const char* schema_key, bool flat) {
  Json out = Json::array();
  for (const auto& t : as_list(tools)) out.push_back(reshaped(t, schema_key, flat));
  return out;
}

Json wrap(Json fn) {
  Json e = Json::object();
  e["type"] = "function";
  e["function"] = std::move(fn);
  return e;
}

}  // namespace

void copy_description(Json& entry, const Json& tool) {
  if (!tool.is_object()) return;
  auto it = tool.find("description");
  // The description is copied only when json_truthy accepts it; otherwise the key is left out of
  // the entry.
  if (it != tool.end() && json_truthy(*it)) entry["description"] = *it;
}

Json wrap_functions(const Json& tools) {
  Json out = Json::array();
  for (const auto& t : as_list(tools)) out.push_back(wrap(t));
  return out;
}

Json strict_rewrite(const Json& tools) {
  Json out = Json::array();
  for (const auto& t : as_list(tools)) {
    Json tool = t.is_object() ? t : Json::object();
    auto pit = tool.find("parameters");
    if (pit != tool.end() && pit->is_object()) {
      Json& params = *pit;
      params["additionalProperties"] = false;
      std::vector<std::string> old_required;
      auto rit = params.find("required");
      if (rit != params.end() && rit->is_array())
        for (const auto& r : *rit)
          if (r.is_string()) old_required.push_back(r.get<std::string>());
      Json required = Json::array();
      for (const auto& r : old_required) required.push_back(r);
      auto prit = params.find("properties");
      if (prit != params.end() && prit->is_object()) {
        for (auto& [name, schema] : prit->items()) {
          bool is_required = false;
          for (const auto& r : old_required)
            if (r == name) { is_required = true; break; }
          // Names already required keep their place and schema. Every other property is appended
          // to required with its type widened. For example, required ["a"] with properties a and b
          // (string) gives required ["a","b"], and b becomes typed ["string","null"].
          if (!old_required.empty() && is_required) continue;
          if (schema.is_object()) {
            auto tit = schema.find("type");
            // Only a string type is widened; an absent type or an array type is left as it is.
            if (tit != schema.end() && tit->is_string()) *tit = Json::array({*tit, "null"});
          }
          required.push_back(name);
        }
      }
      params["required"] = std::move(required);
    }
    // Set on every entry, including non-object inputs, which were first replaced by {}.
    tool["strict"] = true;
    out.push_back(wrap(std::move(tool)));
  }
  return out;
}

Json tools_as_input_schema(const Json& tools) { return reshape_all(tools, "input_schema", false); }
Json tools_as_declarations(const Json& tools) { return reshape_all(tools, "parameters", false); }
Json tools_as_chat_functions(const Json& tools) { return reshape_all(tools, "parameters", true); }

void strip_input_schemas(Json& tools) {
  if (!tools.is_array()) return;
  for (auto& t : tools) {
    if (!t.is_object()) continue;
    auto it = t.find("input_schema");
    if (it != t.end()) strip_schema_keys(*it);
  }
}

// Strips the owned copy in place before passing it on. Note that provider_service_new takes tools
// before cli_agent.
ProviderService anthropic_service_new(std::string api_key, bool cli_agent, std::optional<Json> tools) {
  if (tools) strip_input_schemas(*tools);
  return provider_service_new(ProviderKind::Anthropic, std::move(api_key), std::move(tools), cli_agent);
}

Json flatten_tools(const Json& tools) {
  Json out = Json::array();
  for (const auto& tool : as_list(tools)) {
    const Json* f = &tool;
    if (tool.is_object()) {
      auto it = tool.find("function");
      if (it != tool.end()) f = &*it;
    }
    std::string name;
    // A missing description becomes "" and missing parameters become {}, so every entry carries
    // all four keys.
    Json description = "";
    Json parameters = Json::object();
    if (f->is_object()) {
      auto n = f->find("name");
      if (n != f->end() && n->is_string()) name = n->get<std::string>();
      auto d = f->find("description");
      if (d != f->end()) description = *d;
      auto p = f->find("parameters");
      if (p != f->end()) parameters = *p;
    }
    Json e = Json::object();
    e["type"] = "function";
    e["name"] = name;
    e["description"] = std::move(description);
    e["parameters"] = std::move(parameters);
    // Only "done" and "exit" are left without "async".
    if (name != "done" && name != "exit") e["async"] = true;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace qv

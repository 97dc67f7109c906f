/*
 * Builds the tool registries offered to the model: a note tool followed by the action tools from a
 * fixed spec table. make_tool turns argument lists into a schema whose required list names every
 * argument except the optional one. main_tool_registry feeds it each spec and adds enum lists for
 * navigate_tab and scroll. The quality and fast registries differ only in their note tool, and
 * each has a single-tab form without the tab opening, switching and closing tools; all registries
 * and name sets are function-local statics built on first call.
 */
#include "llm_provider/tools.hpp"

#include "llm_provider/note_tools.hpp"

namespace qv {

Json make_tool(std::string_view name, const TypedArgs& typed, std::string_view description,
               const DescribedArgs& described, std::string_view optional) {
  Json props = Json::object();
  // Described arguments become plain string properties; a typed argument of the same name then
  // replaces that schema.
  for (const auto& [arg, text] : described) {
    Json schema = Json::object();
    schema["type"] = "string";
    schema["description"] = text;
    props[arg] = std::move(schema);
  }
  for (const auto& [arg, schema] : typed) props[arg] = schema;

  Json required = Json::array();
  // required follows property order; with an empty optional every property is required, e.g. click
  // needs both id and times.
  for (const auto& [arg, schema] : props.items()) {
    (void)schema;
    if (!optional.empty() && arg == optional) continue;
    required.push_back(arg);
  }
  Json params = Json::object();
  params["type"] = "object";
  params["properties"] = std::move(props);
  params["required"] = std::move(required);

  Json tool = Json::object();
  tool["name"] = name;
  tool["parameters"] = std::move(params);
  tool["description"] = description;
  return tool;
}

namespace {

struct ActionSpec {
  const char* name;
  std::vector<std::pair<const char*, const char*>> args;  // name, JSON type
};

const std::vector<ActionSpec>& action_specs() {
  // This order is the registry order and the order of action_tool_names; each type text becomes
  // the argument's schema "type".
  static const std::vector<ActionSpec> specs = {
      {"new_tab", {{"value", "string"}}},
      {"switch_tab", {{"id", "integer"}}},
      {"close_tab", {{"id", "integer"}}},
      {"update_tab", {{"value", "string"}}},
      {"navigate_tab", {{"value", "string"}}},
      {"click", {{"id", "integer"}, {"times", "integer"}}},
      {"hold_click", {{"id", "integer"}, {"time", "integer"}}},
      {"input", {{"id", "integer"}, {"value", "string"}, {"enter", "boolean"}}},
      {"keyboard", {{"value", "string"}}},
      {"run_script", {{"id", "integer"}, {"value", "string"}}},
      {"scroll", {{"id", "integer"}, {"direction", "string"}}},
      {"wait", {{"value", "string"}}},
      {"scratchpad", {{"value", "string"}}},
      {"todo_list", {{"value", "string"}}},
      {"update_todo", {{"value", "string"}}},
      {"done", {{"value", "string"}}},
  };
  return specs;
}

Json enum_values(std::string_view tool, std::string_view arg) {
  if (tool == "navigate_tab" && arg == "value") return Json::array({"back", "forward", "reload"});
  if (tool == "scroll" && arg == "direction") return Json::array({"up", "down", "left", "right"});
  // null means no enum; only these two arguments get a fixed list of values.
  return nullptr;
}

Json single_tab_form(const Json& full) {
  Json out = Json::array();
  // drop_tab_tools returns true for tools to keep, so new_tab, switch_tab and close_tab are
  // removed and everything else, non-objects included, stays.
  for (const auto& t : full)
    if (drop_tab_tools(t)) out.push_back(t);
  return out;
}

std::set<std::string> names_of(const Json& registry) {
  std::set<std::string> out;
  for (const auto& t : registry) {
    if (!t.is_object()) continue;
    auto it = t.find("name");
    // Tools without a string name add nothing, and repeated names are stored once.
    if (it != t.end() && it->is_string()) out.insert(it->get<std::string>());
  }
  return out;
}

}  // namespace

const std::vector<std::string>& action_tool_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& s : action_specs()) v.emplace_back(s.name);
    return v;
  }();
  return names;
}

Json main_tool_registry(const Json* note_tool) {
  Json out = Json::array();
  if (note_tool) out.push_back(*note_tool);
  for (const auto& spec : action_specs()) {
    TypedArgs typed;
    for (const auto& [arg, type] : spec.args) {
      Json schema = Json::object();
      schema["type"] = type;
      Json e = enum_values(spec.name, arg);
      if (!e.is_null()) schema["enum"] = std::move(e);
      typed.emplace_back(arg, std::move(schema));
    }
    // Action tools have no described arguments and no optional one, so every typed argument is
    // required.
    out.push_back(make_tool(spec.name, typed, action_tool_description(spec.name), {}));
  }
  return out;
}

bool drop_tab_tools(const Json& tool) {
  if (!tool.is_object()) return true;
  auto it = tool.find("name");
  if (it == tool.end() || !it->is_string()) return true;
  const auto& n = it->get_ref<const std::string&>();
  return !(n == "new_tab" || n == "switch_tab" || n == "close_tab");
}

const Json& quality_tool_registry() {
  // Built on first call with the reasoning note tool; the single-tab registry and the name set
  // below are built from this one.
  static const Json r = main_tool_registry(&reasoning_tool());
  return r;
}
const Json& fast_tool_registry() {
  static const Json r = main_tool_registry(&memory_tool());
  return r;
}
const Json& quality_single_tab_registry() {
  static const Json r = single_tab_form(quality_tool_registry());
  return r;
}
const Json& fast_single_tab_registry() {
  static const Json r = single_tab_form(fast_tool_registry());
  return r;
}
const std::set<std::string>& quality_tool_names() {
  static const std::set<std::string> s = names_of(quality_tool_registry());
  return s;
}
const std::set<std::string>& fast_tool_names() {
  static const std::set<std::string> s = names_of(fast_tool_registry());
  return s;
}

// Any speed other than exactly "fast", an empty one included, selects the quality forms.
const Json& tool_registry_for(std::string_view speed, bool single_tab) {
  if (speed == "fast") return single_tab ? fast_single_tab_registry() : fast_tool_registry();
  return single_tab ? quality_single_tab_registry() : quality_tool_registry();
}

}  // namespace qv

// The tool registry offered to the model: one note tool followed by the
// sixteen action tools, in the neutral schema form {"name", "parameters",
// "description"}. Process-wide values are built once and never changed.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace qv {

// (argument name, schema object) pairs and (argument name, description) pairs.
using TypedArgs = std::vector<std::pair<std::string, Json>>;
using DescribedArgs = std::vector<std::pair<std::string, std::string>>;

// One ToolDefinition. Described arguments come first, then the typed ones;
// "required" lists every argument except `optional` (when it names one).
Json make_tool(std::string_view name, const TypedArgs& typed, std::string_view description,
               const DescribedArgs& described, std::string_view optional = {});

// The note tool (when given, copied) followed by the sixteen action tools.
Json main_tool_registry(const Json* note_tool);

// The description text of an action tool ("" for an unknown name).
std::string_view action_tool_description(std::string_view name);
// The sixteen action tool names in registry order.
const std::vector<std::string>& action_tool_names();

// False for an object whose "name" is "new_tab", "switch_tab" or "close_tab".
bool drop_tab_tools(const Json& tool);

// Shared registries (JSON arrays) and name sets, built on first use.
const Json& quality_tool_registry();
const Json& fast_tool_registry();
const Json& quality_single_tab_registry();
const Json& fast_single_tab_registry();
const std::set<std::string>& quality_tool_names();
const std::set<std::string>& fast_tool_names();

// Registry picked by a speed mode: exactly "fast" takes the fast forms.
const Json& tool_registry_for(std::string_view speed, bool single_tab);

}  // namespace qv

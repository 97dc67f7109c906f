// A reply's tool calls turned into the step's work: validated actions with
// arguments coerced to their template's types, accepted call records,
// refused calls with their error texts for the model, and the step's notes.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "llm_provider/tools.hpp"

namespace qv {

// Tool name -> ordered {argument: default}; 18 entries, note tools first.
Json build_action_arg_templates();
const Json& action_arg_templates();

// A JSON value read as a signed 64-bit integer (bools 1/0, floats truncated
// and saturated, NaN 0, trimmed decimal texts within range); none otherwise.
std::optional<int64_t> coerce_integer(const Json& v);
// A tool call's arguments in whatever shape a provider sent them: an object
// is itself; a text holding one JSON object (a lone surrogate escape read as
// U+FFFD, a number beyond a double's range as the largest double) is that
// object; nothing, null or an empty text is {}. Any other shape (an array, a
// number, a text holding anything but one object) is none: unreadable.
std::optional<Json> read_tool_arguments(const Json* value);

struct ParsedTurn {
  std::vector<Json> actions;   // {"type", template arguments...}
  std::vector<Json> calls;     // {"id", "name", "arguments"}, parallel to actions
  std::vector<Json> rejected;  // {"id", "name", "arguments", "error"}
  std::vector<std::pair<std::string, std::string>> notes;  // note field -> text
};

// Never fails. Only the field names of `note_fields` are used.
ParsedTurn tool_calls_to_steps(const Json& tool_calls, const DescribedArgs& note_fields,
                               const std::set<std::string>& tool_names);

}  // namespace qv

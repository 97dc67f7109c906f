// Stored steps and tool slots of the conversation record.
//
// A stored step is a string: the native form is compact JSON
// {"content", "tool_calls", "provider_meta"?}; anything else is an older
// ("legacy") step that is still read. A tool slot is None, a compact JSON
// array of {"tool_call_id", "content"} items, or a tagged text. Everything
// here is pure and never fails on malformed stored data.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

struct ParsedStep {
  std::string text;                   // the step's text
  Json tool_calls = Json::array();    // wire tool calls as stored ([] for legacy)
  Json meta = Json::object();         // provider state ({} when none)
};

// Parses a stored step of either generation. `native` (optional) receives
// the reader's decision "native": calls non-empty or looks_native(raw).
ParsedStep parse_step(std::string_view raw, bool* native = nullptr);
// The legacy reading: (raw, [], {}).
ParsedStep legacy_step_parts(std::string_view raw);
// Strict test: a JSON object with "content" and an array "tool_calls".
bool looks_native(std::string_view raw);

// The native stored form. `meta` may be null (none); written only when truthy.
std::string encode_step_string(std::string_view text, const Json& calls, const Json* meta);

// Provider messages rebuilt from a tool slot: {"role":"tool","tool_call_id","content"}
// per result item, or one {"role":"user","content"}.
std::vector<Json> decode_tool_slot(std::string_view raw);

// One reply tool call {"id","name","arguments"?} in chat-completions wire form.
// Error (kind Key) "'id'" or "'name'" when a member is missing.
Result<Json> wire_call_from(const Json& call);
Result<std::vector<Json>> collect_wire_calls(const std::vector<Json>& calls);

// A native turn shown in the older step shape (thinking/memory/next_goal/action).
Json legacy_view(std::string_view text, const Json& calls);

// Removes a leading "<Step_no=N />\n" marker line.
std::string strip_step_marker(std::string_view raw);

// True when `s`, after leading Unicode white space, starts with `prefix`.
bool starts_after_ws(std::string_view s, std::string_view prefix);

}  // namespace qv

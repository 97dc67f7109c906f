/*
 * Converts stored conversation steps and tool slots between their string form and provider message
 * JSON. parse_step and looks_native decide whether a stored step is the native JSON object or an
 * older plain step, and encode_step_string writes the native form back. decode_tool_slot rebuilds
 * tool or user messages from a slot. wire_call_from and collect_wire_calls reshape reply tool
 * calls into chat-completions form. legacy_view folds native calls back into the
 * thinking/memory/next_goal/action shape, and strip_step_marker drops a leading step marker. Text
 * that is not JSON falls back to a plain reading instead of an error; only the wire-call
 * conversion reports errors.
 */
#include "agent/record.hpp"

#include <algorithm>
#include <iterator>

#include "core/text.hpp"

namespace qv {

namespace {

// Reads raw as JSON; nullptr result when it is not JSON.
bool read_json(std::string_view raw, Json& out) {
  // On failure `out` is left as it was, so callers must test the return value rather than `out`.
  auto r = parse_json(raw);
  if (!r.ok()) return false;
  out = std::move(r).value();
  return true;
}

// Gives "" for a missing value or one json_truthy rejects, so for example a null "content" becomes
// an empty string.
std::string truthy_display(const Json* v) {
  return v != nullptr && json_truthy(*v) ? json_value_to_text(*v) : std::string();
}

// A shared empty object that legacy_view falls back to when a call has no object "function", so
// later lookups on it simply find nothing.
const Json kEmptyObject = Json::object();

}  // namespace

bool starts_after_ws(std::string_view s, std::string_view prefix) {
  return starts_with(trim_ws_start(s), prefix);
}

ParsedStep legacy_step_parts(std::string_view raw) {
  ParsedStep p;
  p.text = std::string(raw);
  return p;
}

ParsedStep parse_step(std::string_view raw, bool* native) {
  // Cleared first so that every early legacy return reports "not native".
  if (native != nullptr) *native = false;
  Json v;
  // Text that is not a JSON object, or that has no array "tool_calls", is read as a legacy step
  // with the raw text kept whole.
  if (!read_json(raw, v) || !v.is_object()) return legacy_step_parts(raw);
  auto calls = v.find("tool_calls");
  if (calls == v.end() || !calls->is_array()) return legacy_step_parts(raw);
  auto content = v.find("content");
  // A missing "content" is still native when there is at least one call: {"tool_calls":[]} is
  // legacy, while {"tool_calls":[{}]} is native.
  if (content == v.end() && calls->empty()) return legacy_step_parts(raw);
  if (native != nullptr) *native = true;
  ParsedStep p;
  auto meta = v.find("provider_meta");
  // Only an object is kept; any other meta value leaves the default {}.
  if (meta != v.end() && meta->is_object()) p.meta = std::move(*meta);
  if (content != v.end()) p.text = truthy_display(&*content);
  p.tool_calls = std::move(*calls);
  return p;
}

// Stricter than parse_step: "content" must be present even when calls exist.
bool looks_native(std::string_view raw) {
  Json v;
  if (!read_json(raw, v) || !v.is_object()) return false;
  auto calls = v.find("tool_calls");
  return v.contains("content") && calls != v.end() && calls->is_array();
}

std::string encode_step_string(std::string_view text, const Json& calls, const Json* meta) {
  Json o = Json::object();
  o["content"] = std::string(text);
  // A non-array `calls` is stored as [], so parse_step will always find an array.
  o["tool_calls"] = calls.is_array() ? calls : Json::array();
  // An empty or falsy meta is left out, and reads back as the default {}.
  if (meta != nullptr && json_truthy(*meta)) o["provider_meta"] = *meta;
  return to_json_compact(o);
}

std::vector<Json> decode_tool_slot(std::string_view raw) {
  std::vector<Json> out;
  // An empty slot yields no messages at all.
  if (raw.empty()) return out;
  Json v;
  // Each element must be an object with "tool_call_id". An empty array also passes all_of and
  // yields no messages.
  if (read_json(raw, v) && v.is_array() &&
      std::all_of(v.begin(), v.end(),
                  [](const Json& e) { return e.is_object() && e.contains("tool_call_id"); })) {
    out.reserve(v.size());
    for (const Json& e : v) {
      Json m = Json::object();
      m["role"] = "tool";
      m["tool_call_id"] = e["tool_call_id"];
      // A missing or falsy result content becomes "".
      m["content"] = truthy_display(json_get(e, "content"));
      out.push_back(std::move(m));
    }
    return out;
  }
  Json m = Json::object();
  m["role"] = "user";
  // Text that already starts with one of these tags, after any leading white space, goes through
  // unchanged.
  if (starts_after_ws(raw, "<updated_user_request") || starts_after_ws(raw, "<tool_response") ||
      starts_after_ws(raw, "<history_compressed")) {
    m["content"] = std::string(raw);
  } else {
    // Any other text is wrapped: "clicked" becomes "<tool_response>\nclicked\n</tool_response>".
    m["content"] = "<tool_response>\n" + std::string(raw) + "\n</tool_response>";
  }
  out.push_back(std::move(m));
  return out;
}

Result<Json> wire_call_from(const Json& call) {
  // A value that is not an object is reported as a missing 'id'.
  if (!call.is_object() || !call.contains("id")) return Error::of(ErrKind::Key, "'id'");
  if (!call.contains("name")) return Error::of(ErrKind::Key, "'name'");
  const Json* args = json_get(call, "arguments");
  Json fn = Json::object();
  fn["name"] = call["name"];
  // Arguments are sent as a compact JSON string, for example {"a":1} becomes "{\"a\":1}". Missing
  // or falsy arguments become "{}".
  fn["arguments"] = args != nullptr && json_truthy(*args) ? to_json_compact(*args) : std::string("{}");
  Json w = Json::object();
  w["id"] = call["id"];
  w["type"] = "function";
  w["function"] = std::move(fn);
  return w;
}

Result<std::vector<Json>> collect_wire_calls(const std::vector<Json>& calls) {
  std::vector<Json> out;
  out.reserve(calls.size());
  for (const Json& c : calls) {
    auto w = wire_call_from(c);
    // The first call that fails ends the whole conversion with its error, and no partial list is
    // returned.
    if (!w.ok()) return std::move(w).error();
    out.push_back(std::move(w).value());
  }
  return out;
}

Json legacy_view(std::string_view text, const Json& calls) {
  auto thinking_of_text = [&] {
    std::string_view t = trim_ws(text);
    // Blank or white-space-only reply text reads as "skipped".
    return t.empty() ? std::string("skipped") : std::string(t);
  };
  // With no calls, the reply text alone becomes "thinking" and the other notes are empty.
  if (!calls.is_array() || calls.empty()) {
    Json v = Json::object();
    v["thinking"] = thinking_of_text();
    v["memory"] = "";
    v["next_goal"] = "";
    v["action"] = Json::array();
    return v;
  }
  // Notes are gathered across all calls, and for each key the first non-empty value wins.
  std::string notes[3];  // thinking, memory, next_goal
  static constexpr const char* kNoteKeys[3] = {"thinking", "memory", "next_goal"};
  bool memory_tool = false;
  Json actions = Json::array();
  for (const Json& call : calls) {
    const Json* fnp = call.is_object() ? json_get(call, "function") : nullptr;
    const Json& fn = fnp != nullptr && fnp->is_object() ? *fnp : kEmptyObject;

    Json args = Json::object();
    // A string argument is parsed as JSON. If it does not parse, it is kept under "raw_arguments";
    // if it parses to a non-object, the arguments stay {}.
    if (const Json* a = json_get(fn, "arguments")) {
      if (a->is_string()) {
        const std::string& s = a->get_ref<const std::string&>();
        Json parsed;
        if (!read_json(s, parsed)) {
          args["raw_arguments"] = s;
        } else if (parsed.is_object()) {
          args = std::move(parsed);
        }
      } else if (a->is_object()) {
        args = *a;
      }
    }
    for (int k = 0; k < 3; ++k) {
      auto it = args.find(kNoteKeys[k]);
      if (it == args.end()) continue;
      // Note values are trimmed and falsy ones count as "". They are erased from the arguments so
      // they never show up as action fields.
      std::string cand = json_truthy(*it) ? std::string(trim_ws(json_value_to_text(*it))) : std::string();
      args.erase(it);
      // If the first call gives thinking "" and the second gives "look", then "look" is kept,
      // because an empty earlier value does not block a later one.
      if (notes[k].empty()) notes[k] = std::move(cand);
    }

    const Json* name = json_get(fn, "name");
    if (name != nullptr && name->is_string()) {
      const std::string& n = name->get_ref<const std::string&>();
      // "reasoning" and "memory" calls only contribute notes and produce no action.
      if (n == "reasoning") continue;
      if (n == "memory") {
        memory_tool = true;
        continue;
      }
    }
    Json action = Json::object();
    action["type"] = name != nullptr && json_truthy(*name) ? *name : Json("");
    for (auto& [k, val] : args.items()) action[k] = val;
    actions.push_back(std::move(action));
  }
  Json v = Json::object();
  // When a memory call was present, the view has only next_goal and action, with no thinking or
  // memory keys.
  if (memory_tool) {
    v["next_goal"] = std::move(notes[2]);
    v["action"] = std::move(actions);
    return v;
  }
  // When no call gave thinking, the trimmed reply text is used, then "skipped".
  v["thinking"] = notes[0].empty() ? thinking_of_text() : std::move(notes[0]);
  v["memory"] = std::move(notes[1]);
  v["next_goal"] = std::move(notes[2]);
  v["action"] = std::move(actions);
  return v;
}

std::string strip_step_marker(std::string_view raw) {
  static constexpr std::string_view kOpen = "<Step_no=";
  static constexpr std::string_view kClose = " />\n";
  if (!starts_with(raw, kOpen)) return std::string(raw);
  size_t i = kOpen.size();
  size_t digits = 0;
  // Digits are read one code point at a time, so decimal_digit_value decides what counts as a
  // digit.
  while (i < raw.size()) {
    size_t at = i;
    char32_t c = utf8_next(raw, i);
    if (decimal_digit_value(c) < 0) {
      // Rewinds to the start of the first non-digit so the closing text can be compared from
      // there.
      i = at;
      break;
    }
    ++digits;
  }
  // A marker with no digits, such as "<Step_no= />\n", or one without the exact closing text
  // leaves the input unchanged. "<Step_no=12 />\n{...}" becomes "{...}".
  if (digits == 0 || raw.substr(i, kClose.size()) != kClose) return std::string(raw);
  return std::string(raw.substr(i + kClose.size()));
}

}  // namespace qv

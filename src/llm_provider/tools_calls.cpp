/*
 * Turns the tool calls a model returned into action objects, and collects note-field text and
 * rejected calls along the way. action_arg_templates gives each known tool its argument names and
 * default values, and the type of each default decides how convert coerces the argument.
 * tool_calls_to_steps checks each call's name against both the templates and the offered tool
 * names, and reads its arguments with read_tool_arguments. It refuses unreadable or incomplete
 * calls with an explanatory error; otherwise it records one action and a cleaned call that keeps
 * only template and note-field arguments.
 */
#include "llm_provider/tools_calls.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/fmt.hpp"
#include "core/json_surrogates.hpp"
#include "core/text.hpp"

namespace qv {

Json build_action_arg_templates() {
  auto args = [](std::initializer_list<std::pair<const char*, Json>> list) {
    Json o = Json::object();
    for (const auto& [k, v] : list) o[k] = v;
    return o;
  };
  // Defaults also mark types: "" marks a text argument, 0 and 1 an integer, and false a boolean,
  // so e.g. a "times" of "3" becomes the integer 3.
  const Json empty = "";
  const Json zero = 0;
  const Json one = 1;
  Json t = Json::object();
  // The reasoning and memory entries cover the note tools, so their fields go through the same
  // checks as action arguments.
  t["reasoning"] = args({{"thinking", empty}, {"memory", empty}, {"next_goal", empty}});
  t["memory"] = args({{"next_goal", empty}});
  t["new_tab"] = args({{"value", empty}});
  t["switch_tab"] = args({{"id", zero}});
  t["close_tab"] = args({{"id", zero}});
  t["update_tab"] = args({{"value", empty}});
  t["navigate_tab"] = args({{"value", "reload"}});
  t["click"] = args({{"id", zero}, {"times", one}});
  t["hold_click"] = args({{"id", zero}, {"time", one}});
  t["input"] = args({{"id", zero}, {"value", empty}, {"enter", false}});
  t["keyboard"] = args({{"value", empty}});
  t["run_script"] = args({{"id", zero}, {"value", empty}});
  t["scroll"] = args({{"id", zero}, {"direction", "down"}});
  t["wait"] = args({{"value", empty}});
  t["scratchpad"] = args({{"value", empty}});
  t["todo_list"] = args({{"value", empty}});
  t["update_todo"] = args({{"value", empty}});
  t["done"] = args({{"value", empty}});
  return t;
}

const Json& action_arg_templates() {
  // Built once on first call and only read afterwards.
  static const Json t = build_action_arg_templates();
  return t;
}

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Optional sign, one or more ASCII digits, nothing else; out of range fails.
std::optional<int64_t> parse_decimal_i64(std::string_view s) {
  bool neg = false;
  size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    i = 1;
  }
  // A lone sign or an empty text fails, e.g. "-" or "".
  if (i >= s.size()) return std::nullopt;
  // Accumulate as a negative number so that the minimum fits.
  int64_t acc = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    // Before each step, acc*10 - d must stay at or above the minimum; integer division truncates
    // toward zero, which for these negative values makes the bound exact.
    if (acc < (std::numeric_limits<int64_t>::min() + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
  }
  if (neg) return acc;
  // The minimum has no positive counterpart, so "9223372036854775808" is rejected while
  // "-9223372036854775808" is accepted.
  if (acc == std::numeric_limits<int64_t>::min()) return std::nullopt;
  return -acc;
}

std::string trimmed_text(const Json& v) { return std::string(trim_ws(json_value_to_text(v))); }

bool has_member(const Json& obj, const std::string& key) { return obj.find(key) != obj.end(); }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

Json convert(const Json& dflt, const Json& value) {
  // A boolean target takes a real boolean, or the trimmed text "1", "yes" or "true" in any case;
  // anything else, e.g. "no" or "on", becomes false.
  if (dflt.is_boolean()) {
    if (value.is_boolean()) return value;
    std::string t = to_lower_unicode(trim_ws(json_value_to_text(value)));
    return t == "1" || t == "yes" || t == "true";
  }
  if (dflt.is_number_integer()) {
    auto n = coerce_integer(value);
    // An argument that cannot be read as an integer gets the template default instead of failing
    // the call.
    return n ? Json(*n) : dflt;
  }
  if (dflt.is_string()) {
    if (value.is_string()) return value;
    return json_value_to_text(value);
  }
  return value;
}

}  // namespace

std::optional<int64_t> coerce_integer(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      // Booleans give 0 or 1, unsigned values above the int64 maximum are clamped to it, floats go
      // through sat_i64, and strings must be plain decimal after trimming, e.g. " 42 " gives 42
      // but "4.2" fails.
      return v.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return v.get<int64_t>();
    case Json::value_t::number_unsigned: {
      uint64_t u = v.get<uint64_t>();
      return u > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(u);
    }
    case Json::value_t::number_float:
      return sat_i64(v.get<double>());
    case Json::value_t::string:
      return parse_decimal_i64(trim_ws(v.get_ref<const std::string&>()));
    default:
      return std::nullopt;
  }
}

std::optional<Json> read_tool_arguments(const Json* value) {
  // Absent, null or empty-string arguments read as an empty object; any other string must parse to
  // a JSON object, and any other value, e.g. an array, gives nullopt.
  if (!value || value->is_null()) return Json::object();
  if (value->is_object()) return *value;
  if (!value->is_string()) return std::nullopt;
  const std::string& s = value->get_ref<const std::string&>();
  if (s.empty()) return Json::object();
  auto parsed = parse_json_mending_surrogates(s);
  if (parsed.ok() && parsed->is_object()) return std::move(parsed).value();
  return std::nullopt;
}

ParsedTurn tool_calls_to_steps(const Json& tool_calls, const DescribedArgs& note_fields,
                               const std::set<std::string>& tool_names) {
  ParsedTurn turn;
  // Every note field starts with empty text, so the result lists all of them in the given order
  // even when no call fills one.
  for (const auto& [field, desc] : note_fields) {
    (void)desc;
    turn.notes.emplace_back(field, std::string());
  }
  if (!tool_calls.is_array()) return turn;

  const Json& templates = action_arg_templates();
  // The set keeps names in byte order, so the list in error texts is alphabetical for ASCII names.
  std::vector<std::string> all_names(tool_names.begin(), tool_names.end());  // byte order
  const std::string available = joined(all_names);

  size_t position = 0;
  for (const auto& el : tool_calls) {
    const size_t pos = position++;
    const bool is_obj = el.is_object();
    auto member = [&](const char* key) -> const Json* {
      if (!is_obj) return nullptr;
      auto it = el.find(key);
      return it == el.end() ? nullptr : &*it;
    };

    std::string name;
    // A name counts only when json_truthy holds; otherwise it stays empty and is reported as
    // "(unnamed)".
    if (const Json* n = member("name"); n && json_truthy(*n)) name = trimmed_text(*n);
    auto read = read_tool_arguments(member("arguments"));
    // Arguments are unreadable when they fail to parse or when the call carries a truthy
    // arguments_unreadable flag; they are then handled as an empty object.
    const bool unreadable = !read || (member("arguments_unreadable") && json_truthy(*member("arguments_unreadable")));
    Json args = read ? std::move(*read) : Json::object();
    std::string id;
    // A call without a usable id is named by its position in the array, rejected calls included,
    // e.g. the third call becomes "call_2".
    if (const Json* i = member("id"); i && json_truthy(*i))
      id = json_value_to_text(*i);
    else
      id = format("call_{}", pos);

    // The first call, in array order, with non-blank text for a note field fills that field and
    // later calls cannot change it; this also happens for calls that are then refused.
    for (auto& [field, text] : turn.notes) {
      if (!text.empty()) continue;
      auto it = args.find(field);
      if (it == args.end() || !json_truthy(*it)) continue;
      std::string t = trimmed_text(*it);
      if (!t.empty()) text = std::move(t);
    }

    auto refuse = [&](const std::string& shown, std::string error) {
      Json r = Json::object();
      r["id"] = id;
      r["name"] = shown;
      r["arguments"] = std::move(args);
      r["error"] = std::move(error);
      turn.rejected.push_back(std::move(r));
    };

    auto tit = templates.find(name);
    // A name must be both in the templates and in the offered set, so e.g. "new_tab" is refused
    // when a single-tab registry was offered.
    if (tit == templates.end() || tool_names.count(name) == 0) {
      const std::string shown = name.empty() ? "(unnamed)" : name;
      refuse(shown, format("No tool named '{}' exists. Available tools: {}. Call one of those instead.", shown,
                           available));
      continue;
    }
    const Json& tmpl = *tit;

    std::vector<std::string> required;
    std::vector<std::string> missing;
    for (const auto& [arg, dflt] : tmpl.items()) {
      (void)dflt;
      // The thinking field of reasoning is the only template argument that may be left out.
      if (name == "reasoning" && arg == "thinking") continue;
      required.push_back(arg);
      if (!has_member(args, arg)) missing.push_back(arg);
    }
    std::vector<std::string> sorted(required);
    std::sort(sorted.begin(), sorted.end());
    // Arguments that never read as an object lack nothing the model can see:
    // it sent them all, in a text this side could not read.
    if (unreadable) {
      refuse(name, format("'{}' was called with arguments that could not be read as one JSON object. Re-issue the "
                          "call with its arguments as a single valid JSON object holding every field: {}.",
                          name, joined(sorted)));
      continue;
    }
    if (!missing.empty()) {
      refuse(name, format("'{}' was called without its required field(s): {}. Every field must be present: {}. "
                          "Re-issue the call with ALL of them filled in \u2014 never leave one out.",
                          name, joined(missing), joined(sorted)));
      continue;
    }

    Json action = Json::object();
    action["type"] = name;
    // Each action holds exactly the template's arguments in template order; given values are
    // converted to the default's type, and only reasoning's thinking can still fall back to its
    // default.
    for (const auto& [arg, dflt] : tmpl.items()) {
      auto it = args.find(arg);
      action[arg] = it == args.end() ? dflt : convert(dflt, *it);
    }
    turn.actions.push_back(std::move(action));

    // The echoed call drops arguments that are neither template fields nor note fields, and keeps
    // the raw, unconverted values of the rest.
    Json kept = Json::object();
    for (const auto& [arg, value] : args.items()) {
      bool keep = has_member(tmpl, arg);
      for (const auto& [field, desc] : note_fields) {
        (void)desc;
        if (field == arg) keep = true;
      }
      if (keep) kept[arg] = value;
    }
    Json call = Json::object();
    call["id"] = id;
    call["name"] = name;
    call["arguments"] = std::move(kept);
    turn.calls.push_back(std::move(call));
  }
  return turn;
}

}  // namespace qv

/*
 * Renders a model's JSON reply as text for people. format_response_text parses the reply and, for
 * an object, writes one "- label: value" line per known field in kFieldEmojis order; structured
 * values are pretty-printed and then escaped by ascii_escape. action_tools reads the action block
 * into {name, time, enter} entries. Neither function fails: unparsable text is returned as it is,
 * or yields no tools.
 */
#include "agent/formatter.hpp"

#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

// Display order for format_response_text. The same pairs are published on the Python class as
// FIELD_EMOJIS.
const std::array<std::pair<std::string_view, std::string_view>, 4> kFieldEmojis = {{
    {"thinking", "\U0001F9E0 Thinking"},
    {"next_goal", "\U0001F3AF Next Goal"},
    {"memory", "\U0001F4BE Memory"},
    {"action", "\u26A1 Action"},
}};

std::string ascii_escape(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Reserving the input size is only a lower bound, because each escape grows one character to six
  // or twelve bytes.
  out.reserve(s.size());
  auto unit = [&](uint32_t u) {
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(u >> shift) & 0xF]);
  };
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // The loop depends on utf8_next moving i past the whole sequence.
    char32_t c = utf8_next(s, i);
    if (c >= 0x10000) {
      uint32_t v = static_cast<uint32_t>(c) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<uint32_t>(c));
    }
  }
  return out;
}

std::string format_response_text(std::string_view text, bool include_action) {
  auto parsed = parse_json(text);
  if (!parsed.ok()) return std::string(text);
  const Json& v = *parsed;
  // A JSON string that contains any field key as a substring is returned as the original quoted
  // text; any other string gives "". For example, "\"my memory\"" is kept and "\"hi\"" becomes
  // empty.
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    for (const auto& [key, label] : kFieldEmojis) {
      if (s.find(key) != std::string::npos) return std::string(text);
    }
    return {};
  }
  // An array is returned whole only when one of its string elements equals a key exactly;
  // otherwise the result is empty.
  if (v.is_array()) {
    for (const Json& e : v) {
      if (!e.is_string()) continue;
      for (const auto& [key, label] : kFieldEmojis) {
        if (e.get_ref<const std::string&>() == key) return std::string(text);
      }
    }
    return {};
  }
  // Numbers, booleans and null are returned as the input text.
  if (!v.is_object()) return std::string(text);

  std::string out;
  for (const auto& [key, label] : kFieldEmojis) {
    if (key == "action" && !include_action) continue;
    auto it = v.find(std::string(key));
    if (it == v.end()) continue;
    // Objects and arrays are pretty-printed and then ASCII-escaped; scalars go through
    // json_value_to_text.
    std::string value = it->is_structured() ? ascii_escape(to_json_pretty(*it)) : json_value_to_text(*it);
    // Lines are joined by '\n' with no trailing newline. An object with none of the keys gives "".
    if (!out.empty()) out.push_back('\n');
    out.append(format("- {}: {}", label, value));
  }
  return out;
}

std::vector<Json> action_tools(std::string_view text) {
  std::vector<Json> out;
  auto parsed = parse_json(text);
  if (!parsed.ok() || !parsed->is_object()) return out;
  const Json* action = json_get(*parsed, "action");
  if (action == nullptr) return out;
  auto add = [&](const Json& e) {
    if (!e.is_object()) return;
    const Json* type = json_get(e, "type");
    // An action whose type is missing or not truthy contributes no entry.
    if (type == nullptr || !json_truthy(*type)) return;
    Json entry = Json::object();
    entry["name"] = *type;
    if (const Json* t = json_get(e, "time")) entry["time"] = *t;
    if (const Json* en = json_get(e, "enter")) entry["enter"] = *en;
    out.push_back(std::move(entry));
  };
  // An array gives one entry per qualifying element, in order; a single object gives at most one
  // entry; any other value gives none.
  if (action->is_array()) {
    for (const Json& e : *action) add(e);
  } else if (action->is_object()) {
    add(*action);
  }
  return out;
}

}  // namespace qv

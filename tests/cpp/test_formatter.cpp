// Turn formatting for the terminal/frontend and the frontend tool chain.
#include <gtest/gtest.h>

#include "agent/formatter.hpp"
#include "core/json.hpp"

namespace qv {
namespace {

TEST(Formatter, FieldOrderAndActionBlock) {
  const std::string turn =
      R"({"thinking": "Ich überlege", "memory": "m", "next_goal": "g", "action": [{"type": "type_text", "text": "é😀"}]})";
  // Lines come out in the order thinking, next goal, memory, action, not in the order of the keys
  // in the turn. Plain string values are printed raw. The action is pretty-printed JSON with
  // non-ASCII escaped, and a character outside the BMP becomes a surrogate pair.
  EXPECT_EQ(format_response_text(turn, true),
            "- \U0001F9E0 Thinking: Ich überlege\n"
            "- \U0001F3AF Next Goal: g\n"
            "- \U0001F4BE Memory: m\n"
            "- \u26A1 Action: [\n"
            "  {\n"
            "    \"type\": \"type_text\",\n"
            "    \"text\": \"\\u00e9\\ud83d\\ude00\"\n"
            "  }\n"
            "]");
  // With false, the action line is left out entirely.
  EXPECT_EQ(format_response_text(turn, false),
            "- \U0001F9E0 Thinking: Ich überlege\n"
            "- \U0001F3AF Next Goal: g\n"
            "- \U0001F4BE Memory: m");
}

TEST(Formatter, ValueTextsAndNonObjects) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Text that is not JSON, null and a number come back as given. A bare string or array comes back
  // unchanged only when the word memory occurs in it, and otherwise as empty text; an object with
  // no known key also gives empty text. A null value prints as None, 2.0 keeps its decimal point,
  // an object value is pretty-printed, and a string value keeps its tab and quote unescaped.
  const Case cases[] = {
      {"not json", "not json"},
      {"null", "null"},
      {"3", "3"},
      {R"("just a string")", ""},
      {R"("has memory inside")", R"("has memory inside")"},
      {R"(["memory"])", R"(["memory"])"},
      {R"(["memo", 1])", ""},
      {"[]", ""},
      {R"({"other": 1})", ""},
      {R"({"memory": null, "thinking": 2.0})", "- \U0001F9E0 Thinking: 2.0\n- \U0001F4BE Memory: None"},
      {R"({"next_goal": {"a": "\u00fc"}})", "- \U0001F3AF Next Goal: {\n  \"a\": \"\\u00fc\"\n}"},
      {R"({"next_goal": "tab\tquote\""})", "- \U0001F3AF Next Goal: tab\tquote\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(format_response_text(c.in, true), c.out);
  }
}

TEST(Formatter, ActionTools) {
  struct Case {
    const char* in;
    const char* tools;
  };
  // A single action object counts as a list of one. Entries that are not objects, or that lack a
  // type or have an empty one, are dropped, while a non-string type is kept. "type" becomes
  // "name", and only time and enter are copied, time first, with null kept and text dropped. A
  // string action, a missing action key, a top-level array or text that is not JSON all give no
  // tools.
  const Case cases[] = {
      {R"({"action": {"type": "wait", "time": 2}})", R"([{"name":"wait","time":2}])"},
      {R"({"action": [{"type": ""}, {"type": 5}, 3, {"time": 1}, {"type": "type_text", "enter": true, "time": null, "text": "x"}]})",
       R"([{"name":5},{"name":"type_text","time":null,"enter":true}])"},
      {R"({"action": "click"})", "[]"},
      {R"({"thinking": "x"})", "[]"},
      {R"([{"type": "click"}])", "[]"},
      {"{'action': []}", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Json arr = Json::array();
    for (Json& t : action_tools(c.in)) arr.push_back(std::move(t));
    EXPECT_EQ(to_json_compact(arr), c.tools);
  }
}

TEST(Formatter, FieldEmojiOrder) {
  std::vector<std::string_view> keys;
  // The table's order is the order in which format_response_text prints the fields.
  for (const auto& [k, label] : kFieldEmojis) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"thinking", "next_goal", "memory", "action"}));
  EXPECT_EQ(kFieldEmojis[3].second, "\xE2\x9A\xA1 Action");
}

}  // namespace
}  // namespace qv

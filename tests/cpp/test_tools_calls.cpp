// Argument templates, integer coercion and tool calls to step actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"
#include "llm_provider/anthropic/client.hpp"
#include "llm_provider/dispatch.hpp"
#include "llm_provider/google/client.hpp"
#include "llm_provider/note_tools.hpp"
#include "llm_provider/tools.hpp"
#include "llm_provider/tools_calls.hpp"

namespace qv {
namespace {

std::string compact_list(const std::vector<Json>& v) { return to_json_compact(Json(v)); }

// Copies the notes into an object in their iteration order, so the compact text also checks that
// order.
std::string notes_text(const ParsedTurn& t) {
  Json o = Json::object();
  for (const auto& [k, v] : t.notes) o[k] = v;
  return to_json_compact(o);
}

// fast selects the memory note fields and fast tool names; the default is the quality mode.
ParsedTurn run(const char* calls, bool fast = false) {
  return tool_calls_to_steps(Json::parse(calls), fast ? memory_fields() : reasoning_fields(),
                             fast ? fast_tool_names() : quality_tool_names());
}

TEST(ActionArgTemplates, TableMirrorsTheRegistry) {
  const Json& t = action_arg_templates();
  // 18 templates: both note tools (reasoning and memory) plus the 16 actions. reasoning comes
  // first and done last.
  ASSERT_EQ(t.size(), 18u);
  EXPECT_EQ(t.begin().key(), "reasoning");
  std::string last;
  for (const auto& [k, v] : t.items()) last = k;
  EXPECT_EQ(last, "done");
  EXPECT_EQ(to_json_compact(t["hold_click"]), R"({"id":0,"time":1})");
  // The hold_click time default must be stored as an integer, not a float.
  EXPECT_TRUE(t["hold_click"]["time"].is_number_integer());
  EXPECT_EQ(to_json_compact(t["input"]), R"({"id":0,"value":"","enter":false})");
  EXPECT_EQ(to_json_compact(t["navigate_tab"]), R"({"value":"reload"})");
  EXPECT_EQ(to_json_compact(t["scroll"]), R"({"id":0,"direction":"down"})");
  // For each tool of both registries, the template keys must match its property names in the same
  // order.
  for (const Json* reg : {&quality_tool_registry(), &fast_tool_registry()}) {
    for (const auto& tool : *reg) {
      std::vector<std::string> a, b;
      for (const auto& [k, v] : tool["parameters"]["properties"].items()) a.push_back(k);
      for (const auto& [k, v] : t[tool["name"].get<std::string>()].items()) b.push_back(k);
      EXPECT_EQ(a, b) << tool["name"];
    }
  }
}

TEST(CoerceInteger, Table) {
  // Numbers saturate and truncate toward zero, so -2.9 gives -2 and 1e300 gives INT64_MAX. Strings
  // are read strictly: trimmed of white space, one optional sign, ASCII decimal digits only, and
  // an out-of-range string yields nullopt instead of clamping.
  struct Case {
    const char* json;
    std::optional<int64_t> want;
  } cases[] = {
      {"true", 1},
      {"false", 0},
      {"-3", -3},
      {"18446744073709551615", INT64_MAX},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-2.9", -2},
      {"2.7", 2},
      {"1e300", INT64_MAX},
      {"-1e300", INT64_MIN},
      {"1e30", INT64_MAX},  // integer digits beyond 64 bits arrive as a float
      {R"("+7")", 7},
      {R"("007")", 7},
      {"\" 12 \"", 12},
      {"\"\\u00a012\\u2003\"", 12},  // Unicode white space
      {R"("-0")", 0},
      {R"("-9223372036854775808")", INT64_MIN},
      {R"("9223372036854775808")", std::nullopt},
      {R"("99999999999999999999999999999")", std::nullopt},
      {R"("1e3")", std::nullopt},
      {R"("3.5")", std::nullopt},
      {R"("1 2")", std::nullopt},
      {R"("+")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("--1")", std::nullopt},
      {R"("٣")", std::nullopt},  // non-ASCII digit
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(coerce_integer(Json::parse(c.json)), c.want) << c.json;
  // NaN becomes 0 and infinity saturates to INT64_MAX.
  EXPECT_EQ(coerce_integer(Json(std::numeric_limits<double>::quiet_NaN())), 0);
  EXPECT_EQ(coerce_integer(Json(std::numeric_limits<double>::infinity())), INT64_MAX);
}

TEST(ToolCallsToSteps, NothingToConvert) {
  // Non-list input or an empty list gives no action, call or refusal, yet every note field of the
  // mode is still present as empty text.
  for (const char* in : {"null", "{}", "[]", "\"x\""}) {
    ParsedTurn q = run(in);
    EXPECT_TRUE(q.actions.empty() && q.calls.empty() && q.rejected.empty()) << in;
    EXPECT_EQ(notes_text(q), R"({"thinking":"","memory":"","next_goal":""})");
    EXPECT_EQ(notes_text(run(in, true)), R"({"next_goal":""})");
  }
}

// One call in, the action (or the refusal) out.
TEST(ToolCallsToSteps, ConversionTable) {
  // As the rows show: names are trimmed but matched case-sensitively, unknown arguments are
  // dropped, ids that cannot be read become 0, and floats are truncated. Non-text input values are
  // rendered (null as "None", true as "True", 2.0 as "2.0"). enter accepts "yes" or "true" in any
  // case, and the integer 1.
  struct Case {
    const char* call;
    const char* action;  // nullptr: refused
  } cases[] = {
      {R"({"name":" click\n","arguments":{"id":"5","times":2.7,"extra":1}})", R"({"type":"click","id":5,"times":2})"},
      {R"({"name":"click","arguments":{"id":"abc","times":"2"}})", R"({"type":"click","id":0,"times":2})"},
      {R"({"name":"click","arguments":{"id":null,"times":[1]}})", R"({"type":"click","id":0,"times":1})"},
      {R"({"name":"click","arguments":{"id":{},"times":1}})", R"({"type":"click","id":0,"times":1})"},
      {R"({"name":"click","arguments":{"id":true,"times":1}})", R"({"type":"click","id":1,"times":1})"},
      {R"({"name":"click","arguments":{"id":-3,"times":1}})", R"({"type":"click","id":-3,"times":1})"},
      {R"({"name":"hold_click","arguments":{"id":2,"time":1.9}})", R"({"type":"hold_click","id":2,"time":1})"},
      {R"({"name":"input","arguments":{"id":1,"value":null,"enter":"Yes"}})",
       R"({"type":"input","id":1,"value":"None","enter":true})"},
      {R"({"name":"input","arguments":{"id":1,"value":42,"enter":" TRUE "}})",
       R"({"type":"input","id":1,"value":"42","enter":true})"},
      {R"({"name":"input","arguments":{"enter":1,"value":" a ","id":1}})",
       R"({"type":"input","id":1,"value":" a ","enter":true})"},
      {R"({"name":"input","arguments":{"id":1,"value":2.0,"enter":1.0}})",
       R"({"type":"input","id":1,"value":"2.0","enter":false})"},
      {R"({"name":"input","arguments":{"id":1,"value":true,"enter":"on"}})",
       R"({"type":"input","id":1,"value":"True","enter":false})"},
      {R"({"name":"input","arguments":{"id":1,"value":[1,{"a":"b"}],"enter":2}})",
       R"({"type":"input","id":1,"value":"[1,{\"a\":\"b\"}]","enter":false})"},
      {R"({"name":"input","arguments":{"id":1,"value":"x","enter":null}})",
       R"({"type":"input","id":1,"value":"x","enter":false})"},
      {R"({"name":"done","arguments":{"value":"all good"}})", R"({"type":"done","value":"all good"})"},
      {R"({"name":"reasoning","arguments":{"memory":"m","next_goal":"g"}})",
       R"({"type":"reasoning","thinking":"","memory":"m","next_goal":"g"})"},
      {R"({"name":"reasoning","arguments":{"thinking":null,"memory":"m","next_goal":"g"}})",
       R"({"type":"reasoning","thinking":"None","memory":"m","next_goal":"g"})"},
      {R"({"name":"click","arguments":"{\"id\":3,\"times\":1}"})", R"({"type":"click","id":3,"times":1})"},
      {R"({"name":"Click","arguments":{"id":3,"times":1}})", nullptr},
      {R"({"name":"memory","arguments":{"next_goal":"g"}})", nullptr},
      {R"("click")", nullptr},
  };
  for (const auto& c : cases) {
    // Each call is wrapped in a one-element list.
    ParsedTurn t = run((std::string("[") + c.call + "]").c_str());
    if (c.action) {
      ASSERT_EQ(t.actions.size(), 1u) << c.call;
      EXPECT_EQ(to_json_compact(t.actions[0]), c.action) << c.call;
      EXPECT_TRUE(t.rejected.empty());
    } else {
      EXPECT_TRUE(t.actions.empty()) << c.call;
      EXPECT_EQ(t.rejected.size(), 1u) << c.call;
    }
  }
}

TEST(ToolCallsToSteps, CallRecordsKeepValuesAsSent) {
  // The call record trims the name and drops unknown arguments, but keeps the known values as sent
  // ("5", 2.7) rather than coerced.
  ParsedTurn t = run(R"([{"id":"c1","name":" click ","arguments":{"id":"5","extra":1,"times":2.7}}])");
  EXPECT_EQ(compact_list(t.calls), R"([{"id":"c1","name":"click","arguments":{"id":"5","times":2.7}}])");
  t = run(R"([{"name":"reasoning","arguments":{"memory":"m","next_goal":"g"}}])");
  // A call without an id gets call_ followed by its position in the list.
  EXPECT_EQ(compact_list(t.calls), R"([{"id":"call_0","name":"reasoning","arguments":{"memory":"m","next_goal":"g"}}])");
  // A note field carried by an action call is kept in quality mode only.
  const char* click_with_memory = R"([{"name":"click","arguments":{"memory":" seen ","id":1,"times":1}}])";
  t = run(click_with_memory);
  EXPECT_EQ(to_json_compact(t.calls[0]["arguments"]), R"({"memory":" seen ","id":1,"times":1})");
  // The note taken from the call is trimmed, while the call record keeps " seen " untouched.
  EXPECT_EQ(notes_text(t), R"({"thinking":"","memory":"seen","next_goal":""})");
  t = run(click_with_memory, true);
  EXPECT_EQ(to_json_compact(t.calls[0]["arguments"]), R"({"id":1,"times":1})");
}

TEST(ToolCallsToSteps, RefusalTexts) {
  // The refusal lists the mode's tool names in alphabetical order, including its own note tool
  // only.
  const std::string quality_list =
      "click, close_tab, done, hold_click, input, keyboard, navigate_tab, new_tab, reasoning, run_script, "
      "scratchpad, scroll, switch_tab, todo_list, update_tab, update_todo, wait";
  const std::string fast_list =
      "click, close_tab, done, hold_click, input, keyboard, memory, navigate_tab, new_tab, run_script, "
      "scratchpad, scroll, switch_tab, todo_list, update_tab, update_todo, wait";

  // 42 is not an object and "  " is blank, so both are named (unnamed). Non-object arguments
  // become {}. The id 0 is replaced with call_1, while the string id " x " is kept untrimmed.
  ParsedTurn t = run(R"([42, {"name":"  ","id":0,"arguments":[1]}, {"name":"fly","id":" x ","arguments":{"a":1}}])");
  ASSERT_EQ(t.rejected.size(), 3u);
  EXPECT_EQ(to_json_compact(t.rejected[0]),
            R"~({"id":"call_0","name":"(unnamed)","arguments":{},"error":"No tool named '(unnamed)' exists. Available tools: )~" +
                quality_list + R"(. Call one of those instead."})");
  EXPECT_EQ(t.rejected[1]["id"], "call_1");
  EXPECT_EQ(t.rejected[1]["name"], "(unnamed)");
  EXPECT_EQ(to_json_compact(t.rejected[2]["arguments"]), R"({"a":1})");
  EXPECT_EQ(t.rejected[2]["id"], " x ");
  EXPECT_EQ(t.rejected[2]["error"], "No tool named 'fly' exists. Available tools: " + quality_list +
                                        ". Call one of those instead.");
  t = run(R"([{"name":"reasoning","arguments":{}}])", true);
  EXPECT_EQ(t.rejected[0]["error"], "No tool named 'reasoning' exists. Available tools: " + fast_list +
                                        ". Call one of those instead.");

  // The missing names follow the tool's property order (value, enter for input), but the full
  // field list is alphabetical (enter, id, value).
  struct Missing {
    const char* call;
    const char* error;
  } missing[] = {
      {R"({"name":"click","arguments":{"id":1}})",
       "'click' was called without its required field(s): times. Every field must be present: id, times. "
       "Re-issue the call with ALL of them filled in \u2014 never leave one out."},
      {R"({"name":"input","arguments":{"id":1}})",
       "'input' was called without its required field(s): value, enter. Every field must be present: enter, id, "
       "value. Re-issue the call with ALL of them filled in \u2014 never leave one out."},
      {R"({"name":"reasoning","arguments":{"thinking":"t"}})",
       "'reasoning' was called without its required field(s): memory, next_goal. Every field must be present: "
       "memory, next_goal. Re-issue the call with ALL of them filled in \u2014 never leave one out."},
      {R"({"name":"click","arguments":"{\"id\":3}"})",
       "'click' was called without its required field(s): times. Every field must be present: id, times. "
       "Re-issue the call with ALL of them filled in \u2014 never leave one out."},
  };
  for (const auto& m : missing) {
    ParsedTurn r = run((std::string("[") + m.call + "]").c_str());
    ASSERT_EQ(r.rejected.size(), 1u) << m.call;
    EXPECT_EQ(r.rejected[0]["error"], m.error);
  }
}

// A chat-completions message whose one call carries `arguments` as given.
ParsedTurn run_wire(const std::string& arguments_literal) {
  // The call goes through parse_tool_calls, so the arguments text takes the same reading path as a
  // chat-completions reply.
  const Json message = Json::parse(R"({"tool_calls":[{"id":"c1","type":"function","function":{"name":"input",)"
                                   R"("arguments":)" + arguments_literal + "}}]}");
  return tool_calls_to_steps(parse_tool_calls(message), reasoning_fields(), quality_tool_names());
}

TEST(ToolCallsToSteps, HalfASurrogatePairReadsAsReplacementCharacter) {
  // A lone high half, a lone low half and a reversed pair must each read as U+FFFD (bytes EF BF
  // BD) without refusing the call.
  for (const char* args : {R"("{\"id\":3,\"value\":\"Ada \\ud83d Lovelace\",\"enter\":false}")",
                           R"("{\"id\":3,\"value\":\"Ada \\udc00 Lovelace\",\"enter\":false}")",
                           R"("{\"id\":3,\"value\":\"Ada \\udc00\\ud83d Lovelace\",\"enter\":false}")"}) {
    ParsedTurn t = run_wire(args);
    ASSERT_EQ(t.rejected.size(), 0u) << args << " " << compact_list(t.rejected);
    ASSERT_EQ(t.actions.size(), 1u) << args;
    const std::string value = t.actions[0]["value"].get<std::string>();
    EXPECT_NE(value.find("Ada \xEF\xBF\xBD"), std::string::npos) << args;
    EXPECT_NE(value.find(" Lovelace"), std::string::npos) << args;
    EXPECT_EQ(t.actions[0]["id"], 3);
    EXPECT_EQ(t.actions[0]["enter"], false);
  }
  // A whole pair is left as it is.
  ParsedTurn t = run_wire(R"("{\"id\":3,\"value\":\"\\ud83d\\ude00\",\"enter\":false}")");
  ASSERT_EQ(t.actions.size(), 1u);
  // The escaped pair decodes to one four-byte UTF-8 character.
  EXPECT_EQ(t.actions[0]["value"], "\xF0\x9F\x98\x80");
}

TEST(ToolCallsToSteps, UnreadableArgumentsAreRefusedAsUnreadable) {
  const std::string refusal =
      "'input' was called with arguments that could not be read as one JSON object. Re-issue the call with its "
      "arguments as a single valid JSON object holding every field: enter, id, value.";
  for (const char* args : {R"("{\"id\":3,\"value\":\"Ada")", R"("[3, \"Ada\", false]")", R"("7")",
                           R"("{\"id\":3,\"value\":\"\\ud83\",\"enter\":false}")"}) {
    ParsedTurn t = run_wire(args);
    EXPECT_TRUE(t.actions.empty()) << args;
    ASSERT_EQ(t.rejected.size(), 1u) << args;
    EXPECT_EQ(to_json_compact(t.rejected[0]),
              to_json_compact(Json({{"id", "c1"}, {"name", "input"}, {"arguments", Json::object()}, {"error", refusal}})))
        << args;
  }
  // Empty, absent or null arguments are an empty object: the fields are missing.
  for (const char* args : {R"("")", "null"}) {
    ParsedTurn t = run_wire(args);
    ASSERT_EQ(t.rejected.size(), 1u) << args;
    EXPECT_NE(t.rejected[0]["error"].get<std::string>().find("without its required field(s): id, value, enter"),
              std::string::npos);
  }
  // An unknown tool is refused for its name first.
  ParsedTurn t = tool_calls_to_steps(
      Json::parse(R"([{"id":"c1","name":"fly","arguments":{},"arguments_unreadable":true}])"), reasoning_fields(),
      quality_tool_names());
  ASSERT_EQ(t.rejected.size(), 1u);
  EXPECT_EQ(t.rejected[0]["error"].get<std::string>().rfind("No tool named 'fly' exists.", 0), 0u);
}

// One call to `input` in each provider's reply shape, its arguments given as
// the JSON literal `args`.
std::vector<std::pair<std::string, ParsedTurn>> every_route(const std::string& args) {
  // The chat reply is used as is; the anthropic and google replies are first converted by their
  // parsers.
  std::vector<std::pair<std::string, Json>> replies;
  replies.emplace_back("chat", Json::parse(R"({"tool_calls":[{"id":"c1","type":"function","function":{"name":"input",)"
                                           R"("arguments":)" + args + "}}]}"));
  replies.emplace_back("anthropic", parse_anthropic_reply(
                                        Json::parse(R"({"content":[{"type":"tool_use","id":"c1","name":"input",)"
                                                    R"("input":)" + args + "}]}"),
                                        true));
  replies.emplace_back("google", parse_google_reply(
                                     Json::parse(R"({"candidates":[{"content":{"parts":[{"functionCall":{"id":"c1",)"
                                                 R"("name":"input","args":)" + args + "}}]}}]}"),
                                     true));
  std::vector<std::pair<std::string, ParsedTurn>> out;
  for (auto& [route, reply] : replies) {
    // Only the chat reply is itself the message; the converted replies hold it at
    // choices[0].message.
    const Json& message = route == "chat" ? reply : reply["choices"][0]["message"];
    // Only the raw chat message needs parse_tool_calls; the converted replies already carry a
    // tool_calls list.
    const Json calls = route == "chat" ? parse_tool_calls(message) : message["tool_calls"];
    out.emplace_back(route, tool_calls_to_steps(calls, reasoning_fields(), quality_tool_names()));
  }
  // The parsed list itself, arguments as given, read by the same reader.
  out.emplace_back("parsed", tool_calls_to_steps(Json::parse(R"([{"id":"c1","name":"input","arguments":)" + args + "}]"),
                                                 reasoning_fields(), quality_tool_names()));
  return out;
}

TEST(ToolCallsToSteps, ArgumentsInEveryShapeReadAsOneObjectOrAreUnreadable) {
  const std::string refusal =
      "'input' was called with arguments that could not be read as one JSON object. Re-issue the call with its "
      "arguments as a single valid JSON object holding every field: enter, id, value.";
  // An object, or a text holding one, is that object on every route.
  for (const char* args : {R"({"id":3,"value":"Ada","enter":false})", R"("{\"id\":3,\"value\":\"Ada\",\"enter\":false}")",
                           R"(" {\"id\":3,\"value\":\"Ada\",\"enter\":false}\n")"}) {
    for (auto& [route, t] : every_route(args)) {
      ASSERT_EQ(t.rejected.size(), 0u) << route << " " << args << " " << compact_list(t.rejected);
      ASSERT_EQ(t.actions.size(), 1u) << route << " " << args;
      EXPECT_EQ(to_json_compact(t.actions[0]), R"({"type":"input","id":3,"value":"Ada","enter":false})")
          << route << " " << args;
    }
  }
  // Any other shape is unreadable: the model sent values this side cannot
  // place, so nothing is said to be missing.
  for (const char* args : {R"([3,"Ada",false])", "7", "true", R"("[3,\"Ada\",false]")", R"("\"{}\"")",
                           R"("{\"id\":3} {\"value\":\"Ada\"}")", R"("{\"id\":3,")"}) {
    for (auto& [route, t] : every_route(args)) {
      EXPECT_TRUE(t.actions.empty()) << route << " " << args;
      ASSERT_EQ(t.rejected.size(), 1u) << route << " " << args;
      EXPECT_EQ(t.rejected[0]["error"], refusal) << route << " " << args;
      EXPECT_EQ(t.rejected[0]["arguments"], Json::object()) << route << " " << args;
    }
  }
  // Nothing at all, null or an empty text: the fields are missing.
  for (const char* args : {"null", R"("")", "{}"}) {
    for (auto& [route, t] : every_route(args)) {
      ASSERT_EQ(t.rejected.size(), 1u) << route << " " << args;
      EXPECT_NE(t.rejected[0]["error"].get<std::string>().find("without its required field(s): id, value, enter"),
                std::string::npos)
          << route << " " << args;
    }
  }
}

TEST(ToolCallsToSteps, IdsPositionsAndNotes) {
  // "junk" yields no call record but keeps position 0, so generated ids follow list positions. The
  // id 7 becomes "7", while false and "" are replaced.
  ParsedTurn t = run(R"([
    "junk",
    {"name":"click","arguments":{"id":1,"times":1,"memory":"first"}},
    {"id":7,"name":"reasoning","arguments":{"thinking":null,"memory":"second","next_goal":"   "}},
    {"id":false,"name":"wait","arguments":{"value":"1","next_goal":" goal "}},
    {"id":"","name":"done","arguments":{"value":"v"}}
  ])");
  ASSERT_EQ(t.calls.size(), 4u);
  EXPECT_EQ(t.calls[0]["id"], "call_1");
  EXPECT_EQ(t.calls[1]["id"], "7");
  EXPECT_EQ(t.calls[2]["id"], "call_3");
  EXPECT_EQ(t.calls[3]["id"], "call_4");
  // actions[1] is the reasoning action and keeps its own memory, "second".
  EXPECT_EQ(t.actions[1]["memory"], "second");
  // The notes take the first non-blank value of each field, trimmed. memory stays "first" from the
  // earlier click, the blank next_goal is skipped in favour of " goal ", and the null thinking
  // leaves it empty.
  EXPECT_EQ(notes_text(t), R"({"thinking":"","memory":"first","next_goal":"goal"})");
}

}  // namespace
}  // namespace qv

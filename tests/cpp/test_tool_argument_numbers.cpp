// A number beyond the range of a double in a tool call's arguments: every
// provider's argument form keeps the call's fields, and the number meets the
// usual element-id check instead of the call losing its arguments.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "controller/action_args.hpp"
#include "core/json.hpp"
#include "llm_provider/anthropic/client.hpp"
#include "llm_provider/google/client.hpp"
#include "llm_provider/groq/chat_completions.hpp"
#include "llm_provider/note_tools.hpp"
#include "llm_provider/perplexity/client.hpp"
#include "llm_provider/responses.hpp"
#include "llm_provider/tools.hpp"
#include "llm_provider/tools_calls.hpp"

namespace qv {
namespace {

// Reads the reply with parse_json_saturating, which the test expects to accept the literal 1e999.
// A failed parse is reported and yields an empty Json, so the remaining forms still run.
Json reply_body(const std::string& text) {
  auto parsed = parse_json_saturating(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : Json();
}

TEST(ToolArgumentNumbers, HugeNumbersKeepTheCallAndMeetTheIdCheck) {
  // Two spellings of the same arguments. args_text is escaped to sit inside a JSON string, for the
  // forms that send arguments as text (chat completions, responses, perplexity). args_object is a
  // bare object, for the forms that send it as an object (anthropic input, google args).
  const std::string args_text = R"({\"id\": 1e999, \"direction\": \"down\"})";
  const std::string args_object = R"({"id": 1e999, "direction": "down"})";
  struct Form {
    const char* provider;
    // The normalised message, taken from choices[0].message of each provider's converted reply, so
    // every form reaches tool_calls_to_steps in one shape.
    Json message;  // the normalised reply's message
  } forms[] = {
      {"chat completions",
       normalise_chat_reply(reply_body(R"({"choices":[{"message":{"content":null,"tool_calls":[{"id":"c1",)"
                                       R"("type":"function","function":{"name":"scroll","arguments":")" +
                                       args_text + R"("}}]}}]})"))["choices"][0]["message"]},
      {"responses", parse_responses_output(reply_body(R"({"output":[{"type":"function_call","call_id":"c1",)"
                                                      R"("name":"scroll","status":"completed","async":true,"arguments":")" +
                                                      args_text + R"("}]})"),
                                           std::nullopt)["choices"][0]["message"]},
      {"perplexity", parse_perplexity_answer(reply_body(R"({"output":[{"type":"function_call","call_id":"c1",)"
                                                        R"("name":"scroll","arguments":")" +
                                                        args_text + R"("}]})"),
                                             true)["choices"][0]["message"]},
      {"anthropic", parse_anthropic_reply(reply_body(R"({"content":[{"type":"tool_use","id":"c1","name":"scroll",)"
                                                     R"("input":)" +
                                                     args_object + "}]}"),
                                          true)["choices"][0]["message"]},
      {"google", parse_google_reply(reply_body(R"({"candidates":[{"content":{"parts":[{"functionCall":)"
                                               R"({"name":"scroll","args":)" +
                                               args_object + "}}]}}]}"),
                                    true)["choices"][0]["message"]},
  };
  // Element ids "1" through "12" with empty entries. This is the source of the "available ids:
  // 1-12" range in the expected error text.
  Json mapping = Json::object();
  for (int k = 1; k <= 12; ++k) mapping[std::to_string(k)] = Json::object();
  for (const auto& f : forms) {
    // Uses the quality note fields and tool names; scroll is an action tool in that set, so the
    // call must yield one action and no refusal.
    ParsedTurn turn = tool_calls_to_steps(f.message["tool_calls"], reasoning_fields(), quality_tool_names());
    ASSERT_TRUE(turn.rejected.empty()) << f.provider << ": " << to_json_compact(Json(turn.rejected));
    ASSERT_EQ(turn.actions.size(), 1u) << f.provider;
    // The out-of-range number comes out as INT64_MAX (9223372036854775807) on every route. It is
    // clamped like any other number rather than making the arguments unreadable.
    EXPECT_EQ(to_json_compact(turn.actions[0]), R"({"type":"scroll","id":9223372036854775807,"direction":"down"})")
        << f.provider;
    // The clamped id is not a key of mapping, so resolution must fail with the usual stale-id
    // message, not crash or match an element.
    auto n = resolve_element_id(mapping, turn.actions[0]["id"]);
    ASSERT_FALSE(n.ok()) << f.provider;
    EXPECT_EQ(n.error().message,
              "no element [9223372036854775807] in the current element_tree (available ids: 1-12). Ids are "
              "re-assigned on every scan \u2014 re-read the latest tree and use an id from it.")
        << f.provider;
  }
}

}  // namespace
}  // namespace qv

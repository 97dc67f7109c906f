// The agent driver's pure pieces: prompt blocks, step texts, the message
// list, the cache marker, the resume number, tool slots and the turn view.
#include <gtest/gtest.h>

#include "agent/service.hpp"
#include "core/json.hpp"

namespace qv {
namespace {

// J assumes the literal parses, taking the value straight from parse_json.
Json J(std::string_view s) { return parse_json(s).value(); }

TEST(ServicePrompt, BlocksSpeedAndVariables) {
  // The sizes pin the two fixed block texts, so any edit to them fails here.
  EXPECT_EQ(kSingleTabBlock.size(), 359u);
  EXPECT_EQ(kAsyncToolsBlock.size(), 786u);
  // Only the exact text "fast" keeps that speed. A trailing space or an empty text falls back to
  // "quality".
  EXPECT_EQ(speed_from_lowered("fast"), "fast");
  EXPECT_EQ(speed_from_lowered("fast "), "quality");
  EXPECT_EQ(speed_from_lowered(""), "quality");
  // Only a JSON true counts. A number 1, or input that is not an object, gives false.
  EXPECT_TRUE(async_tools_of(J(R"({"async_tools": true})")));
  EXPECT_FALSE(async_tools_of(J(R"({"async_tools": 1})")));
  EXPECT_FALSE(async_tools_of(J("[]")));
  // Every {current_os} is replaced, not just the first.
  EXPECT_EQ(finish_system_prompt("a {current_os} b {current_os}", false, false), "a linux b linux");
  // With both flags on, the single-tab block is appended before the async block.
  const std::string both = finish_system_prompt("P", true, true);
  EXPECT_EQ(both, "P" + std::string(kSingleTabBlock) + std::string(kAsyncToolsBlock));
}

TEST(ServiceStepText, FirstAndLaterForms) {
  StepTextParts p;
  p.tree = " t ";
  p.tabs = "  \n ";
  p.todo = "\n- [ ] 1. a\n";
  p.scratchpad = "";
  p.task = "T";
  p.tag = "user_request";
  p.first_request = true;
  p.headless = true;
  p.screenshot = true;
  EXPECT_EQ(step_user_text(p),
            "<user_request>\nT\n</user_request>\n\n<browser_mode>\nheadless\n</browser_mode>\n\n"
            "<persistent_memory>\n<todo_list>\n- [ ] 1. a\n</todo_list>\n\n<scratchpad>\nnone\n</scratchpad>\n"
            "</persistent_memory>\n\n<element_tree>\n t \n</element_tree>");
  p.first_request = false;
  p.tag = "updated_user_request";
  p.tabs = " [1] x ";
  const std::string later = step_user_text(p);
  // The later form uses the updated tag, leaves out browser_mode, lists trimmed tabs and adds an
  // image after the tree.
  EXPECT_EQ(later.rfind("<updated_user_request>\nT\n</updated_user_request>\n\n<persistent_memory>", 0), 0u);
  EXPECT_NE(later.find("<all_tabs>\n[1] x\n</all_tabs>\n\n<element_tree>\n t \n</element_tree>\n\n<image>"),
            std::string::npos);
  const std::string tail = "then refer to <element_tree> for its [id].</critical>";
  // The later form always ends with the fixed critical reminder.
  EXPECT_EQ(later.substr(later.size() - tail.size()), tail);
  p.screenshot = false;
  EXPECT_EQ(step_user_text(p).find("<image>"), std::string::npos);
}

TEST(ServiceMessages, HistoryListAndStepForms) {
  const std::string native = R"({"content":"c","tool_calls":[{"id":"1","type":"function","function":{"name":"click","arguments":"{}"}}],"provider_meta":{}})";
  const std::string legacy = "<Step_no=3 />\n{\"thinking\":\"t\",\"action\":[1],\"memory\":\"m\"}";
  std::vector<StoredStep> steps = {{native, std::string(R"([{"tool_call_id":"1","content":"ok"}])")},
                                   {legacy, std::nullopt},
                                   {legacy, std::string("")}};
  // Both legacy steps end up with no slot, so neither adds a tool message.
  steps[2].slot.reset();
  Json list = step_message_list("S", "H", steps, "U");
  // The seven messages are system, numbered history, assistant and tool for the native step, two
  // legacy assistant steps, then the user.
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[0], J(R"({"role":"system","content":"S"})"));
  EXPECT_EQ(list[1]["content"], "<updated_user_request no=\"1\">\nH\n</updated_user_request no=\"1\">");
  EXPECT_EQ(to_json_compact(list[2]),
            R"({"role":"assistant","content":"c","tool_calls":[{"id":"1","type":"function","function":{"name":"click","arguments":"{}"}}]})");
  EXPECT_EQ(list[3], J(R"({"role":"tool","tool_call_id":"1","content":"ok"})"));
  // An earlier legacy step loses its action and is pretty-printed after its step line.
  EXPECT_EQ(list[4]["content"], "<Step_no=3 />\n{\n  \"thinking\": \"t\",\n  \"memory\": \"m\"\n}");
  EXPECT_EQ(list[5]["content"], legacy);  // the last stored step is kept whole
  EXPECT_EQ(list[6], J(R"({"role":"user","content":"U"})"));
  // With no stored steps only two messages remain.
  EXPECT_EQ(step_message_list("S", "H", {}, "U").size(), 2u);
  // Text that is not JSON is kept as the message content.
  EXPECT_EQ(history_assistant_message("not json", false)["content"], "not json");
}

TEST(ServiceMessages, CacheMarker) {
  Json three = J(R"([{"role":"system","content":"s"},{"role":"tool","content":"r"},{"role":"user","content":"u"}])");
  // The tool message before the final user message gets its text wrapped in a block carrying
  // ephemeral cache_control. The final message is left alone.
  mark_prompt_cache(three);
  EXPECT_EQ(to_json_compact(three[1]["content"]),
            R"([{"type":"text","text":"r","cache_control":{"type":"ephemeral"}}])");
  EXPECT_EQ(three[2]["content"], "u");
  Json two = J(R"([{"role":"system","content":"s"},{"role":"user","content":"u"}])");
  // With only system and user there is no earlier candidate, and nothing changes.
  mark_prompt_cache(two);
  EXPECT_EQ(two[1]["content"], "u");
  Json listed = J(R"([{"role":"user","content":"a"},{"role":"assistant","content":"x"},{"role":"user","content":[1]},{"role":"user","content":"u"}])");
  const Json before = listed;
  mark_prompt_cache(listed);  // the latest candidate already has a list: nothing is marked
  EXPECT_EQ(listed, before);
}

TEST(ServiceResume, PreviousRunNumber) {
  const std::string mark = "x \"next_goal\": \"Previous run concluded. y";
  // Two concluded-run marks give 3. Tags numbered 7 and 12 with one mark give 13, one past the
  // highest tag.
  EXPECT_EQ(previous_run_block_number({mark, "a", mark}, {}), 3);
  EXPECT_EQ(previous_run_block_number({mark}, {"<updated_user_request no=\"7\"> <updated_user_request no=\"12\">"}), 13);
  // Arabic-Indic digits count; an out-of-range number and a broken tag do not.
  EXPECT_EQ(previous_run_block_number({}, {"<updated_user_request no=\"\u0664\u0662\">"}), 43);
  // A number too large to hold is ignored, as is a tag without its closing ">" or with an empty
  // number. With nothing usable the answer is 1.
  EXPECT_EQ(previous_run_block_number({}, {"<updated_user_request no=\"99999999999999999999\">"}), 1);
  EXPECT_EQ(previous_run_block_number({}, {"<updated_user_request no=\"5\"", "<updated_user_request no=\"\">"}), 1);
  // The number appears on both the opening and the closing tag.
  EXPECT_EQ(updated_request_block(2, "t"), "<updated_user_request no=\"2\">\nt\n</updated_user_request no=\"2\">");
}

TEST(ServiceSlots, BatchPendingAndErrors) {
  const std::vector<Json> calls = {J(R"({"id":"a"})"), J(R"({"id":7})")};
  const std::vector<Json> notes = ok_results({Json("n")});
  // A missing id becomes null and a missing error becomes "None".
  const std::vector<Json> errors = error_call_results({J(R"({"id":"r","error":"bad"})"), J(R"({"name":"x"})")});
  EXPECT_EQ(to_json_compact(errors[0]), R"({"tool_call_id":"r","content":"error: bad"})");
  EXPECT_EQ(to_json_compact(errors[1]), R"({"tool_call_id":null,"content":"error: None"})");

  const Json batch = J(R"({"status":"error","action":"multiple","results":[{"status":"success"},{"status":"not_run"}]})");
  // The order is notes, then errors, then each call matched by position to the batch's results.
  // The matched results are pretty-printed, so call 7 gets the not_run entry.
  Json slot = J(batch_slot_text(calls, notes, errors, batch));
  ASSERT_EQ(slot.size(), 5u);
  EXPECT_EQ(slot[0]["tool_call_id"], "n");
  EXPECT_EQ(slot[3]["content"], "{\n  \"status\": \"success\"\n}");
  EXPECT_EQ(slot[4]["tool_call_id"], 7);

  const Json single = J(R"({"status":"success","tool":"click"})");
  // A single result cannot be split: the first call gets all of it and the others point back to
  // it.
  slot = J(batch_slot_text(calls, {}, {}, single));  // results do not map one to one
  EXPECT_EQ(slot[0]["content"], to_json_pretty(single));
  EXPECT_EQ(slot[1]["content"], "(result included in the first tool result of this batch)");
  EXPECT_EQ(batch_slot_text({}, notes, {}, single), R"([{"tool_call_id":"n","content":"ok"}])");

  // With no calls, notes or errors there is no text. Otherwise each pending call gets the given
  // error after the notes.
  EXPECT_FALSE(pending_slot_text({}, {}, {}, "error: x"));
  EXPECT_EQ(*pending_slot_text(calls, notes, {}, "error: x"),
            R"([{"tool_call_id":"n","content":"ok"},{"tool_call_id":"a","content":"error: x"},{"tool_call_id":7,"content":"error: x"}])");
}

TEST(ServiceSlots, TrailingWait) {
  // Only a wait that is the last action, with a positive numeric duration, counts. A zero or text
  // duration, a wait before a click, or an array gives nothing.
  EXPECT_EQ(trailing_wait_seconds(J(R"({"tool":"wait","duration":2})")), 2.0);
  EXPECT_EQ(trailing_wait_seconds(J(R"({"action":"multiple","results":[{"tool":"click"},{"tool":"wait","duration":0.5}]})")), 0.5);
  EXPECT_FALSE(trailing_wait_seconds(J(R"({"action":"multiple","results":[{"tool":"wait","duration":1},{"tool":"click"}]})")));
  EXPECT_FALSE(trailing_wait_seconds(J(R"({"tool":"wait","duration":0})")));
  EXPECT_FALSE(trailing_wait_seconds(J(R"({"tool":"wait","duration":"3"})")));
  EXPECT_FALSE(trailing_wait_seconds(J("[]")));
}

TEST(ServiceView, TurnViewAndCursorText) {
  const Json actions = J(R"([{"type":"click","id":3}])");
  // An empty thinking is filled from the said text. Thinking always comes first, then memory,
  // next_goal and action.
  Json v = turn_view({{"thinking", ""}, {"memory", "m"}, {"next_goal", " go "}}, "said", actions);
  EXPECT_EQ(to_json_compact(v), R"({"thinking":"said","memory":"m","next_goal":" go ","action":[{"type":"click","id":3}]})");
  v = turn_view({{"next_goal", "g"}, {"thinking", ""}}, "", Json::array());
  // With no said text either, thinking becomes "skipped".
  EXPECT_EQ(to_json_compact(v), R"({"thinking":"skipped","next_goal":"g","action":[]})");
  // A skipped thinking makes the cursor show next_goal.
  EXPECT_EQ(cursor_text(v, false), "g");
  EXPECT_EQ(cursor_text(v, true), "g");
  v = turn_view({{"thinking", " think "}, {"next_goal", "g"}}, "", Json::array());
  // Otherwise the thinking is shown, trimmed when the flag is false and as-is when true.
  EXPECT_EQ(cursor_text(v, false), "think");
  EXPECT_EQ(cursor_text(v, true), " think ");
  // A turn with no fields gives an empty cursor text even when said text is given.
  EXPECT_EQ(cursor_text(turn_view({}, "x", actions), false), "");
}

}  // namespace
}  // namespace qv

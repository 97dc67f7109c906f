// The compressor's dump of steps 0..k and the synthetic handoff entry.
#include <gtest/gtest.h>

#include "agent/compression.hpp"
#include "core/json.hpp"

namespace qv {
namespace {

// Every expected dump starts with this header; "T" is the task argument each test passes.
const char* kHead =
    "Session: live (in-run rolling compression)\n"
    "Task: T\n"
    "Trigger: rolling\n";
// The task wrapped as request 1; it always follows the header, or the handoff block when there is
// one.
const char* kUserBlock =
    "\n--- USER ---\n"
    "<updated_user_request no=\"1\">\nT\n</updated_user_request no=\"1\">\n";

// Records each text given to the lookup. The configured handoff is returned only for "WRAPPED";
// any other text gets an empty optional, meaning no handoff.
struct LookupSpy {
  std::vector<std::string> seen;
  std::optional<std::string> answer_for_wrapped;  // handoff returned for text "WRAPPED"
  HandoffLookup fn() {
    return [this](std::string_view t) -> Result<std::optional<std::string>> {
      seen.emplace_back(t);
      if (t == "WRAPPED" && answer_for_wrapped) return answer_for_wrapped;
      return std::optional<std::string>();
    };
  }
};

// Builds stored native step text with content first and then tool_calls.
std::string native_step(std::string_view content, const Json& calls) {
  Json o = Json::object();
  o["content"] = std::string(content);
  o["tool_calls"] = calls;
  return to_json_compact(o);
}

// Builds a wire call whose arguments are compact JSON text.
Json wire(std::string_view id, std::string_view name, const Json& args) {
  Json c = Json::object();
  c["id"] = std::string(id);
  c["type"] = "function";
  c["function"] = {{"name", std::string(name)}, {"arguments", to_json_compact(args)}};
  return c;
}

TEST(RecordCompressionDump, EmptyHistoryReadsNoStep) {
  LookupSpy spy;
  // With no steps, the dump is only the header and the user block, and the lookup is never called.
  auto r = build_compression_dump({}, {}, "T", spy.fn());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::string(kHead) + kUserBlock);
  EXPECT_TRUE(spy.seen.empty());
}

TEST(RecordCompressionDump, MixedGenerationsClippingAndSlots) {
  const std::string x301(301, 'x');
  const std::string steps[] = {
      "<Step_no=1 />\n{\"thinking\":\"t\",\"eval\":\"e\",\"memory\":\"m\",\"next_goal\":\"g\",\"action\":[{\"click\":1}]}",
      native_step("", Json::array({wire("a", "reasoning", {{"thinking", "plan"}}),
                                   wire("b", "type_text", {{"index", 3}, {"text", x301}, {"enter", true}})})),
      native_step("done soon", Json::array()),
      "<Step_no=4 />\n{\"thinking\":\"t2\",\"action\":[]}",
  };
  const std::vector<std::string> slots = {
      R"([{"tool_call_id":"x","content":"ok"}])",
      R"([{"tool_call_id":"a","content":"ok"},{"tool_call_id":"b","content":"opened"}])",
      "<updated_user_request no=\"2\">\nnew\n</updated_user_request no=\"2\">",
      "[]",
  };
  LookupSpy spy;
  auto r = build_compression_dump(std::vector<std::string>(std::begin(steps), std::end(steps)), slots, "T",
                                  spy.fn());
  ASSERT_TRUE(r.ok());
  // Legacy step 0 shows only memory and next_goal. Slot 0's result for "x" is not shown, and step
  // 2's result for the reasoning call "a" is dropped, leaving "opened". In this non-last step,
  // argument values become strings ("3", "True") and text over 300 characters is clipped with a
  // count. A user-request slot passes through as is, the last legacy step appears as its stored
  // JSON, and "[]" is wrapped as tool-response text.
  const std::string expected = std::string(kHead) + kUserBlock +
                               "\n--- ASSISTANT ---\n<Step_no=1 />\n"
                               "{\n  \"memory\": \"m\",\n  \"next_goal\": \"g\"\n}\n"
                               "\n--- ASSISTANT ---\n<Step_no=2 />\n"
                               "{\n  \"thinking\": \"plan\",\n  \"memory\": \"\",\n  \"next_goal\": \"\",\n"
                               "  \"action\": [\n    {\n      \"type\": \"type_text\",\n      \"index\": \"3\",\n"
                               "      \"text\": \"" +
                               std::string(300, 'x') +
                               "... [clipped 1 chars]\",\n      \"enter\": \"True\"\n    }\n  ]\n}\n"
                               "\n--- USER ---\n<tool_response>\nopened\n</tool_response>\n"
                               "\n--- ASSISTANT ---\n<Step_no=3 />\n"
                               "{\n  \"thinking\": \"done soon\",\n  \"memory\": \"\",\n  \"next_goal\": \"\",\n"
                               "  \"action\": []\n}\n"
                               "\n--- USER ---\n<updated_user_request no=\"2\">\nnew\n</updated_user_request no=\"2\">\n"
                               "\n--- ASSISTANT ---\n<Step_no=1 />\n{\"thinking\":\"t2\",\"action\":[]}\n"
                               "\n--- USER ---\n<tool_response>\n[]\n</tool_response>\n";
  EXPECT_EQ(*r, expected);
  // Only legacy step 0 is looked up, and the lookup is keyed by its memory text.
  EXPECT_EQ(spy.seen, std::vector<std::string>{"m"});  // legacy step 0: its memory is looked up
}

TEST(RecordCompressionDump, HandoffEntrySkippedAndLastStepKeptWhole) {
  auto [entry, note] = compression_entry_pair("WRAPPED");
  EXPECT_EQ(entry, R"({"content":"WRAPPED","tool_calls":[]})");
  // The slot note paired with the entry is 191 bytes long.
  EXPECT_EQ(note.size(), 191u);
  const std::string x300(300, 'y'), x301(301, 'z');
  const std::vector<std::string> steps = {
      entry,
      native_step("", Json::array({wire("a", "type_text", {{"text", x300}})})),
      native_step("", Json::array({wire("b", "type_text", {{"index", 3}, {"text", x301}})})),
  };
  const std::vector<std::string> slots = {note, "<history_compressed>\nx\n</history_compressed>"};
  LookupSpy spy;
  spy.answer_for_wrapped = "HANDOFF\nline2";
  auto r = build_compression_dump(steps, slots, "T", spy.fn());
  ASSERT_TRUE(r.ok());
  // Because the lookup returns a handoff, entry 0 and its note are left out and the handoff is
  // printed before the user block. Text of exactly 300 characters is not clipped. The last step
  // keeps index 3 as a number and its full 301 characters. The history_compressed slot is wrapped
  // as a tool response.
  const std::string expected = std::string(kHead) + "\n=== PREVIOUS HANDOFF ===\nHANDOFF\nline2\n" + kUserBlock +
                               "\n--- ASSISTANT ---\n<Step_no=1 />\n"
                               "{\n  \"thinking\": \"skipped\",\n  \"memory\": \"\",\n  \"next_goal\": \"\",\n"
                               "  \"action\": [\n    {\n      \"type\": \"type_text\",\n      \"text\": \"" +
                               x300 +
                               "\"\n    }\n  ]\n}\n"
                               "\n--- USER ---\n<tool_response>\n<history_compressed>\nx\n</history_compressed>\n"
                               "</tool_response>\n"
                               "\n--- ASSISTANT ---\n<Step_no=2 />\n"
                               "{\n  \"thinking\": \"skipped\",\n  \"memory\": \"\",\n  \"next_goal\": \"\",\n"
                               "  \"action\": [\n    {\n      \"type\": \"type_text\",\n      \"index\": 3,\n"
                               "      \"text\": \"" +
                               x301 + "\"\n    }\n  ]\n}\n";
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(spy.seen, std::vector<std::string>{"WRAPPED"});
}

TEST(RecordCompressionDump, LegacyStepWithoutHandoffAndShortSlots) {
  // Entry 0 returns None from the lookup: it is dumped as step 1; the second
  // step has no slot at all.
  const std::vector<std::string> steps = {native_step("WRAPPED", Json::array()), "free text step"};
  const std::vector<std::string> slots = {"<tool_response>\nhi\n</tool_response>"};
  LookupSpy spy;
  auto r = build_compression_dump(steps, slots, "T", spy.fn());
  ASSERT_TRUE(r.ok());
  // The slot already in <tool_response> form is not wrapped again, and the free-text step, which
  // has no slot, is followed by no USER block.
  EXPECT_EQ(*r, std::string(kHead) + kUserBlock +
                    "\n--- ASSISTANT ---\n<Step_no=1 />\n"
                    "{\n  \"thinking\": \"WRAPPED\",\n  \"memory\": \"\",\n  \"next_goal\": \"\",\n"
                    "  \"action\": []\n}\n"
                    "\n--- USER ---\n<tool_response>\nhi\n</tool_response>\n"
                    "\n--- ASSISTANT ---\n<Step_no=2 />\nfree text step\n");
}

TEST(RecordCompressionDump, NonJsonLegacyStepZeroNeedsNoLookupAndErrorsPropagate) {
  LookupSpy spy;
  auto r = build_compression_dump({"plain"}, {}, "T", spy.fn());
  ASSERT_TRUE(r.ok());
  // Step 0 that is not JSON gives no text to look up, so the lookup is never called.
  EXPECT_TRUE(spy.seen.empty());

  HandoffLookup failing = [](std::string_view) -> Result<std::optional<std::string>> {
    return Error::python();
  };
  // A native step 0 is always looked up, so the failing lookup's error comes back as the dump's
  // error with its kind unchanged.
  auto bad = build_compression_dump({native_step("x", Json::array())}, {}, "T", failing);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, ErrKind::Python);
}

TEST(RecordCompressionDump, EmptyResultContentStillWritesBlock) {
  const std::vector<std::string> steps = {"a", "b"};
  const std::vector<std::string> slots = {R"([{"tool_call_id":"x","content":""},{"tool_call_id":"y","content":"r"}])",
                                          ""};
  LookupSpy spy;
  auto r = build_compression_dump(steps, slots, "T", spy.fn());
  ASSERT_TRUE(r.ok());
  // Results are joined with newlines, so an empty first content leaves an empty line before "r".
  // An empty slot writes no USER block.
  EXPECT_EQ(*r, std::string(kHead) + kUserBlock + "\n--- ASSISTANT ---\n<Step_no=1 />\na\n" +
                    "\n--- USER ---\n<tool_response>\n\nr\n</tool_response>\n" +
                    "\n--- ASSISTANT ---\n<Step_no=2 />\nb\n");
}

}  // namespace
}  // namespace qv

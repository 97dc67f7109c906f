// Stored steps and tool slots: parsing both generations, encoding, slot
// decoding, wire calls, the legacy view and the step marker.
#include <gtest/gtest.h>

#include "agent/record.hpp"
#include "core/json.hpp"

namespace qv {
namespace {

// For literal JSON in these tests only; no parse failure is checked.
Json J(std::string_view s) { return parse_json(s).value(); }

TEST(RecordParseStep, NativeAndLegacyTable) {
  struct Case {
    const char* raw;
    bool native;
    const char* text;   // expected text (nullptr: the raw text itself)
    const char* calls;
    const char* meta;
  };
  // Native means a JSON object with tool_calls as an array: {"tool_calls": []} alone is legacy,
  // but a non-empty call list without content is native. Content of null, 0 or [] reads as "", 5
  // as "5" and true as "True". A provider_meta that is not an object reads as {}. Legacy steps,
  // including markers, free text and "", keep their raw text.
  const Case cases[] = {
      {R"({"content": null, "tool_calls": []})", true, "", "[]", "{}"},
      {R"({"tool_calls": []})", false, nullptr, "[]", "{}"},
      {R"({"tool_calls": [{"id": "a"}]})", true, "", R"([{"id":"a"}])", "{}"},
      {R"({"content": "hi", "tool_calls": {}})", false, nullptr, "[]", "{}"},
      {"[1]", false, nullptr, "[]", "{}"},
      {R"({"content": "x", "tool_calls": [], "provider_meta": [1]})", true, "x", "[]", "{}"},
      {R"({"content": "x", "tool_calls": [], "provider_meta": {"p": 1}})", true, "x", "[]", R"({"p":1})"},
      {R"({"content": 0, "tool_calls": []})", true, "", "[]", "{}"},
      {R"({"content": [], "tool_calls": []})", true, "", "[]", "{}"},
      {R"({"content": 5, "tool_calls": []})", true, "5", "[]", "{}"},
      {R"({"content": true, "tool_calls": []})", true, "True", "[]", "{}"},
      {R"(  {"content": "pad", "tool_calls": []}  )", true, "pad", "[]", "{}"},
      {"not json at all", false, nullptr, "[]", "{}"},
      {"<Step_no=1 />\n{\"memory\": \"m\"}", false, nullptr, "[]", "{}"},
      {"", false, nullptr, "[]", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    // The flag starts as the opposite of the expected value, so a pass shows parse_step wrote it
    // rather than left it alone.
    bool native = !c.native;
    ParsedStep p = parse_step(c.raw, &native);
    EXPECT_EQ(native, c.native);
    EXPECT_EQ(p.text, c.text ? std::string(c.text) : std::string(c.raw));
    EXPECT_EQ(to_json_compact(p.tool_calls), c.calls);
    EXPECT_EQ(to_json_compact(p.meta), c.meta);
  }
}

// Stricter than parse_step: a call list without content is native to parse_step but not here. A
// null tool_calls and single-quoted keys, which are not JSON, are rejected too.
TEST(RecordParseStep, LooksNativeIsStricter) {
  EXPECT_FALSE(looks_native(R"({"tool_calls": [{"id": "a"}]})"));
  EXPECT_TRUE(looks_native(R"({"content": 1, "tool_calls": []})"));
  EXPECT_FALSE(looks_native("plain text"));
  EXPECT_FALSE(looks_native(R"({"content": 1, "tool_calls": null})"));
  EXPECT_FALSE(looks_native("{'content': 1, 'tool_calls': []}"));
}

TEST(RecordEncodeStep, MembersAndMeta) {
  Json null_v;
  Json empty_meta = Json::object();
  Json meta = J(R"({"provider": "google"})");
  // A null or non-array call value becomes []. provider_meta is written only for a non-null
  // pointer whose value is not an empty object; the list [1] is written, and members keep the
  // order content, tool_calls, provider_meta.
  EXPECT_EQ(encode_step_string("hi", null_v, &empty_meta), R"({"content":"hi","tool_calls":[]})");
  EXPECT_EQ(encode_step_string("hi", J(R"([{"id":"c"}])"), &meta),
            R"({"content":"hi","tool_calls":[{"id":"c"}],"provider_meta":{"provider":"google"}})");
  EXPECT_EQ(encode_step_string("hi", J(R"({"a":1})"), nullptr), R"({"content":"hi","tool_calls":[]})");
  Json list_meta = J("[1]");
  EXPECT_EQ(encode_step_string("", Json::array(), &list_meta),
            R"({"content":"","tool_calls":[],"provider_meta":[1]})");
  // Round trip through the reader keeps text, calls and meta.
  std::string s = encode_step_string("say \"x\"\n", J(R"([{"id":"c","type":"function"}])"), &meta);
  // The quote and newline are escaped by the encoder and restored by the reader.
  ParsedStep p = parse_step(s);
  EXPECT_EQ(p.text, "say \"x\"\n");
  EXPECT_EQ(to_json_compact(p.tool_calls), R"([{"id":"c","type":"function"}])");
  EXPECT_EQ(to_json_compact(p.meta), R"({"provider":"google"})");
}

TEST(RecordToolSlot, DecodeTable) {
  struct Case {
    const char* raw;
    const char* messages;  // compact JSON of the message list
  };
  // "" and "[]" give no messages. An array whose elements are all objects with a tool_call_id key,
  // even null, becomes tool messages: non-string content becomes compact JSON, and 0 gives "".
  // Text that starts, after leading white space, with a known tag passes through as a user
  // message. Anything else, including white space alone or a mixed array, is wrapped in
  // <tool_response> lines.
  const Case cases[] = {
      {"", "[]"},
      {"[]", "[]"},
      {"   ", R"([{"role":"user","content":"<tool_response>\n   \n</tool_response>"}])"},
      {"  <tool_response>x</tool_response>", R"([{"role":"user","content":"  <tool_response>x</tool_response>"}])"},
      {"<updated_user_request no=\"2\">t", R"([{"role":"user","content":"<updated_user_request no=\"2\">t"}])"},
      {"\n<history_compressed>\nn", R"([{"role":"user","content":"\n<history_compressed>\nn"}])"},
      {R"([{"tool_call_id": "a", "content": "x"}, 5])",
       R"([{"role":"user","content":"<tool_response>\n[{\"tool_call_id\": \"a\", \"content\": \"x\"}, 5]\n</tool_response>"}])"},
      {R"([{"tool_call_id": "c1", "content": {"a": 1}}])",
       R"([{"role":"tool","tool_call_id":"c1","content":"{\"a\":1}"}])"},
      {R"([{"tool_call_id": "c1", "content": 0}, {"tool_call_id": null}])",
       R"([{"role":"tool","tool_call_id":"c1","content":""},{"role":"tool","tool_call_id":null,"content":""}])"},
      {R"([{"content": "no id"}])",
       R"([{"role":"user","content":"<tool_response>\n[{\"content\": \"no id\"}]\n</tool_response>"}])"},
      {"old results", R"([{"role":"user","content":"<tool_response>\nold results\n</tool_response>"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    Json arr = Json::array();
    // The messages are moved into one array so the whole list compares as a single compact string.
    for (Json& m : decode_tool_slot(c.raw)) arr.push_back(std::move(m));
    EXPECT_EQ(to_json_compact(arr), c.messages);
  }
}

TEST(RecordWireCall, ArgumentsAndErrors) {
  struct Case {
    const char* call;
    const char* result;  // compact JSON, or the error text
    bool ok;
  };
  // Arguments are stored as compact JSON text; a missing argument, {} or "" gives "{}", and the
  // string "s" is encoded as "\"s\"". The types of id and name pass through (7, null). id is
  // checked before name, so a non-object input reports 'id'.
  const Case cases[] = {
      {R"({"id": "c1", "name": "click", "arguments": {"index": 3}})",
       R"({"id":"c1","type":"function","function":{"name":"click","arguments":"{\"index\":3}"}})", true},
      {R"({"id": "c1", "name": "click"})",
       R"({"id":"c1","type":"function","function":{"name":"click","arguments":"{}"}})", true},
      {R"({"id": "c1", "name": "click", "arguments": {}})",
       R"({"id":"c1","type":"function","function":{"name":"click","arguments":"{}"}})", true},
      {R"({"id": "c1", "name": "click", "arguments": ""})",
       R"({"id":"c1","type":"function","function":{"name":"click","arguments":"{}"}})", true},
      {R"({"id": 7, "name": null, "arguments": "s"})",
       R"({"id":7,"type":"function","function":{"name":null,"arguments":"\"s\""}})", true},
      {R"({"name": "click"})", "'id'", false},
      {R"({"id": "a"})", "'name'", false},
      {"5", "'id'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    auto r = wire_call_from(J(c.call));
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(to_json_compact(*r), c.result);
    } else {
      EXPECT_EQ(r.error().kind, ErrKind::Key);
      EXPECT_EQ(r.error().message, c.result);
    }
  }
  // Collection stops at the first failure: element 5 reports 'id' before the third element's
  // missing name is reached. An empty input succeeds with no calls.
  auto all = collect_wire_calls({J(R"({"id":"a","name":"n"})"), J("5"), J(R"({"id":"b"})")});
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().message, "'id'");
  auto none = collect_wire_calls({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// Builds a wire call with the fixed id "x" and the arguments text as given, which need not be
// valid JSON.
Json call(std::string_view name, std::string_view args_json) {
  Json c = Json::object();
  c["id"] = "x";
  c["type"] = "function";
  c["function"] = Json::object();
  c["function"]["name"] = std::string(name);
  c["function"]["arguments"] = std::string(args_json);
  return c;
}

TEST(RecordLegacyView, Table) {
  struct Case {
    const char* name;
    std::string text;
    Json calls;
    const char* view;
  };
  // With no calls, thinking is the trimmed text, or "skipped" when only white space remains
  // (U+3000 included). A memory call gives a view with only next_goal and action. A reasoning call
  // supplies thinking and next_goal and is not an action. Notes are stripped from action
  // arguments, a "type" argument replaces the name and stays first, invalid JSON is kept as
  // raw_arguments, and non-object JSON is dropped.
  const Case cases[] = {
      {"no calls, trimmed text", "  hello  ", Json(), R"({"thinking":"hello","memory":"","next_goal":"","action":[]})"},
      {"white space only", " \t\u3000 ", Json::array(), R"({"thinking":"skipped","memory":"","next_goal":"","action":[]})"},
      {"fast mode", "t",
       Json::array({call("memory", R"({"memory":"m","next_goal":"g"})"), call("click", R"({"index":1})")}),
       R"({"next_goal":"g","action":[{"type":"click","index":1}]})"},
      {"reasoning then click", "",
       Json::array({call("reasoning", R"({"thinking":" t ","next_goal":"g"})"),
                    call("click", R"({"index":3,"thinking":"other"})")}),
       R"({"thinking":"t","memory":"","next_goal":"g","action":[{"type":"click","index":3}]})"},
      {"arguments not JSON", "txt", Json::array({call("type_text", "{oops")}),
       R"({"thinking":"txt","memory":"","next_goal":"","action":[{"type":"type_text","raw_arguments":"{oops"}]})"},
      {"arguments JSON but not object", "", Json::array({call("wait", "[1]")}),
       R"({"thinking":"skipped","memory":"","next_goal":"","action":[{"type":"wait"}]})"},
      {"type argument keeps first position", "",
       Json::array({call("scroll", R"({"dir":"up","type":"page"})")}),
       R"({"thinking":"skipped","memory":"","next_goal":"","action":[{"type":"page","dir":"up"}]})"},
      {"call not an object, object arguments, falsy note", "",
       Json::array({Json(5), J(R"({"function":{"name":"go","arguments":{"url":"u","memory":0}}})")}),
       R"({"thinking":"skipped","memory":"","next_goal":"","action":[{"type":""},{"type":"go","url":"u"}]})"},
      {"non-string note is display text", "",
       Json::array({call("reasoning", R"({"thinking":["a"],"memory":3.0})")}),
       R"({"thinking":"[\"a\"]","memory":"3.0","next_goal":"","action":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_json_compact(legacy_view(c.text, c.calls)), c.view);
  }
}

TEST(RecordStepMarker, Table) {
  // The marker is removed only at the very start and only when digits fill it and a newline
  // follows; a leading space, a missing newline, a letter or no digits all leave the text
  // unchanged.
  EXPECT_EQ(strip_step_marker("<Step_no=12 />\n{\"a\":1}"), "{\"a\":1}");
  EXPECT_EQ(strip_step_marker("<Step_no=12 />{\"a\":1}"), "<Step_no=12 />{\"a\":1}");
  EXPECT_EQ(strip_step_marker("<Step_no=1a />\nx"), "<Step_no=1a />\nx");
  EXPECT_EQ(strip_step_marker("<Step_no= />\nx"), "<Step_no= />\nx");
  EXPECT_EQ(strip_step_marker(" <Step_no=1 />\nx"), " <Step_no=1 />\nx");
  // Non-ASCII decimal digits also count as the step number.
  EXPECT_EQ(strip_step_marker("<Step_no=\u0663\u0664 />\nline1\nline2"), "line1\nline2");
  EXPECT_EQ(strip_step_marker("<Step_no=7 />\n"), "");
}

}  // namespace
}  // namespace qv

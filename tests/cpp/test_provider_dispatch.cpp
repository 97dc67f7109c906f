// Shared provider records: tool-call parsing, arguments, screenshot placement,
// the endpoint override and the schema rewrites.
#include <gtest/gtest.h>

#include <cstdlib>

#include "llm_provider/dispatch.hpp"
#include "llm_provider/dispatch_clients.hpp"
#include "llm_provider/records.hpp"

namespace qv {
namespace {

// Parses a JSON literal and returns it as a Json value.
Json J(const char* text) { return Json::parse(text); }

// A string id is kept and a number is kept as its text. null, an empty string, "None" and a
// missing id all fall back to call_ followed by the call's index, which is 0 here.
TEST(ProviderDispatch, ToolCallIds) {
  struct Case {
    const char* id_json;  // nullptr: no "id" member
    const char* expected;
  } cases[] = {{R"("abc")", "abc"}, {"42", "42"}, {"null", "call_0"}, {R"("")", "call_0"},
               {R"("None")", "call_0"}, {nullptr, "call_0"}};
  for (const auto& c : cases) {
    Json call = J(R"({"function":{"name":"click","arguments":"{}"}})");
    if (c.id_json) call["id"] = Json::parse(c.id_json);
    Json msg = Json::object();
    msg["tool_calls"] = Json::array({call});
    Json out = parse_tool_calls(msg);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["id"], c.expected) << (c.id_json ? c.id_json : "(none)");
  }
}

// Entries that are not objects, or whose name is not a string, still produce an entry: an empty
// name, empty arguments and an id from their position. That gives call_0 and call_2 around the
// valid call.
TEST(ProviderDispatch, MalformedCallsKeepTheirPlace) {
  Json msg = J(R"({"tool_calls":[5,{"id":"x","function":{"name":"click","arguments":"{\"id\": 3}"}},
                  {"function":{"name":7}}]})");
  Json out = parse_tool_calls(msg);
  EXPECT_EQ(to_json_compact(out),
            R"([{"id":"call_0","name":"","arguments":{}},{"id":"x","name":"click","arguments":{"id":3}},)"
            R"({"id":"call_2","name":"","arguments":{}}])");
  // A message that is not an object, or whose tool_calls is missing or not an array, yields an
  // empty array.
  for (const char* m : {"null", "5", R"({"tool_calls":{}})", R"({"content":"x"})"})
    EXPECT_EQ(parse_tool_calls(J(m)), Json::array()) << m;
}

// Only an object, or a string that parses to an object, gives an object. Empty, array, invalid or
// non-string values all give {}.
TEST(ProviderDispatch, ArgumentsObject) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {{R"("")", "{}"},          {R"("[1,2]")", "{}"}, {R"("not json")", "{}"}, {"7", "{}"},
               {"null", "{}"},           {"[1]", "{}"},        {R"({"a":1})", R"({"a":1})"},
               {R"("{\"a\":1}")", R"({"a":1})"}};
  for (const auto& c : cases) {
    Json v = J(c.value);
    EXPECT_EQ(to_json_compact(arguments_object(&v)), c.expected) << c.value;
  }
  EXPECT_EQ(arguments_object(nullptr), Json::object());
}

// The screenshot goes onto the last message as a text part plus an image_url data URL. It is not
// placed for a command-line agent, when there is no screenshot, or when the list holds a single
// message.
TEST(ProviderDispatch, ScreenshotPlacement) {
  Json two = J(R"([{"role":"system","content":"s"},{"role":"user","content":"look"}])");
  Json placed = two;
  place_chat_screenshot(placed, std::string("QUJD"), false);
  EXPECT_EQ(to_json_compact(placed[1]["content"]),
            R"([{"type":"text","text":"look"},{"type":"image_url","image_url":{"url":"data:image/jpeg;base64,QUJD"}}])");
  Json cli = two;
  place_chat_screenshot(cli, std::string("QUJD"), true);
  EXPECT_EQ(cli, two);
  Json none = two;
  place_chat_screenshot(none, std::nullopt, false);
  EXPECT_EQ(none, two);
  Json one = J(R"([{"role":"user","content":"x"}])");
  Json one_placed = one;
  place_chat_screenshot(one_placed, std::string("QUJD"), false);
  EXPECT_EQ(one_placed, one);
  // A last message with no content gets a null text part. An empty screenshot still produces a
  // data URL, with an empty payload.
  Json no_content = J(R"([{"role":"user","content":"x"},{"role":"tool","tool_call_id":"a"}])");
  place_chat_screenshot(no_content, std::string(""), false);
  EXPECT_EQ(to_json_compact(no_content[1]["content"][0]), R"({"type":"text","text":null})");
  EXPECT_EQ(no_content[1]["content"][1]["image_url"]["url"], "data:image/jpeg;base64,");
}

// Unset, the default URL is returned. Set, even to empty, the override is returned whole. The
// two-byte value here is ignored, and the default is used.
TEST(ProviderDispatch, EndpointOverride) {
  unsetenv("KESTOVA_LLM_API_URL");
  EXPECT_EQ(llm_api_url("https://d/x"), "https://d/x");
  setenv("KESTOVA_LLM_API_URL", "", 1);
  EXPECT_EQ(llm_api_url("https://d/x"), "");
  setenv("KESTOVA_LLM_API_URL", "http://127.0.0.1:1/whole", 1);
  EXPECT_EQ(llm_api_url("https://d/x"), "http://127.0.0.1:1/whole");
  setenv("KESTOVA_LLM_API_URL", "\xff\xfe", 1);
  EXPECT_EQ(llm_api_url("https://d/x"), "https://d/x");
  unsetenv("KESTOVA_LLM_API_URL");
}

// gemini_schema upper-cases string types and drops additionalProperties. It leaves array-valued
// types alone. strip_schema_keys removes maxItems, minItems and strict at every depth, inside
// arrays too.
TEST(ProviderDispatch, SchemaRewrites) {
  Json g = gemini_schema(J(R"({"type":"object","additionalProperties":false,
                              "properties":{"x":{"type":"string","enum":["a"]},"y":{"type":["string","null"]}}})"));
  EXPECT_EQ(to_json_compact(g),
            R"({"type":"OBJECT","properties":{"x":{"type":"STRING","enum":["a"]},"y":{"type":["string","null"]}}})");
  Json s = J(R"({"a":{"maxItems":2,"items":[{"minItems":1,"strict":true,"k":1}]},"strict":false,"z":0})");
  strip_schema_keys(s);
  EXPECT_EQ(to_json_compact(s), R"({"a":{"items":[{"k":1}]},"z":0})");
  // A Google service built with no location gets "global", and its tool parameters go through the
  // same schema rewrite.
  auto svc = google_service_new(std::nullopt, false, true, std::nullopt, std::nullopt,
                                J(R"([{"name":"n","parameters":{"type":"object","additionalProperties":false}}])"));
  EXPECT_EQ(svc.kind, ProviderKind::Google);
  EXPECT_EQ(svc.google.location, "global");
  EXPECT_EQ(to_json_compact(*svc.google.tools), R"([{"name":"n","parameters":{"type":"OBJECT"}}])");
}

}  // namespace
}  // namespace qv

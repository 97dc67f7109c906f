// The Responses form and the OpenAI, OpenRouter and Perplexity clients.
#include <gtest/gtest.h>

#include <cstdlib>

#include "llm_provider/dispatch.hpp"
#include "llm_provider/openai/client.hpp"
#include "llm_provider/openrouter/client.hpp"
#include "llm_provider/perplexity/client.hpp"
#include "llm_provider/responses.hpp"
#include "test_provider_server.hpp"

namespace qv {
namespace {

using test::provider_server;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Parses a JSON literal and returns it as a Json value.
Json J(const char* text) { return Json::parse(text); }
// Compact serialisation, so expected values can be compared as exact strings.
std::string C(const Json& v) { return to_json_compact(v); }

// Nested chat-style tools. click has strict set and done has empty parameters, so a conversion can
// be seen to drop or keep each one.
const char* kTools = R"([{"type":"function","function":{"name":"click","description":"c","parameters":{"type":"object"},"strict":true}},)"
                     R"({"type":"function","function":{"name":"done","description":"d","parameters":{}}}])";

// Walks one message of each kind through the conversion into Responses input items.
TEST(ProviderResponses, MessagesToInput) {
  Json msgs = J(R"([
    {"role":"system","content":"first"},
    {"role":"system","content":"sys"},
    {"role":"user","content":"go"},
    {"role":"assistant","content":"  ","tool_calls":[
       {"id":"a","function":{"name":"click","arguments":null}},
       {"id":"b","function":{"name":"done","arguments":{"x":1}}},
       {"id":7,"function":{"name":"click","arguments":"{\"y\":2}"}}]},
    {"role":"tool","tool_call_id":"a","content":"clicked"},
    {"role":"assistant","content":"ignored","tool_calls":[{"id":"z"}],
     "provider_meta":{"provider":"openrouter","responses_output":[{"type":"reasoning","encrypted_content":"e"},{"k":1}]}},
    "junk",
    {"role":"other","content":"x"},
    {"role":"user","content":[{"type":"text","text":"page"}]}])");
  // Only the last system message becomes instructions, so "first" is lost. An assistant with blank
  // content contributes only function_call items. null arguments become "{}", object arguments are
  // serialised and a non-string id becomes "". done calls get no async field. A provider_meta
  // carrying responses_output replays those items verbatim in place of the message's content and
  // tool_calls. "junk" and the unknown role are dropped, and the screenshot joins the last user
  // message as input_image.
  auto in = messages_to_input(msgs, std::string("SU1H"), false);
  ASSERT_TRUE(in.instructions.has_value());
  EXPECT_EQ(*in.instructions, "sys");
  EXPECT_EQ(C(in.input),
            R"([{"role":"user","content":[{"type":"input_text","text":"go"}]},)"
            R"({"type":"function_call","call_id":"a","name":"click","arguments":"{}","async":true},)"
            R"({"type":"function_call","call_id":"b","name":"done","arguments":"{\"x\":1}"},)"
            R"({"type":"function_call","call_id":"","name":"click","arguments":"{\"y\":2}","async":true},)"
            R"({"type":"function_call_output","call_id":"a","output":"clicked"},)"
            R"({"type":"reasoning","encrypted_content":"e"},{"k":1},)"
            R"({"role":"user","content":[{"type":"input_text","text":"page"},{"type":"input_image","image_url":"data:image/jpeg;base64,SU1H"}]}])");
  // No image after a tool result, or for a command-line agent.
  Json tool_last = J(R"([{"role":"user","content":"a"},{"role":"tool","tool_call_id":"x","content":"r"}])");
  // The image is added only when the last message is a user message, so a trailing tool result
  // gets none.
  EXPECT_EQ(messages_to_input(tool_last, std::string("S"), false).input.back().dump().find("input_image"),
            std::string::npos);
  Json user_last = J(R"([{"role":"user","content":"a"}])");
  // A command-line agent gets no image, so the user content keeps its single text part.
  EXPECT_EQ(messages_to_input(user_last, std::string("S"), true).input[0]["content"].size(), 1u);
}

// The body's key order is fixed: model, instructions when present, input, max_output_tokens of
// 2000, the reasoning extra, the extra fields, then the tools and tool_choice "required".
TEST(ProviderResponses, BodyOrder) {
  Json msgs = J(R"([{"role":"system","content":""},{"role":"user","content":"go"}])");
  Json tools = J(kTools);
  ResponsesRoute r;
  r.model = "m";
  r.messages = &msgs;
  r.tools = &tools;
  r.reasoning_extra = J(R"({"reasoning":{"effort":"low"}})");
  r.extra_fields = J(R"({"store":false})");
  // An empty system prompt adds no instructions key. Tools are flattened out of their function
  // wrapper and strict is dropped. click gains async true and done does not.
  EXPECT_EQ(C(responses_body(r)),
            R"({"model":"m","input":[{"role":"user","content":[{"type":"input_text","text":"go"}]}],)"
            R"("max_output_tokens":2000,"reasoning":{"effort":"low"},"store":false,"tools":[)"
            R"({"type":"function","name":"click","description":"c","parameters":{"type":"object"},"async":true},)"
            R"({"type":"function","name":"done","description":"d","parameters":{}}],"tool_choice":"required"})");
  // A non-empty system prompt puts instructions right after model.
  msgs[0]["content"] = "be brief";
  EXPECT_EQ(responses_body(r).begin().key(), "model");
  EXPECT_EQ(std::next(responses_body(r).begin()).key(), "instructions");
}

// Each case checks the normalised reply and whether the missing-async warning was printed.
TEST(ProviderResponses, ParseOutput) {
  struct Case {
    const char* answer;
    const char* meta_provider;
    const char* expected;
    bool warns;
  } cases[] = {
      {R"({"output":[{"type":"message","content":[{"type":"output_text","text":""}]},
                     {"type":"message","content":[{"type":"output_text","text":"second"}]},
                     {"type":"message","content":[{"type":"output_text","text":"third"}]}]})",
       nullptr, R"({"choices":[{"message":{"content":"second","tool_calls":[]}}],"usage":{}})", false},
      {R"({"output":[{"type":"function_call","call_id":"","id":"fc","name":"click","arguments":"{\"i\":1}","async":true},
                     {"type":"function_call","name":"click","status":"in_progress"},
                     {"type":"function_call","name":"done"}],
           "usage":{"input_tokens":5,"input_tokens_details":{"cached_tokens":3}}})",
       nullptr,
       R"({"choices":[{"message":{"content":"","tool_calls":[{"id":"fc","name":"click","arguments":{"i":1}},)"
       R"({"id":"call_1","name":"done","arguments":{}}]}}],)"
       R"("usage":{"input_tokens":5,"input_tokens_details":{"cached_tokens":3},"prompt_tokens_details":{"cached_tokens":3}}})",
       false},
      {R"({"output":[{"type":"reasoning"},{"type":"message","content":[]},{"type":"function_call","call_id":"c","name":"click"}]})",
       "openrouter",
       R"({"choices":[{"message":{"content":"","tool_calls":[{"id":"c","name":"click","arguments":{}}],)"
       R"("provider_meta":{"provider":"openrouter","responses_output":[{"type":"message","content":[]},)"
       R"({"type":"function_call","call_id":"c","name":"click"}]}}}],"usage":{}})",
       true},
      {R"({"output":[{"type":"reasoning","encrypted_content":""}]})", "openrouter",
       R"({"choices":[{"message":{"content":"","tool_calls":[]}}],"usage":{}})", false},
      {R"([1,2])", nullptr, R"({"choices":[{"message":{"content":"","tool_calls":[]}}],"usage":{}})", false},
  };
  for (const auto& c : cases) {
    std::optional<std::string> meta;
    if (c.meta_provider) meta = c.meta_provider;
    // Captures stdout so the warning text can be checked.
    CaptureStdout();
    Json out = parse_responses_output(J(c.answer), meta);
    std::string printed = GetCapturedStdout();
    EXPECT_EQ(C(out), c.expected) << c.answer;
    EXPECT_EQ(printed.find("no async function_call") != std::string::npos, c.warns) << printed;
  }
}

class ProviderResponsesServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(provider_server().ok());
    provider_server().reset();
  }
  void TearDown() override { unsetenv("KESTOVA_LLM_API_URL"); }
  // Points the endpoint override at a path on the local server.
  static void point_at(const std::string& path) {
    setenv("KESTOVA_LLM_API_URL", (provider_server().http_url() + path).c_str(), 1);
  }
  static Json reply(int status, Json body) { return test::scripted(status, std::move(body)); }
  // The route keeps pointers to msgs and tools, so both must outlive it. Error messages are
  // prefixed with the label "L".
  ResponsesRoute route(const Json& msgs, const Json& tools) {
    ResponsesRoute r;
    r.url = provider_server().http_url() + "/v1/responses";
    r.api_key = "k";
    r.model = "m";
    r.messages = &msgs;
    r.tools = &tools;
    r.error_label = "L";
    return r;
  }
};

TEST_F(ProviderResponsesServer, StatusRules) {
  auto& s = provider_server();
  const char* incomplete =
      R"({"status":"incomplete","incomplete_details":{"reason":"REASON"},"output":[{"type":"reasoning"},)"
      R"({"type":"function_call","call_id":"c1","name":"click","arguments":"{}","async":true},)"
      R"({"type":"function_call","call_id":"c2","name":"click","status":"in_progress"}]})";
  // Seven answers for seven calls, consumed in order.
  s.script(Json::array({
      reply(200, J(replace_all(incomplete, "REASON", "max_output_tokens").c_str())),
      reply(200, J(replace_all(incomplete, "REASON", "content_filter").c_str())),
      reply(200, J(R"({"status":"failed"})")),
      reply(200, J(R"({"error":{"code":"x"},"status":"completed"})")),
      reply(200, J(R"({"error":null,"status":"completed","output":[]})")),
      reply(503, "down\nmore"),
      reply(200, "not json"),
  }));
  Json msgs = J(R"([{"role":"user","content":"go"}])");
  Json tools = J(kTools);
  auto r = route(msgs, tools);
  CaptureStdout();
  // An incomplete status caused by max_output_tokens is accepted. Finished calls are kept, the
  // in-progress call c2 is dropped, and one line is printed.
  auto a = responses_request(r);
  std::string printed = GetCapturedStdout();
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(printed, "   Responses status incomplete after 2 complete call(s): accepted, 1 trailing item(s) dropped\n");
  EXPECT_EQ(C((*a)["choices"][0]["message"]["tool_calls"]), R"([{"id":"c1","name":"click","arguments":{}}])");
  auto b = responses_request(r);
  ASSERT_FALSE(b.ok());
  // Any other incomplete reason fails and shows incomplete_details.
  EXPECT_EQ(b.error().message, R"(L: Responses status incomplete: {"reason":"content_filter"})");
  auto c = responses_request(r);
  // A failed status with no error object reports "null".
  EXPECT_EQ(c.error().message, "L: Responses status failed: null");
  auto d = responses_request(r);
  // A non-null error fails the call even when status is completed.
  EXPECT_EQ(d.error().message, R"(L: Responses error: {"code":"x"})");
  // A null error with completed status succeeds.
  EXPECT_TRUE(responses_request(r).ok());
  auto f = responses_request(r);
  // HTTP failures keep the whole body, newline included.
  EXPECT_EQ(f.error().message, "L: HTTP 503\nResponse Body: down\nmore");
  auto g = responses_request(r);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().message.rfind("L: ", 0), 0u);
  EXPECT_EQ(s.requests().size(), 7u);  // no retry without reasoning items
}

// When the input replays reasoning items and the request fails, the route prints a notice and
// tries once more without them. The second error is the one reported, unlike the Together retry.
TEST_F(ProviderResponsesServer, RetryWithoutReasoningItemsOnce) {
  auto& s = provider_server();
  Json msgs = J(R"([{"role":"user","content":"go"},
    {"role":"assistant","content":"","provider_meta":{"provider":"openrouter","responses_output":[
      {"type":"reasoning","encrypted_content":"enc"},{"type":"function_call","call_id":"c","name":"click","arguments":"{}"}]}},
    {"role":"tool","tool_call_id":"c","content":"ok"}])");
  Json tools = J(kTools);
  auto r = route(msgs, tools);
  s.script(Json::array({reply(400, "bad reasoning\nline two"), reply(500, "still")}));
  CaptureStdout();
  auto a = responses_request(r);
  std::string printed = GetCapturedStdout();
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().message, "L: HTTP 500\nResponse Body: still");
  EXPECT_EQ(printed, "   Responses request failed (L: HTTP 400); retrying once without the replayed reasoning items\n");
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  Json first = reqs[0].json(), second = reqs[1].json();
  Json dropped = first;
  // The replayed reasoning item sits at input[1], right after the user message, and is the only
  // item removed.
  dropped["input"].erase(dropped["input"].begin() + 1);
  EXPECT_EQ(C(second), C(dropped));
  EXPECT_EQ(reqs[1].body, C(dropped));
}

// The override replaces the whole URL, so "/any" is used for both routes.
TEST_F(ProviderResponsesServer, OpenAIRoutes) {
  auto& s = provider_server();
  point_at("/any");
  auto svc = provider_service_new(ProviderKind::OpenAI, "ok-key", J(kTools), false);
  Json msgs = J(R"([{"role":"system","content":"sys"},{"role":"user","content":[{"type":"image"},{"type":"text","text":"go"}]}])");
  // Responses route.
  s.script(Json::array({reply(200, J(R"({"status":"completed","output":[]})"))}));
  // A record with async_tools true sends an OpenAI service with tools down the Responses route.
  // That route adds store false and takes the effort from the record.
  Json async_rec = J(R"({"api_name":"m","async_tools":true,"reasoning_effort":"low"})");
  ASSERT_TRUE(call_provider(svc, msgs, "m", std::nullopt, async_rec).ok());
  EXPECT_EQ(s.requests()[0].body,
            R"({"model":"m","instructions":"sys","input":[{"role":"user","content":[{"type":"input_text","text":"go"}]}],)"
            R"("max_output_tokens":2000,"reasoning":{"effort":"low"},"store":false,"tools":[)"
            R"({"type":"function","name":"click","description":"c","parameters":{"type":"object"},"async":true},)"
            R"({"type":"function","name":"done","description":"d","parameters":{}}],"tool_choice":"required"})");
  EXPECT_EQ(s.requests()[0].header("Authorization"), "Bearer ok-key");
  // Chat route: screenshot reduces a list content to its first text part.
  s.reset();
  s.script(Json::array({reply(200, J(R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":5}})")),
                        reply(429, "slow down"), reply(200, J(R"({"usage":null})"))}));
  // Here async_tools is the string "true", not a boolean, and this request goes down the chat
  // route.
  Json chat_rec = J(R"({"api_name":"unknown-model","async_tools":"true"})");
  auto a = call_provider(svc, msgs, "unknown-model", std::string("SU1H"), chat_rec);
  ASSERT_TRUE(a.ok()) << a.error().message;
  // Chat usage is renamed: prompt_tokens becomes input_tokens and completion_tokens becomes
  // output_tokens. total_tokens is 0 here because the reply has none. An empty choices list gives
  // an empty message.
  EXPECT_EQ(C(*a), R"({"choices":[{"message":{"content":"","tool_calls":[]}}],"usage":{"input_tokens":10,"output_tokens":5,"total_tokens":0}})");
  // The screenshot reduces the list content to its first text part and appends the image. The body
  // carries max_completion_tokens 4000 and verbosity medium.
  EXPECT_EQ(s.requests()[0].body,
            R"({"model":"unknown-model","messages":[{"role":"system","content":"sys"},{"role":"user","content":[)"
            R"({"type":"text","text":"go"},{"type":"image_url","image_url":{"url":"data:image/jpeg;base64,SU1H"}}]}],)"
            R"("max_completion_tokens":4000,"verbosity":"medium","tools":)" +
                C(J(kTools)) + R"(,"tool_choice":"required"})");
  auto b = call_provider(svc, msgs, "unknown-model", std::nullopt, chat_rec);
  // The chat route puts the status and body on one line, joined by ": ".
  EXPECT_EQ(b.error().message, "OpenAI API request failed: HTTP 429: slow down");
  auto text_svc = provider_service_new(ProviderKind::OpenAI, "k", std::nullopt, false);
  // Without tools, even the async record goes to the chat URL. That body carries no tools but
  // keeps reasoning_effort from the record.
  auto c = call_provider(text_svc, msgs, "unknown-model", std::nullopt, async_rec);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(C(*c), R"({"choices":[{"message":{"content":""}}],"usage":{}})");
  EXPECT_EQ(s.requests()[2].path, "/any");
  EXPECT_EQ(s.requests()[2].json().contains("tools"), false);
  EXPECT_EQ(C(s.requests()[2].json()["reasoning_effort"]), R"("low")");
}

// Reasoning details from a chat reply are stored in provider_meta, so they can be sent back with
// the assistant message on the next turn.
TEST_F(ProviderResponsesServer, OpenRouterCarriesReasoningDetails) {
  auto& s = provider_server();
  point_at("/api/v1/chat/completions");
  auto svc = provider_service_new(ProviderKind::OpenRouter, "k", J(kTools), false);
  Json rec = J(R"({"api_name":"vendor/model","effort":"minimal","tool_choice":"auto"})");
  s.script(Json::array({reply(200, J(R"({"choices":[{"message":{"content":null,"reasoning_details":[{"type":"r","text":"t"}],
      "tool_calls":[{"id":"c1","function":{"name":"click","arguments":"{}"}}]}}],"usage":{"prompt_tokens":1}})"))}));
  Json msgs = J(R"([{"role":"user","content":"go","provider_meta":{"provider":"x"}}])");
  auto a = call_provider(svc, msgs, "vendor/model", std::string("SU1H"), rec);
  ASSERT_TRUE(a.ok()) << a.error().message;
  Json message = (*a)["choices"][0]["message"];
  EXPECT_EQ(C(message["provider_meta"]), R"({"provider":"openrouter","reasoning_details":[{"type":"r","text":"t"}]})");
  // The user's provider_meta is removed. One message gets no screenshot. The body adds route
  // fallback, throughput sort, the record's effort, and the record's tool_choice "auto".
  EXPECT_EQ(s.requests()[0].body,
            R"({"model":"vendor/model","messages":[{"role":"user","content":"go"}],"temperature":0.2,"max_tokens":10000,)"
            R"("route":"fallback","provider":{"sort":"throughput"},"reasoning":{"effort":"minimal"},"tools":)" +
                C(J(kTools)) + R"(,"tool_choice":"auto"})");
  // The stored step comes back: its reasoning details ride on the assistant message.
  Json assistant = Json::object();
  assistant["role"] = "assistant";
  assistant["content"] = "";
  assistant["tool_calls"] = J(R"([{"id":"c1","type":"function","function":{"name":"click","arguments":"{}"}}])");
  assistant["provider_meta"] = message["provider_meta"];
  Json second = J(R"([{"role":"user","content":"go"}])");
  second.push_back(assistant);
  second.push_back(J(R"({"role":"tool","tool_call_id":"c1","content":[{"type":"text","text":"a"},{"type":"text","text":""},{"type":"text","text":"b"}]})"));
  ASSERT_TRUE(call_provider(svc, second, "google/gemini-x", std::nullopt, rec).ok());
  Json sent = s.requests()[1].json()["messages"];
  EXPECT_EQ(C(sent[1]),
            R"({"role":"assistant","content":"","tool_calls":[{"id":"c1","type":"function","function":{"name":"click","arguments":"{}"}}],)"
            R"("reasoning_details":[{"type":"r","text":"t"}]})");
  // For this model the tool content's text parts are joined with a blank line between them. The
  // empty part is skipped, and the result is wrapped as a tool_response JSON string.
  EXPECT_EQ(sent[2]["content"], "{\"tool_response\":\"a\\n\\nb\"}");
  // Without tools the reply comes back whole; errors carry the label.
  auto text_svc = provider_service_new(ProviderKind::OpenRouter, "k", std::nullopt, false);
  s.script(Json::array({reply(200, J(R"({"choices":[{"message":{"content":"x"}}],"id":"gen-1"})")), reply(402, "pay")}));
  auto b = call_provider(text_svc, msgs, "m", std::nullopt, Json::object());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(C(*b), R"({"choices":[{"message":{"content":"x"}}],"id":"gen-1"})");
  auto c = call_provider(text_svc, msgs, "m", std::nullopt, Json::object());
  // Text-only OpenRouter errors label the body "Response Body".
  EXPECT_EQ(c.error().message, "OpenRouter API request failed: HTTP 402\nResponse Body: pay");
}

// On the Responses path, OpenRouter keeps the raw output items in provider_meta, encrypted
// reasoning included, and sends effort and the provider sort.
TEST_F(ProviderResponsesServer, OpenRouterResponsesRouteKeepsOutput) {
  auto& s = provider_server();
  point_at("/api/v1/responses");
  auto svc = provider_service_new(ProviderKind::OpenRouter, "k", J(kTools), false);
  Json rec = J(R"({"api_name":"m","async_tools":true,"effort":"high"})");
  s.script(Json::array({reply(200, J(R"({"output":[{"type":"reasoning","encrypted_content":"E"},
      {"type":"function_call","call_id":"c","name":"click","arguments":"{}","async":true}]})"))}));
  auto a = call_provider(svc, J(R"([{"role":"user","content":"go"}])"), "m", std::nullopt, rec);
  ASSERT_TRUE(a.ok()) << a.error().message;
  Json meta = (*a)["choices"][0]["message"]["provider_meta"];
  EXPECT_EQ(meta["provider"], "openrouter");
  EXPECT_EQ(meta["responses_output"].size(), 2u);
  Json body = s.requests()[0].json();
  EXPECT_EQ(C(body["reasoning"]), R"({"effort":"high"})");
  EXPECT_EQ(C(body["provider"]), R"({"sort":"throughput"})");
  // Replayed byte for byte on the next turn.
  Json msgs = J(R"([{"role":"user","content":"go"}])");
  Json assistant = J(R"({"role":"assistant","content":""})");
  assistant["provider_meta"] = meta;
  msgs.push_back(assistant);
  msgs.push_back(J(R"({"role":"tool","tool_call_id":"c","content":"done"})"));
  ASSERT_TRUE(call_provider(svc, msgs, "m", std::nullopt, rec).ok());
  // The stored items are replayed in order, before the tool result's function_call_output.
  EXPECT_NE(s.requests()[1].body.find(R"({"type":"reasoning","encrypted_content":"E"},{"type":"function_call","call_id":"c","name":"click","arguments":"{}","async":true},{"type":"function_call_output")"),
            std::string::npos);
}

// Perplexity takes flat tools as given and posts a Responses-style body to its own path.
TEST_F(ProviderResponsesServer, PerplexityOwnRoute) {
  auto& s = provider_server();
  point_at("/v1/agent");
  Json flat = J(R"([{"type":"function","name":"click","parameters":{"type":"object"}}])");
  auto svc = provider_service_new(ProviderKind::Perplexity, "k", flat, false);
  Json msgs = J(R"([{"role":"system","content":"a"},{"role":"system","content":[{"type":"text","text":"sys"}]},
      {"role":"user","content":"go"},
      {"role":"assistant","content":" ","tool_calls":[{"id":"i1","function":"x"},{"id":"i2","function":{"name":"click","arguments":{"a":1}}}]},
      {"role":"tool","tool_call_id":"i2","content":"ok"}])");
  s.script(Json::array({reply(200, J(R"({"output":[
      {"type":"message","content":[{"type":"output_text","text":""}]},
      {"type":"message","content":[{"type":"output_text","text":"hi"},{"type":"output_text","text":"later"}]},
      {"type":"function_call","call_id":"None","id":"fc_1","name":"click","arguments":"{}"},
      {"type":"function_call"},{"type":"function_call","call_id":5}]})")),
                        reply(500, "oops")}));
  // async_tools false adds no async field. The single user message gets no image.
  auto a = call_provider(svc, msgs, "sonar-x", std::string("SU1H"), J(R"({"effort":"low","async_tools":false})"));
  ASSERT_TRUE(a.ok()) << a.error().message;
  // "None" as a call_id falls back to the item id fc_1. A call with neither gets call_1 from its
  // index among the calls. The numeric call_id 5 is kept as "5".
  EXPECT_EQ(C(*a), R"({"choices":[{"message":{"content":"hi","tool_calls":[{"id":"fc_1","name":"click","arguments":{}},)"
                   R"({"id":"call_1","name":"","arguments":{}},{"id":"5","name":"","arguments":{}}]}}],"usage":{}})");
  // instructions comes from the last system message's text part and follows reasoning in this
  // body. max_output_tokens is 10000. A tool call whose function is not an object gets an empty
  // name and "{}" arguments.
  EXPECT_EQ(s.requests()[0].body,
            R"({"model":"sonar-x","input":[{"role":"user","content":[{"type":"input_text","text":"go"}]},)"
            R"({"type":"function_call","call_id":"i1","name":"","arguments":"{}"},)"
            R"({"type":"function_call","call_id":"i2","name":"click","arguments":"{\"a\":1}"},)"
            R"({"type":"function_call_output","call_id":"i2","output":"ok"}],"max_output_tokens":10000,)"
            R"("reasoning":{"effort":"low"},"instructions":"sys","tools":)" + C(flat) + R"(,"tool_choice":"required"})");
  auto b = call_provider(svc, msgs, "sonar-x", std::nullopt, Json::object());
  EXPECT_EQ(b.error().message, "Perplexity API request failed: HTTP 500\nResponse Body: oops");
  // Async-tools models take the Responses form on the same endpoint.
  s.reset();
  s.script(Json::array({reply(200, J(R"({"output":[]})"))}));
  ASSERT_TRUE(call_provider(svc, msgs, "sonar-x", std::nullopt, J(R"({"async_tools":true})")).ok());
  Json body = s.requests()[0].json();
  // An async-tools record lowers max_output_tokens to 2000 while keeping the same path.
  EXPECT_EQ(body["max_output_tokens"], 2000);
  EXPECT_EQ(s.requests()[0].path, "/v1/agent");
}

}  // namespace
}  // namespace qv

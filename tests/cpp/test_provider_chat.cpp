// Groq, Together and Cerebras against the local provider server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "llm_provider/dispatch.hpp"
#include "llm_provider/groq/chat_completions.hpp"
#include "test_provider_server.hpp"

namespace qv {
namespace {

using test::provider_server;

// Parses a JSON literal and returns it as a Json value.
Json J(const char* text) { return Json::parse(text); }

const char* kTools = R"([{"type":"function","function":{"name":"click","parameters":{"type":"object"},"description":"d"}}])";
// The last message is the user message, so a screenshot, when one is given, is placed on "go".
const char* kMessages = R"([{"role":"system","content":"sys"},{"role":"user","content":"go"}])";

class ProviderChat : public ::testing::Test {
 protected:
  // Each test starts from an empty server. The override sends every provider client to the local
  // chat completions path, whatever its default endpoint is.
  void SetUp() override {
    ASSERT_TRUE(provider_server().ok());
    provider_server().reset();
    setenv("KESTOVA_LLM_API_URL", (provider_server().http_url() + "/v1/chat/completions").c_str(), 1);
  }
  // Unsetting here keeps the override from reaching tests that expect the default endpoint.
  void TearDown() override { unsetenv("KESTOVA_LLM_API_URL"); }
  // Every service here uses the key "key-1". Tools are kTools or none. cli marks a command-line
  // agent, which gets no screenshot.
  static ProviderService service(ProviderKind k, bool tools, bool cli = false) {
    return provider_service_new(k, "key-1", tools ? std::optional<Json>(J(kTools)) : std::nullopt, cli);
  }
  // Builds one scripted server answer. The server uses these in order, one per request.
  static Json reply(int status, Json body) { return test::scripted(status, std::move(body)); }
};

// Each case compares the full body as a string, so both key order and formatting are checked. Only
// the per-provider tail after "messages" changes.
TEST_F(ProviderChat, RequestBodiesAndHeaders) {
  struct Case {
    ProviderKind kind;
    bool tools, cli;
    const char* tail;  // the body after "messages"
  } cases[] = {
      {ProviderKind::Groq, true, false,
       R"("temperature":0.2,"max_tokens":4000,"tools":TOOLS,"tool_choice":"required"})"},
      {ProviderKind::Groq, false, false, R"("temperature":0.2,"max_tokens":4000})"},
      {ProviderKind::Together, true, false,
       R"("temperature":0.2,"max_tokens":10000,"tools":TOOLS,"tool_choice":"required"})"},
      {ProviderKind::Cerebras, true, false,
       R"("temperature":1,"top_p":0.95,"seed":42,"max_completion_tokens":32768,"reasoning_effort":"low","tools":TOOLS,"tool_choice":"required"})"},
      {ProviderKind::Cerebras, false, true,
       R"("temperature":1,"top_p":0.95,"seed":42,"max_completion_tokens":32768,"reasoning_effort":"high"})"},
  };
  auto& s = provider_server();
  for (const auto& c : cases) {
    // Reset per case, so requests() holds only the single request this case sends.
    s.reset();
    auto svc = service(c.kind, c.tools, c.cli);
    auto r = call_provider(svc, J(kMessages), "model-x", std::string("SU1H"), Json::object());
    ASSERT_TRUE(r.ok()) << r.error().message;
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // Without cli, the screenshot "SU1H" turns the last user message into a text part followed by
    // a JPEG data URL. With cli, the messages go out unchanged.
    std::string messages = c.cli ? R"([{"role":"system","content":"sys"},{"role":"user","content":"go"}])"
                                 : R"([{"role":"system","content":"sys"},{"role":"user","content":[{"type":"text","text":"go"},)"
                                   R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,SU1H"}}]}])";
    std::string expected = R"({"model":"model-x","messages":)" + messages + "," + c.tail;
    // The tools are embedded verbatim, so the TOOLS placeholder becomes the exact kTools text.
    expected = replace_all(expected, "TOOLS", kTools);
    EXPECT_EQ(reqs[0].body, expected);
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer key-1");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    // The request must begin with a Host header.
    EXPECT_EQ(reqs[0].headers[0].first, "Host");
  }
}

TEST_F(ProviderChat, RepliesAreNormalisedWithTools) {
  auto& s = provider_server();
  // Three replies for three calls. Each call_provider consumes the next one.
  s.script(Json::array({
      reply(200, J(R"({"choices":[{"message":{"content":null,"tool_calls":[
          {"id":"a","type":"function","function":{"name":"click","arguments":"{\"id\":1}"}},
          {"type":"function","function":{"name":"done","arguments":{}}}]}}],"usage":{"prompt_tokens":3}})")),
      reply(200, J(R"({"error":{"message":"x"}})")),
      reply(200, J(R"({"choices":[{"message":{"content":"hi"}}],"id":"raw"})")),
  }));
  auto svc = service(ProviderKind::Groq, true);
  auto a = call_provider(svc, J(kMessages), "m", std::nullopt, Json::object());
  ASSERT_TRUE(a.ok()) << a.error().message;
  // With tools the reply is normalised. A null content becomes "". Each call is flattened to id,
  // name and object arguments, with string arguments parsed. The second call has no id, so it gets
  // call_1 from its index. usage is copied as it stands.
  EXPECT_EQ(to_json_compact(*a),
            R"({"choices":[{"message":{"content":"","tool_calls":[{"id":"a","name":"click","arguments":{"id":1}},)"
            R"({"id":"call_1","name":"done","arguments":{}}]}}],"usage":{"prompt_tokens":3}})");
  auto b = call_provider(svc, J(kMessages), "m", std::nullopt, Json::object());
  ASSERT_TRUE(b.ok());
  // A 200 error body has no choices, so it becomes an empty normalised message with empty usage
  // rather than a failure.
  EXPECT_EQ(to_json_compact(*b), R"({"choices":[{"message":{"content":"","tool_calls":[]}}],"usage":{}})");
  // Without tools the provider's reply comes back as it is.
  auto text = service(ProviderKind::Groq, false);
  auto c = call_provider(text, J(kMessages), "m", std::nullopt, Json::object());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(to_json_compact(*c), R"({"choices":[{"message":{"content":"hi"}}],"id":"raw"})");
}

TEST_F(ProviderChat, Failures) {
  auto& s = provider_server();
  // In order: a 400 with a body, a 204 with an empty body, and a 200 whose body is not JSON.
  s.script(Json::array({reply(400, "bad"), reply(204, ""), reply(200, "not json")}));
  auto svc = service(ProviderKind::Cerebras, true);
  auto a = call_provider(svc, J(kMessages), "m", std::nullopt, Json::object());
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().message, "Cerebras API request failed: HTTP 400\nResponse: bad");
  EXPECT_EQ(s.requests().size(), 1u);  // no retry outside Together
  auto b = call_provider(svc, J(kMessages), "m", std::nullopt, Json::object());
  ASSERT_FALSE(b.ok());
  // An empty 204 still fails with the provider label, but its message carries no HTTP status text.
  EXPECT_EQ(b.error().message.rfind("Cerebras API request failed: ", 0), 0u) << b.error().message;
  EXPECT_EQ(b.error().message.find("HTTP"), std::string::npos);
  auto c = call_provider(svc, J(kMessages), "m", std::nullopt, Json::object());
  ASSERT_FALSE(c.ok());
  // Transport failure: the empty override URL; the key never shows.
  setenv("KESTOVA_LLM_API_URL", "", 1);
  auto groq = service(ProviderKind::Groq, true);
  auto d = call_provider(groq, J(kMessages), "m", std::nullopt, Json::object());
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message.rfind("Groq API request failed: ", 0), 0u);
  // The trailing newline makes the key unusable in a header, and the error must show a redacted
  // Authorization header instead of the key.
  auto leaky = provider_service_new(ProviderKind::Groq, "sk-leak\n", std::nullopt, false);
  // The override is restored first, so the failure comes from the header and not the URL.
  setenv("KESTOVA_LLM_API_URL", (s.http_url() + "/v1/chat/completions").c_str(), 1);
  auto e = call_provider(leaky, J(kMessages), "m", std::nullopt, Json::object());
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message.find("sk-leak"), std::string::npos);
  EXPECT_NE(e.error().message.find("invalid header 'Authorization: <redacted>'"), std::string::npos);
}

// Only Together with tools retries a 400, once, with tool_choice "auto". The flag on the service
// records a retry that succeeded.
TEST_F(ProviderChat, TogetherRetriesOnceWithAuto) {
  auto& s = provider_server();
  const char* ok = R"({"choices":[{"message":{"content":"fine"}}]})";
  // 400 then 500: the first answer is reported and the flag stays false.
  s.script(Json::array({reply(400, "first"), reply(500, "second")}));
  auto svc = service(ProviderKind::Together, true);
  auto a = call_provider(svc, J(kMessages), "m", std::nullopt, Json::object());
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().message, "Together API request failed: HTTP 400\nResponse: first");
  // A failed retry leaves the flag unset, and the error from the first answer is the one reported.
  EXPECT_FALSE(svc.payload.together_tool_choice_auto.load());
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].json()["tool_choice"], "auto");
  // The retry body matches the first one except for tool_choice.
  EXPECT_EQ(replace_all(reqs[0].body, R"("required")", R"("auto")"), reqs[1].body);
  // 400 then 200: the retry's reply, and "auto" from then on.
  s.reset();
  // 400 then 200 serve the first call and its retry. The third answer goes to the next call.
  s.script(Json::array({reply(400, "first"), reply(200, J(ok)), reply(400, "again")}));
  auto b = call_provider(svc, J(kMessages), "m", std::nullopt, Json::object());
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ((*b)["choices"][0]["message"]["content"], "fine");
  // Once set, the flag makes later calls send "auto" at once. A 400 then gets no second retry, so
  // only three requests reach the server.
  EXPECT_TRUE(svc.payload.together_tool_choice_auto.load());
  auto c = call_provider(svc, J(kMessages), "m", std::nullopt, Json::object());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message, "Together API request failed: HTTP 400\nResponse: again");
  reqs = s.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[2].json()["tool_choice"], "auto");
  // Without tools a 400 is reported at once.
  s.reset();
  s.script(Json::array({reply(400, "plain")}));
  auto text = service(ProviderKind::Together, false);
  EXPECT_FALSE(call_provider(text, J(kMessages), "m", std::nullopt, Json::object()).ok());
  // Without tools there is no tool_choice to relax, so only one request is sent.
  EXPECT_EQ(s.requests().size(), 1u);
}

}  // namespace
}  // namespace qv

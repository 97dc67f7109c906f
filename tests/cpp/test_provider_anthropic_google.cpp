// The Anthropic and Google (Gemini / Vertex AI) clients.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "llm_provider/anthropic/client.hpp"
#include "llm_provider/dispatch.hpp"
#include "llm_provider/google/client.hpp"
#include "llm_provider/google/vertex_token.hpp"
#include "test_provider_server.hpp"

namespace qv {
namespace {

using test::provider_server;

// J parses JSON text into a Json value so inputs can be written as raw string literals; C renders
// it compact, so a whole body is checked as one string, key order included.
Json J(const char* text) { return Json::parse(text); }
std::string C(const Json& v) { return to_json_compact(v); }

// The trace shows system entries lifted out of the message list with only the last one ("sys", not
// "old") kept and given an ephemeral cache_control, and consecutive tool turns folded into a
// single user turn of tool_result blocks.
TEST(ProviderAnthropic, MessageConversion) {
  // Passing tools here is what adds "tools" and a tool_choice of type "any" to the body below.
  auto svc = provider_service_new(ProviderKind::Anthropic, "k", J(R"([{"name":"click","input_schema":{}}])"), false);
  Json msgs = J(R"([
    {"role":"system","content":"old"},
    {"role":"system","content":"sys"},
    {"role":"user","content":"go"},
    {"role":"assistant","content":"  ","tool_calls":[{"id":"a","function":{"name":"click","arguments":"{\"i\":1}"}},{"id":"b"}]},
    {"role":"tool","tool_call_id":"a","content":[{"type":"text","text":"ok","cache_control":{"type":"ephemeral"}}]},
    {"role":"tool","tool_call_id":"b","content":"bad","is_error":"yes"},
    {"role":"tool","tool_call_id":"c","content":"fine","is_error":0},
    {"role":"user","content":[{"type":"text","text":"A","cache_control":{"type":"ephemeral"}},{"type":"text","text":"B"}],"provider_meta":{}}])");
  // The fourth argument is base64 image data; it comes back as a JPEG image block after the text
  // of the final user turn, and the unknown model gets only max_tokens 4000 and no sampling
  // options.
  Json body = anthropic_body(svc.payload, msgs, "unknown-model", std::string("SU1H"));
  // An assistant turn whose content is only spaces keeps just its tool_use blocks; a call with no
  // function gets name "" and input {}; is_error "yes" becomes true while 0 is dropped; the text
  // block's cache_control moves onto its tool_result.
  EXPECT_EQ(C(body),
            R"({"model":"unknown-model","messages":[{"role":"user","content":"go"},)"
            R"({"role":"assistant","content":[{"type":"tool_use","id":"a","name":"click","input":{"i":1}},{"type":"tool_use","id":"b","name":"","input":{}}]},)"
            R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"a","content":"ok","cache_control":{"type":"ephemeral"}},)"
            R"({"type":"tool_result","tool_use_id":"b","content":"bad","is_error":true},{"type":"tool_result","tool_use_id":"c","content":"fine"}]},)"
            R"({"role":"user","content":[{"type":"text","text":"A"},{"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"SU1H"}}]}],)"
            R"("max_tokens":4000,"system":[{"type":"text","text":"sys","cache_control":{"type":"ephemeral"}}],)"
            R"("tools":[{"name":"click","input_schema":{}}],"tool_choice":{"type":"any"}})");
  // No image on a tool-result turn, for a command-line agent or after an assistant turn.
  Json tool_last = J(R"([{"role":"user","content":"go"},{"role":"tool","tool_call_id":"a","content":"r"}])");
  // find gives npos when "image" appears nowhere in the compact body, so a conversation ending in
  // a tool turn carries no image.
  EXPECT_EQ(C(anthropic_body(svc.payload, tool_last, "m", std::string("S"))).find("image"), std::string::npos);
  // An empty system prompt yields no "system" key, and assistant text " hi " is not blank, so it
  // is kept with its spaces as the first content block ahead of the tool call.
  Json text_only = J(R"([{"role":"system","content":""},{"role":"assistant","content":" hi ","tool_calls":[{"id":"x","function":{"name":"n"}}]}])");
  Json b2 = anthropic_body(svc.payload, text_only, "m", std::string("S"));
  EXPECT_FALSE(b2.contains("system"));
  EXPECT_EQ(C(b2["messages"][0]["content"][0]), R"({"type":"text","text":" hi "})");
  // Catalogue options: sampling defaults, adaptive thinking with the effort.
  Json one = J(R"([{"role":"user","content":"go"}])");
  // With std::nullopt for tools, the bodies below carry neither "tools" nor "tool_choice".
  auto plain = provider_service_new(ProviderKind::Anthropic, "k", std::nullopt, false);
  // A catalogue model adds its own options: this one gets top_p 0.5 and top_k 40.
  EXPECT_EQ(C(anthropic_body(plain.payload, one, "claude-haiku-4-5-20251001", std::nullopt)),
            R"({"model":"claude-haiku-4-5-20251001","messages":[{"role":"user","content":"go"}],"max_tokens":4000,"top_p":0.5,"top_k":40})");
  // This catalogue model instead gets adaptive thinking with effort "low" and no sampling values.
  EXPECT_EQ(C(anthropic_body(plain.payload, one, "claude-opus-5", std::nullopt)),
            R"({"model":"claude-opus-5","messages":[{"role":"user","content":"go"}],"max_tokens":4000,)"
            R"("thinking":{"type":"adaptive"},"output_config":{"effort":"low"}})");
  // Null gives ""; a list joins its non-empty text blocks with "\n" and skips the others, so text
  // "a", image, "", "b" gives "a\nb"; a plain number gives its JSON text "3".
  EXPECT_EQ(anthropic_content_text(nullptr), "");
  Json list = J(R"([{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":""},{"type":"text","text":"b"}])");
  EXPECT_EQ(anthropic_content_text(&list), "a\nb");
  Json num = J("3");
  EXPECT_EQ(anthropic_content_text(&num), "3");
}

// With true, text blocks join with "\n" past empty and thinking blocks, and a tool_use without an
// id is named "call_" plus its index in content (2); input that is not an object becomes {}
// flagged arguments_unreadable. With false only "A" remains and no tool_calls key appears. Usage
// is copied unchanged, and an empty reply gives "", [] and {}.
TEST(ProviderAnthropic, ReplyParsing) {
  Json reply = J(R"({"content":[{"type":"text","text":"A"},{"type":"text","text":""},{"type":"tool_use","name":"click","input":"x"},
                   {"type":"thinking","thinking":"t"},{"type":"text","text":"B"},{"type":"tool_use","id":"t1","name":"done","input":{"s":1}}],
                   "usage":{"input_tokens":1,"cache_read_input_tokens":2}})");
  EXPECT_EQ(C(parse_anthropic_reply(reply, true)),
            R"({"choices":[{"message":{"content":"A\nB","tool_calls":[{"id":"call_2","name":"click","arguments":{},"arguments_unreadable":true},)"
            R"({"id":"t1","name":"done","arguments":{"s":1}}]}}],"usage":{"input_tokens":1,"cache_read_input_tokens":2}})");
  EXPECT_EQ(C(parse_anthropic_reply(reply, false)), R"({"choices":[{"message":{"content":"A"}}],"usage":{"input_tokens":1,"cache_read_input_tokens":2}})");
  EXPECT_EQ(C(parse_anthropic_reply(J("{}"), true)), R"({"choices":[{"message":{"content":"","tool_calls":[]}}],"usage":{}})");
}

// Every test starts with the shared scripted server running and reset, so requests()[0] is that
// test's own first request; TearDown unsets the URL override so later tests build the default
// endpoints.
class ProviderServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(provider_server().ok());
    provider_server().reset();
  }
  void TearDown() override { unsetenv("KESTOVA_LLM_API_URL"); }
  // One scripted response; the server answers successive calls with the script's entries in order.
  static Json reply(int status, Json body) { return test::scripted(status, std::move(body)); }
};

TEST_F(ProviderServerTest, AnthropicOverTheWire) {
  auto& s = provider_server();
  // The override replaces the whole Anthropic endpoint, so the client posts to the local server.
  setenv("KESTOVA_LLM_API_URL", (s.http_url() + "/v1/messages").c_str(), 1);
  auto svc = provider_service_new(ProviderKind::Anthropic, "ant-key", std::nullopt, false);
  s.script(Json::array({reply(200, J(R"({"content":[{"type":"text","text":"hi"}]})")), reply(400, "nope")}));
  Json msgs = J(R"([{"role":"user","content":"go"}])");
  auto a = call_provider(svc, msgs, "m", std::nullopt, Json::object());
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(C(*a), R"({"choices":[{"message":{"content":"hi"}}],"usage":{}})");
  auto req = s.requests()[0];
  // An uncatalogued model gives the minimal body: model, messages and max_tokens 4000.
  EXPECT_EQ(req.body, R"({"model":"m","messages":[{"role":"user","content":"go"}],"max_tokens":4000})");
  ASSERT_GE(req.headers.size(), 4u);
  // Only the three headers of interest are kept, in the order sent, so other headers the client
  // adds do not disturb the comparison.
  std::vector<std::string> names;
  for (const auto& [n, v] : req.headers)
    if (n == "x-api-key" || n == "anthropic-version" || n == "content-type") names.push_back(n + "=" + v);
  EXPECT_EQ(names, (std::vector<std::string>{"x-api-key=ant-key", "anthropic-version=2023-06-01",
                                             "content-type=application/json"}));
  auto b = call_provider(svc, msgs, "m", std::nullopt, Json::object());
  // The second scripted reply is a 400; the error carries the status and, on a new line, the raw
  // body.
  EXPECT_EQ(b.error().message, "Anthropic API request failed: HTTP 400\nResponse Body: nope");
}

// Tool parameters lose additionalProperties and have "object" upper-cased to "OBJECT". The last
// system entry wins even when empty, giving systemInstruction text "". A signature from
// provider_meta.signatures is attached to the call with that id, and a functionResponse keeps its
// id only when it is among the google native_ids ("n1"); its name comes from the matching call, or
// "tool" when none matches ("zz"). The whitespace assistant turn stays as text, the "odd" role is
// dropped, and since the list ends on that entry no inlineData is added.
TEST(ProviderGoogle, BodyConversion) {
  auto svc = google_service_new(std::string("g"), false, false, std::nullopt, std::nullopt,
                                J(R"([{"name":"click","parameters":{"type":"object","additionalProperties":false}}])"));
  Json msgs = J(R"([
    {"role":"system","content":"a"},{"role":"system","content":""},
    {"role":"user","content":"go"},
    {"role":"assistant","content":" ","tool_calls":[{"id":"n1","function":{"name":"click","arguments":"{\"i\":1}"}},
                                                   {"id":"call_1","function":{"name":"done"}}],
     "provider_meta":{"provider":"google","signatures":{"n1":"SIG"},"native_ids":["n1"]}},
    {"role":"tool","tool_call_id":"n1","content":"ok"},
    {"role":"tool","tool_call_id":"call_1","content":"fine"},
    {"role":"tool","tool_call_id":"zz","content":"?"},
    {"role":"assistant","content":"  ","provider_meta":{"provider":"openrouter","native_ids":["zz"]}},
    {"role":"odd","content":"x"}])");
  Json body = google_body(svc.google, msgs, "unknown", std::string("SU1H"));
  EXPECT_EQ(C(body),
            R"({"contents":[{"role":"user","parts":[{"text":"go"}]},)"
            R"({"role":"model","parts":[{"functionCall":{"name":"click","args":{"i":1}},"thoughtSignature":"SIG"},{"functionCall":{"name":"done","args":{}}}]},)"
            R"({"role":"user","parts":[{"functionResponse":{"id":"n1","name":"click","response":{"output":"ok"}}}]},)"
            R"({"role":"user","parts":[{"functionResponse":{"name":"done","response":{"output":"fine"}}}]},)"
            R"({"role":"user","parts":[{"functionResponse":{"name":"tool","response":{"output":"?"}}}]},)"
            R"({"role":"model","parts":[{"text":"  "}]}],)"
            R"("systemInstruction":{"parts":[{"text":""}],"role":"user"},)"
            R"("tools":[{"functionDeclarations":[{"name":"click","parameters":{"type":"OBJECT"}}]}],)"
            R"("toolConfig":{"functionCallingConfig":{"mode":"ANY"}},"generationConfig":{"maxOutputTokens":10000}})");
  // A catalogue model adds a thinkingConfig at level LOW next to maxOutputTokens.
  EXPECT_EQ(C(google_body(svc.google, Json::array(), "gemini-3.6-flash", std::nullopt)["generationConfig"]),
            R"({"maxOutputTokens":10000,"thinkingConfig":{"thinking_level":"LOW"}})");
  // The image goes on a last user entry, a tool result included; never for a command-line agent.
  Json tool_last = J(R"([{"role":"user","content":"go"},{"role":"tool","tool_call_id":"x","content":"r"}])");
  Json b2 = google_body(svc.google, tool_last, "m", std::string("SU1H"));
  // The image becomes the second part of the last user entry, here the one holding the
  // functionResponse.
  EXPECT_EQ(C(b2["contents"][1]["parts"][1]), R"({"inlineData":{"mimeType":"image/jpeg","data":"SU1H"}})");
  // The second argument true marks a command-line agent, which gets no inlineData even with image
  // data given.
  auto cli = google_service_new(std::string("g"), true, false, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(C(google_body(cli.google, tool_last, "m", std::string("S"))).find("inlineData"), std::string::npos);
  // An empty list gives empty contents and no systemInstruction, but tools and toolConfig are
  // still sent.
  EXPECT_EQ(C(google_body(svc.google, Json::array(), "m", std::string("S"))),
            R"({"contents":[],"tools":[{"functionDeclarations":[{"name":"click","parameters":{"type":"OBJECT"}}]}],)"
            R"("toolConfig":{"functionCallingConfig":{"mode":"ANY"}},"generationConfig":{"maxOutputTokens":10000}})");
}

TEST(ProviderGoogle, ReplyParsing) {
  Json answer = J(R"({"candidates":[{"content":{"parts":[{"thought":true,"text":"hmm"},{"text":"A"},
      {"functionCall":{"name":"click","args":{"i":1}}},{"text":"B"},
      {"functionCall":{"id":"n1","name":"done","args":"x"},"thoughtSignature":"S1","text":"ignored"}]}}],
      "usageMetadata":{"promptTokenCount":7}})");
  EXPECT_EQ(C(parse_google_reply(answer, true)),
            R"({"choices":[{"message":{"content":"A\nB","tool_calls":[{"id":"call_2","name":"click","arguments":{"i":1}},)"
            R"({"id":"n1","name":"done","arguments":{},"arguments_unreadable":true}],"provider_meta":{"provider":"google","signatures":{"n1":"S1"},"native_ids":["n1"]}}}],)"
            R"("usage":{"input_tokens":7,"output_tokens":0}})");
  EXPECT_EQ(C(parse_google_reply(answer, false)),
            R"({"choices":[{"message":{"content":"ABignored"}}],"usage":{"input_tokens":7,"output_tokens":0}})");
  EXPECT_EQ(C(parse_google_reply(J(R"({"candidates":[]})"), true)),
            R"({"choices":[{"message":{"content":"","tool_calls":[]}}],"usage":{}})");
}

TEST(ProviderGoogle, Urls) {
  unsetenv("KESTOVA_LLM_API_URL");
  // With an API key and the third argument false, the public Gemini endpoint is used.
  auto gemini = google_service_new(std::string("k"), false, false, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(*google_url(gemini.google, "gm"), "https://generativelanguage.googleapis.com/v1beta/models/gm:generateContent");
  // Vertex without a location goes to the global host and "locations/global".
  auto global = google_service_new(std::nullopt, false, true, std::string("proj"), std::nullopt, std::nullopt);
  EXPECT_EQ(*google_url(global.google, "gm"),
            "https://aiplatform.googleapis.com/v1/projects/proj/locations/global/publishers/google/models/gm:generateContent");
  // A location is used verbatim, case kept, both as the host prefix and in the path; a missing
  // project leaves an empty path segment.
  auto regional = google_service_new(std::nullopt, false, true, std::nullopt, std::string("Global"), std::nullopt);
  EXPECT_EQ(*google_url(regional.google, "gm"),
            "https://Global-aiplatform.googleapis.com/v1/projects//locations/Global/publishers/google/models/gm:generateContent");
  // Locations with "/", "#", "?", a space, or nothing at all are refused, each with the Gemini
  // error prefix.
  for (const char* bad : {"us/x", "a#b", "evil.com?", "", "a b"}) {
    auto v = google_service_new(std::nullopt, false, true, std::string("p"), std::string(bad), std::nullopt);
    auto r = google_url(v.google, "gm");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message.rfind("Google Gemini API request failed: ", 0), 0u);
  }
  auto bad_project = google_service_new(std::nullopt, false, true, std::string("p/../x"), std::nullopt, std::nullopt);
  EXPECT_FALSE(google_url(bad_project.google, "gm").ok());
  // The override replaces everything before "/<model>:generateContent", even for Vertex and even
  // when empty.
  setenv("KESTOVA_LLM_API_URL", "http://h/base", 1);
  EXPECT_EQ(*google_url(global.google, "gm"), "http://h/base/gm:generateContent");
  setenv("KESTOVA_LLM_API_URL", "", 1);
  EXPECT_EQ(*google_url(gemini.google, "gm"), "/gm:generateContent");
  unsetenv("KESTOVA_LLM_API_URL");
}

TEST(ProviderGoogle, TokenAgeBoundary) {
  using namespace std::chrono;
  VertexTokenCache cache;
  int fetches = 0;
  auto fetch = [&]() -> Result<std::string> { return "t" + std::to_string(++fetches); };
  auto t0 = steady_clock::now();
  // The first call fetches "t1" and stores it with time t0.
  EXPECT_EQ(*vertex_token_from(cache, t0, fetch), "t1");
  EXPECT_EQ(*vertex_token_from(cache, t0 + milliseconds(2699900), fetch), "t1");
  EXPECT_EQ(*vertex_token_from(cache, t0 - seconds(5), fetch), "t1");  // a clock behind counts as age 0
  // At exactly 2700000 ms (45 minutes) a new token is fetched, so a cached token is reused only
  // while its age is below that.
  EXPECT_EQ(*vertex_token_from(cache, t0 + milliseconds(2700000), fetch), "t2");
  auto failing = []() -> Result<std::string> { return Error::msg("nope"); };
  // At 9999 s the token is stale, so the fetch runs and its error is returned instead of the old
  // token.
  EXPECT_FALSE(vertex_token_from(cache, t0 + seconds(9999), failing).ok());
  EXPECT_EQ(*cache.token, "t2");  // a failed fetch leaves the cache alone
}

// A fake gcloud first on PATH; its behaviour follows FAKE_GCLOUD_MODE.
class ProviderVertex : public ProviderServerTest {
 protected:
  // The script appends one line to the count file per run and by default prints the token padded
  // with spaces, so "Bearer tok-123" shows the client trims it; reset_vertex_token_cache makes
  // each test's first call run gcloud.
  void SetUp() override {
    ProviderServerTest::SetUp();
    dir_ = ::testing::TempDir() + "/fake-gcloud-" + std::to_string(getpid());
    mkdir(dir_.c_str(), 0700);
    count_ = dir_ + "/count";
    std::ofstream(dir_ + "/gcloud") << "#!/bin/sh\n"
                                       "echo x >> \"$FAKE_GCLOUD_COUNT\"\n"
                                       "case \"$FAKE_GCLOUD_MODE\" in\n"
                                       "  fail) echo '  not logged in  ' >&2; exit 1;;\n"
                                       "  empty) echo '   ';;\n"
                                       "  hang) sleep 30;;\n"
                                       "  *) echo '  tok-123  ';;\n"
                                       "esac\n";
    chmod((dir_ + "/gcloud").c_str(), 0700);
    // The old PATH is kept so TearDown can restore it and GcloudFailures can prepend the fake
    // again after breaking PATH.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
    setenv("FAKE_GCLOUD_COUNT", count_.c_str(), 1);
    unsetenv("FAKE_GCLOUD_MODE");
    // Removing the count file makes runs() start from 0 in every test.
    std::remove(count_.c_str());
    reset_vertex_token_cache();
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    reset_vertex_token_cache();
    ProviderServerTest::TearDown();
  }
  // One line per gcloud run; a missing file reads as no lines and gives 0.
  int runs() const {
    std::ifstream f(count_);
    std::string line;
    int n = 0;
    while (std::getline(f, line)) ++n;
    return n;
  }
  std::string dir_, count_, old_path_;
};

TEST_F(ProviderVertex, TokenFetchedOnceAndSentAsBearer) {
  auto& s = provider_server();
  setenv("KESTOVA_LLM_API_URL", (s.http_url() + "/vertex").c_str(), 1);
  auto svc = google_service_new(std::nullopt, false, true, std::string("p"), std::string("us-central1"),
                                J(R"([{"name":"click","parameters":{"type":"object"}}])"));
  s.script(Json::array({reply(200, J(R"({"candidates":[{"content":{"parts":[{"functionCall":{"id":"n1","name":"click","args":{}},"thoughtSignature":"SIG"}]}}]})")),
                        reply(200, J(R"({"candidates":[]})"))}));
  Json msgs = J(R"([{"role":"user","content":"go"}])");
  auto a = call_provider(svc, msgs, "gemini-x", std::nullopt, Json::object());
  ASSERT_TRUE(a.ok()) << a.error().message;
  // The stored step comes back with its provider_meta: signature and id are echoed.
  Json assistant = J(R"({"role":"assistant","content":"","tool_calls":[{"id":"n1","type":"function","function":{"name":"click","arguments":"{}"}}]})");
  // Copying provider_meta from the parsed reply into the stored turn is what lets the second body
  // echo thoughtSignature and the functionResponse id.
  assistant["provider_meta"] = (*a)["choices"][0]["message"]["provider_meta"];
  msgs.push_back(assistant);
  msgs.push_back(J(R"({"role":"tool","tool_call_id":"n1","content":"ok"})"));
  ASSERT_TRUE(call_provider(svc, msgs, "gemini-x", std::nullopt, Json::object()).ok());
  // Two calls but one gcloud run: the cached token served the second request.
  EXPECT_EQ(runs(), 1);
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The path is the override's "/vertex" followed by "/<model>:generateContent".
  EXPECT_EQ(reqs[0].path, "/vertex/gemini-x:generateContent");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer tok-123");
  Json contents = reqs[1].json()["contents"];
  EXPECT_EQ(C(contents[1]["parts"][0]), R"({"functionCall":{"name":"click","args":{}},"thoughtSignature":"SIG"})");
  EXPECT_EQ(C(contents[2]["parts"][0]), R"({"functionResponse":{"id":"n1","name":"click","response":{"output":"ok"}}})");
}

TEST_F(ProviderVertex, GcloudFailures) {
  auto& s = provider_server();
  setenv("KESTOVA_LLM_API_URL", (s.http_url() + "/vertex").c_str(), 1);
  auto svc = google_service_new(std::nullopt, false, true, std::string("p"), std::nullopt, std::nullopt);
  Json msgs = J(R"([{"role":"user","content":"go"}])");
  setenv("FAKE_GCLOUD_MODE", "fail", 1);
  auto a = call_provider(svc, msgs, "m", std::nullopt, Json::object());
  // The script's stderr is trimmed of its surrounding spaces in the message.
  EXPECT_EQ(a.error().message, "Google Gemini API request failed: gcloud auth print-access-token failed: not logged in");
  setenv("FAKE_GCLOUD_MODE", "empty", 1);
  auto b = call_provider(svc, msgs, "m", std::nullopt, Json::object());
  // A token of only whitespace counts as a failure, not as an empty bearer.
  EXPECT_EQ(b.error().message, "Google Gemini API request failed: gcloud returned an empty Vertex access token");
  setenv("PATH", "/nonexistent-dir", 1);
  auto c = call_provider(svc, msgs, "m", std::nullopt, Json::object());
  EXPECT_EQ(c.error().message.rfind("Google Gemini API request failed: could not run gcloud for Vertex credentials: ", 0), 0u)
      << c.error().message;
  // None of the three failures reached the server.
  EXPECT_TRUE(s.requests().empty());
  // A bad location is refused before gcloud runs or anything is sent.
  setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
  unsetenv("FAKE_GCLOUD_MODE");
  unsetenv("KESTOVA_LLM_API_URL");
  auto evil = google_service_new(std::nullopt, false, true, std::string("p"), std::string("x.evil.example/#"), std::nullopt);
  setenv("KESTOVA_LLM_API_URL", (s.http_url() + "/vertex").c_str(), 1);
  auto d = call_provider(evil, msgs, "m", std::nullopt, Json::object());
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(runs(), 2);  // fail + empty; the missing one and the refused one never ran
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(ProviderVertex, HangingGcloudIsKilled) {
  setenv("FAKE_GCLOUD_MODE", "hang", 1);
  auto t0 = std::chrono::steady_clock::now();
  // The script sleeps 30 s; with a 500 ms limit the call must fail as timed out well within 5 s,
  // so the child is not waited for.
  auto r = fetch_gcloud_token(std::chrono::milliseconds(500));
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind("gcloud auth print-access-token failed: timed out", 0), 0u) << r.error().message;
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(ProviderServerTest, GeminiKeyHeaderAndErrors) {
  auto& s = provider_server();
  setenv("KESTOVA_LLM_API_URL", (s.http_url() + "/gem").c_str(), 1);
  auto svc = google_service_new(std::string("gkey"), false, false, std::nullopt, std::nullopt, std::nullopt);
  // The first call gets 400; the second gets status 399, which is still read as a reply.
  s.script(Json::array({reply(400, "bad"), reply(399, J(R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b"}]}}]})"))}));
  Json msgs = J(R"([{"role":"user","content":"go"}])");
  auto a = call_provider(svc, msgs, "gm", std::nullopt, Json::object());
  // The Gemini error puts the body after ": " on the same line, unlike the Anthropic form.
  EXPECT_EQ(a.error().message, "Google Gemini API request failed: HTTP 400: bad");
  auto b = call_provider(svc, msgs, "gm", std::nullopt, Json::object());
  ASSERT_TRUE(b.ok()) << b.error().message;
  // Without tools the parts' texts are joined with no separator, giving "ab".
  EXPECT_EQ(C(*b), R"({"choices":[{"message":{"content":"ab"}}],"usage":{}})");
  EXPECT_EQ(s.requests()[0].header("x-goog-api-key"), "gkey");
  // The key goes only in x-goog-api-key; header() reports "<absent>" when no Authorization header
  // was sent.
  EXPECT_EQ(s.requests()[0].header("Authorization"), "<absent>");
}

}  // namespace
}  // namespace qv

// Manager construction, provider selection, keys, and sending with retries
// and fallback against a scripted provider.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "llm_provider/api_keys.hpp"
#include "llm_provider/manager.hpp"
#include "llm_provider/tools.hpp"
#include "llm_provider/tools_dialect.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

// An empty directory for the once-per-process .env search.
const std::string& empty_web_dir() {
  // Built on first call and reused by every test in this process; the pid in the name keeps two
  // runs of the test binary from sharing one directory, and the directory is never removed.
  static const std::string dir = [] {
    fs::path p = fs::temp_directory_path() / ("qv_mgr_web_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p.string();
  }();
  return dir;
}

// Sets or unsets one environment variable for a scope (a nullopt value unsets it) and, on
// destruction, puts back the value it found or unsets the variable if it had none.
struct EnvVar {
  std::string name;
  std::optional<std::string> old;
  EnvVar(std::string n, std::optional<std::string> v) : name(std::move(n)) {
    // The old value is copied out before setenv or unsetenv runs, because those calls may
    // invalidate the pointer that getenv returned.
    if (const char* o = std::getenv(name.c_str())) old = o;
    if (v) ::setenv(name.c_str(), v->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  // Two EnvVar objects for the same name nest correctly only because destructors run in reverse
  // order: the inner one restores what the outer one set, and then the outer one restores the
  // original.
  ~EnvVar() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

// Every manager in these tests gets the same empty web directory; vr is the Vertex key-file
// reader, and the default nullptr passes none.
Result<std::unique_ptr<LLMManager>> build(ManagerArgs a, VertexReader vr = nullptr) {
  return llm_manager_new(a, empty_web_dir(), vr);
}

// The default key "k" lets a provider that needs a key be built without touching the environment.
// Passing nullopt or an empty string sends key resolution to the environment variable instead, as
// EmptyKeyArgumentFallsBackToEnvironment and Failures show.
ManagerArgs args(std::string provider, std::string model, std::optional<std::string> key = "k") {
  ManagerArgs a;
  a.provider = std::move(provider);
  a.model = std::move(model);
  a.api_key = std::move(key);
  return a;
}

// Copies the ModelState out while the manager's lock is held, so later checks read a snapshot and
// not the shared state.
ModelState state_of(LLMManager& m) { return *m.state.lock([](ModelState& s) { return s; }); }

// The provider name is lowercased ("OpenAI" becomes "openai"). With no key argument, the key comes
// from OPENAI_API_KEY and runtime_api_key stays empty. Mode and speed default to "main" and
// "quality", and OpenAI receives the quality registry after strict_rewrite.
TEST(ManagerNew, ProviderSelectionAndState) {
  EnvVar key("OPENAI_API_KEY", "sk-env");
  auto m = build(args("OpenAI", "gpt-6-astra", std::nullopt));
  ASSERT_TRUE(m.ok()) << m.error().message;
  LLMManager& g = **m;
  EXPECT_EQ(g.provider, "openai");
  EXPECT_EQ(g.model_short_name, "gpt-6-astra");
  EXPECT_FALSE(g.runtime_api_key.has_value());
  EXPECT_EQ(g.mode, "main");
  EXPECT_EQ(g.speed, "quality");
  EXPECT_TRUE(g.native_tools);
  EXPECT_FALSE(g.fallback_model.has_value());
  EXPECT_EQ(g.service.kind, ProviderKind::OpenAI);
  EXPECT_EQ(g.service.payload.api_key, "sk-env");
  ASSERT_TRUE(g.service.payload.tools.has_value());
  EXPECT_EQ(*g.service.payload.tools, strict_rewrite(quality_tool_registry()));
  ModelState s = state_of(g);
  EXPECT_EQ(s.api_name, "gpt-6-astra");
  EXPECT_EQ(s.display_name, "GPT-6 Astra");
  // For a listed model, model_info is the manager's home_record. api_name and display_name come
  // from that record's entry, so "gpt-6-astra" shows as "GPT-6 Astra".
  EXPECT_EQ(s.model_info, g.home_record);
  EXPECT_EQ(to_json_compact(s.last_usage), "{}");
  EXPECT_EQ(s.last_call_seconds, 0.0);
}

// Each provider gets the quality tool registry in its own wire shape: input_schema for Anthropic,
// chat functions for Perplexity, and wrapped functions for the others. No provider starts with
// together_tool_choice_auto set.
TEST(ManagerNew, ToolFormPerProvider) {
  struct Case {
    const char* provider;
    ProviderKind kind;
    Json tools;
  } cases[] = {
      {"openrouter", ProviderKind::OpenRouter, wrap_functions(quality_tool_registry())},
      {"groq", ProviderKind::Groq, wrap_functions(quality_tool_registry())},
      {"anthropic", ProviderKind::Anthropic, tools_as_input_schema(quality_tool_registry())},
      {"perplexity", ProviderKind::Perplexity, tools_as_chat_functions(quality_tool_registry())},
      {"together", ProviderKind::Together, wrap_functions(quality_tool_registry())},
      {"cerebras", ProviderKind::Cerebras, wrap_functions(quality_tool_registry())},
  };
  for (const auto& c : cases) {
    auto m = build(args(c.provider, "x"));
    ASSERT_TRUE(m.ok()) << c.provider;
    EXPECT_EQ((*m)->service.kind, c.kind);
    EXPECT_EQ((*m)->service.payload.api_key, "k");
    EXPECT_EQ((*m)->service.payload.tools, c.tools) << c.provider;
    EXPECT_FALSE((*m)->service.payload.together_tool_choice_auto.load());
  }
  // Speed and mode are compared case-sensitively, unlike the provider name. "fast" with single_tab
  // picks the fast single-tab registry, while "Fast" falls back to the quality single-tab one.
  // "text" drops tools and native_tools, while "Text" keeps both.
  ManagerArgs a = args("groq", "x");
  a.speed = "fast";
  a.single_tab = true;
  EXPECT_EQ((*build(a))->service.payload.tools, wrap_functions(fast_single_tab_registry()));
  a.speed = "Fast";
  EXPECT_EQ((*build(a))->service.payload.tools, wrap_functions(quality_single_tab_registry()));
  a.mode = "text";
  auto text = build(a);
  EXPECT_FALSE((*text)->service.payload.tools.has_value());
  EXPECT_FALSE((*text)->native_tools);
  a.mode = "Text";
  EXPECT_TRUE((*build(a))->native_tools);
}

// Each failure is a Value error. An unsupported provider is reported by its lowercased name. A
// missing key is reported both when the argument is absent and when it is empty, provided the
// environment variable is unset (ANTHROPIC) or set to an empty string (GOOGLE).
TEST(ManagerNew, Failures) {
  EnvVar anth("ANTHROPIC_API_KEY", std::nullopt);
  EnvVar goog("GOOGLE_API_KEY", "");
  struct Case {
    ManagerArgs a;
    const char* error;
  } cases[] = {
      {args("Foo", "x"), "Unsupported provider: foo"},
      {args("anthropic", "claude-opus-5", std::nullopt), "Anthropic API key not provided and not found in .env file"},
      {args("anthropic", "claude-opus-5", ""), "Anthropic API key not provided and not found in .env file"},
      {args("google", "gemini-3.6-flash", std::nullopt), "Google API key not provided and not found in .env file"},
  };
  for (const auto& c : cases) {
    auto m = build(c.a);
    ASSERT_FALSE(m.ok()) << c.error;
    EXPECT_EQ(m.error().kind, ErrKind::Value);
    EXPECT_EQ(m.error().message, c.error);
  }
}

// An empty key argument is treated as absent when the key is resolved, yet runtime_api_key still
// records the empty string that was passed.
TEST(ManagerNew, EmptyKeyArgumentFallsBackToEnvironment) {
  EnvVar key("CEREBRAS_API_KEY", "from-env");
  auto m = build(args("cerebras", "qwen-3.8-27b", ""));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ((*m)->service.payload.api_key, "from-env");
  EXPECT_EQ((*m)->runtime_api_key, "");
}

// A model name ending in "-vertex" selects Vertex. The key argument is then ignored, and api_name
// is the name without the suffix. The reader may overwrite project and location, and its value
// beats VERTEX_PROJECT_ID; with VERTEX_LOCATION unset, location defaults to "global".
TEST(ManagerNew, GoogleVertexAndGemini) {
  EnvVar goog("GOOGLE_API_KEY", std::nullopt);
  EnvVar proj("VERTEX_PROJECT_ID", "env-project");
  EnvVar loc("VERTEX_LOCATION", std::nullopt);
  // Vertex: no key needed; the key file wins over the environment.
  auto m = build(args("google", "gemini-3.6-flash-vertex", "ignored"),
                 [](std::optional<std::string>& p, std::optional<std::string>&) -> Status {
                   p = "file-project";
                   return ok_status();
                 });
  ASSERT_TRUE(m.ok()) << m.error().message;
  const GoogleService& g = (*m)->service.google;
  EXPECT_EQ((*m)->service.kind, ProviderKind::Google);
  EXPECT_TRUE(g.vertex);
  EXPECT_FALSE(g.api_key.has_value());
  EXPECT_EQ(g.project, "file-project");
  EXPECT_EQ(g.location, "global");
  EXPECT_TRUE(g.tools.has_value());
  EXPECT_EQ((*m)->model_short_name, "gemini-3.6-flash-vertex");
  EXPECT_EQ(state_of(**m).api_name, "gemini-3.6-flash");

  // A failing key-file reader leaves the environment values; an empty location stays empty.
  EnvVar loc2("VERTEX_LOCATION", "");
  m = build(args("google", "gemini-3.1-pro-vertex", std::nullopt),
            [](std::optional<std::string>&, std::optional<std::string>&) -> Status { return Error::msg("boom"); });
  ASSERT_TRUE(m.ok());
  EXPECT_EQ((*m)->service.google.project, "env-project");
  EXPECT_EQ((*m)->service.google.location, "");

  // A plain Gemini model uses the key argument directly, and location still defaults to "global".
  m = build(args("google", "gemini-3.6-flash", "gk"));
  ASSERT_TRUE(m.ok());
  EXPECT_FALSE((*m)->service.google.vertex);
  EXPECT_EQ((*m)->service.google.api_key, "gk");
  EXPECT_EQ((*m)->service.google.location, "global");
}

// choose_fallback maps a provider and model to another model, or to nullopt. It gives nullopt when
// the model is already the provider's fallback (groq's qwen3.8-27b), and for openai or an unknown
// provider. Only the "-vertex" suffix decides which Google fallback is used, so the bare "-vertex"
// still maps to a Vertex model.
TEST(ManagerNew, FallbackChoice) {
  struct Case {
    const char* provider;
    const char* model;
    std::optional<std::string> want;
  } cases[] = {
      {"together", "minimax-m3", "inkling"},
      {"together", "inkling", "minimax-m3"},
      {"groq", "qwen3.8-27b", std::nullopt},
      {"groq", "other", "qwen3.8-27b"},
      {"cerebras", "x", "qwen-3.8-27b"},
      {"google", "gemini-3.6-flash-vertex", "gemini-3.1-pro-vertex"},
      {"google", "gemini-3.6-flash", "gemini-3.1-pro"},
      {"google", "-vertex", "gemini-3.6-flash-vertex"},
      {"anthropic", "claude-haiku-4.5", "claude-sonnet-5"},
      {"openrouter", "gemini-3.6-flash", "gpt-6-astra"},
      {"perplexity", "kimi-k3", "gemini-3.6-flash"},
      {"openai", "gpt-6-astra", std::nullopt},
      {"foo", "x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_fallback(c.provider, c.model), c.want) << c.provider << " " << c.model;
  // The manager stores a fallback only when cli_agent is set, even though choose_fallback would
  // return "inkling" for this model either way.
  ManagerArgs a = args("together", "minimax-m3");
  EXPECT_FALSE((*build(a))->fallback_model.has_value());
  a.cli_agent = true;
  EXPECT_EQ((*build(a))->fallback_model, "inkling");
}

// A model missing from the table keeps its own name as both api_name and display_name, and is
// assumed to have vision.
TEST(ManagerNew, UnlistedModelKey) {
  auto m = build(args("groq", "mystery-model"));
  ASSERT_TRUE(m.ok());
  ModelState s = state_of(**m);
  EXPECT_EQ(s.api_name, "mystery-model");
  EXPECT_EQ(s.display_name, "mystery-model");
  EXPECT_TRUE(s.has_vision);
}

// Several normalisation rules are shown by these cases. prompt/completion names are aliases, but a
// present input_tokens, even null, wins and gives zeros. A zero total becomes input plus output,
// while a non-zero total is kept. Context is input plus both cache counts (100+20+5 = 125).
// Strings and floats are truncated ("12" to 12, 12.9 to 12). Sums and huge values saturate at
// INT64_MAX. A non-object gives all zeros.
TEST(Usage, NormalisationTable) {
  struct Case {
    const char* usage;
    const char* want;
    int64_t cached;
  } cases[] = {
      {R"({"prompt_tokens":10,"completion_tokens":5})",
       R"({"input_tokens":10,"output_tokens":5,"total_tokens":15,"context_tokens":10})", 0},
      {R"({"input_tokens":null,"prompt_tokens":10})",
       R"({"input_tokens":0,"output_tokens":0,"total_tokens":0,"context_tokens":0})", 0},
      {R"({"input_tokens":1,"output_tokens":1,"total_tokens":0})",
       R"({"input_tokens":1,"output_tokens":1,"total_tokens":2,"context_tokens":1})", 0},
      {R"({"input_tokens":1,"output_tokens":1,"total_tokens":99})",
       R"({"input_tokens":1,"output_tokens":1,"total_tokens":99,"context_tokens":1})", 0},
      {R"({"input_tokens":100,"cache_read_input_tokens":20,"cache_creation_input_tokens":5})",
       R"({"input_tokens":100,"output_tokens":0,"total_tokens":100,"context_tokens":125})", 20},
      {R"({"input_tokens":"12","output_tokens":12.9})",
       R"({"input_tokens":12,"output_tokens":12,"total_tokens":24,"context_tokens":12})", 0},
      {R"({"prompt_tokens":3,"prompt_tokens_details":{"cached_tokens":"2"},"cache_read_input_tokens":0})",
       R"({"input_tokens":3,"output_tokens":0,"total_tokens":3,"context_tokens":3})", 2},
      {R"({"input_tokens":9223372036854775807,"output_tokens":9223372036854775807,"cache_read_input_tokens":1e300})",
       R"({"input_tokens":9223372036854775807,"output_tokens":9223372036854775807,"total_tokens":9223372036854775807,"context_tokens":9223372036854775807})",
       INT64_MAX},
      {R"([1,2])", R"({"input_tokens":0,"output_tokens":0,"total_tokens":0,"context_tokens":0})", 0},
  };
  // cached_tokens is checked on the raw usage rather than the normalised one. Case 7 shows that a
  // zero cache_read_input_tokens does not hide the string cached_tokens "2" nested under
  // prompt_tokens_details.
  for (const auto& c : cases) {
    Json u = Json::parse(c.usage);
    EXPECT_EQ(to_json_compact(normalise_usage(u)), c.want) << c.usage;
    EXPECT_EQ(cached_tokens(u), c.cached) << c.usage;
  }
}

// A scripted provider: each call takes the next answer.
struct Script {
  // Each provider call pops the front answer, so a test queues exactly one answer per call it
  // expects.
  std::deque<Result<Json>> answers;
  // api_names and sent record, per call, the model API name and the messages as they reach the
  // provider, after any rewriting by the manager.
  std::vector<std::string> api_names;
  std::vector<Json> sent;
  std::vector<std::string> printed;
  // pauses counts retry waits in place of real sleeps; tty decides whether the manager prints its
  // timing line.
  int pauses = 0;
  bool tty = false;

  // Replaces the manager's call, pause, print and terminal hooks. The lambdas capture this, so the
  // Script must outlive every send made through the manager.
  void install(LLMManager& m) {
    m.hooks.call = [this](ProviderService&, const Json& msgs, const std::string& api, const std::optional<std::string>&,
                          const Json&) -> Result<Json> {
      api_names.push_back(api);
      sent.push_back(msgs);
      Result<Json> r = answers.front();
      answers.pop_front();
      return r;
    };
    m.hooks.pause = [this] { ++pauses; };
    m.hooks.print = [this](std::string_view s) { printed.emplace_back(s); };
    m.hooks.stdout_is_tty = [this] { return tty; };
  }
};

Result<Json> ok_reply(const char* json) { return Json::parse(json); }
Result<Json> fail(const char* text) { return Error::msg(text); }

// Two failures and then a reply give two pauses, one per retry, and no pause before the successful
// call. Because pauses are free, the whole call takes under a second, so the terminal timing line
// starts with "\r" and "0.". The result carries text, tool_calls and provider_meta, which defaults
// to an empty object.
TEST(Send, RetriesThenAnswers) {
  auto m = build(args("openai", "gpt-6-astra"));
  Script s;
  s.install(**m);
  s.answers = {fail("HTTP 500"), fail("HTTP 500 again"),
               ok_reply(R"({"choices":[{"message":{"content":"hi","tool_calls":[{"id":"a"}]}}],"usage":{"prompt_tokens":3}})")};
  s.tty = true;
  auto r = send_with_fallback(**m, Json::parse(R"([{"role":"user","content":"x"}])"), std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(to_json_compact(*r), R"({"text":"hi","tool_calls":[{"id":"a"}],"provider_meta":{}})");
  EXPECT_EQ(s.pauses, 2);
  ASSERT_EQ(s.printed.size(), 5u);
  EXPECT_EQ(s.printed[0], "\u26a0\ufe0f GPT-6 Astra request failed (attempt 1/3): HTTP 500\n");
  EXPECT_EQ(s.printed[1], "   Retrying in 1 second with a fresh message copy...\n");
  EXPECT_EQ(s.printed[2], "\u26a0\ufe0f GPT-6 Astra request failed (attempt 2/3): HTTP 500 again\n");
  EXPECT_EQ(s.printed[4].rfind("\r\u23f1 LLM call: 0.", 0), 0u);
  EXPECT_NE(s.printed[4].find("s (GPT-6 Astra) | in 3 (cached 0) | out 0\n"), std::string::npos);
  EXPECT_EQ(to_json_compact(*read_last_usage(**m)),
            R"({"input_tokens":3,"output_tokens":0,"total_tokens":3,"context_tokens":3})");
}

// A reply with an empty choices list counts as a failed attempt with its own message. Its usage is
// still stored, and a later failure does not overwrite it. After the third failure the error is
// Generic and carries the last message. There is no pause after the final attempt, so two pauses
// in all.
TEST(Send, ThreeFailuresKeepTheLastText) {
  auto m = build(args("groq", "qwen3.8-27b"));
  Script s;
  s.install(**m);
  s.answers = {fail("a"), ok_reply(R"({"choices":[],"usage":{"input_tokens":7}})"), fail("last error")};
  auto r = send_with_fallback(**m, Json::array(), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrKind::Generic);
  EXPECT_EQ(r.error().message, "last error");
  EXPECT_EQ(s.printed[2], "\u26a0\ufe0f Qwen3.8 27B request failed (attempt 2/3): provider response carried no "
                          "choices[0].message\n");
  EXPECT_EQ(s.printed.back(), "\u274c Qwen3.8 27B request failed after 3 attempts: last error\n");
  EXPECT_EQ(s.pauses, 2);
  // The reply without a message still stored its usage and time.
  EXPECT_EQ((*read_last_usage(**m))["input_tokens"], 7);
}

// In main mode the outcome is always an object. Non-string content becomes "", a missing
// tool_calls becomes [] while an explicit null stays null, and a message that is not an object
// gives the defaults. In text mode the outcome is a bare string: missing content becomes "None",
// and non-string content is serialised ("[1]").
TEST(Send, OutcomeShapes) {
  struct Case {
    const char* mode;
    const char* reply;
    const char* want;
  } cases[] = {
      {"main", R"({"choices":[{"message":{"content":""}}]})", R"({"text":"","tool_calls":[],"provider_meta":{}})"},
      {"main", R"({"choices":[{"message":{"content":null,"provider_meta":{"provider":"x"}}}]})",
       R"({"text":"","tool_calls":[],"provider_meta":{"provider":"x"}})"},
      {"main", R"({"choices":[{"message":{"content":0,"tool_calls":null}}]})",
       R"({"text":"","tool_calls":null,"provider_meta":{}})"},
      {"main", R"({"choices":[{"message":{"content":false}}]})", R"({"text":"","tool_calls":[],"provider_meta":{}})"},
      {"main", R"({"choices":[{"message":"odd"}]})", R"({"text":"","tool_calls":[],"provider_meta":{}})"},
      {"text", R"({"choices":[{"message":{}}]})", R"("None")"},
      {"text", R"({"choices":[{"message":{"content":"plain"}}]})", R"("plain")"},
      {"text", R"({"choices":[{"message":{"content":[1]}}]})", R"("[1]")"},
  };
  for (const auto& c : cases) {
    ManagerArgs a = args("groq", "x");
    a.mode = c.mode;
    auto m = build(a);
    Script s;
    s.install(**m);
    s.answers = {ok_reply(c.reply)};
    auto r = send_with_fallback(**m, Json::array(), std::nullopt);
    ASSERT_TRUE(r.ok()) << c.reply;
    EXPECT_EQ(to_json_compact(*r), c.want) << c.reply;
    EXPECT_TRUE(s.printed.empty());  // not a terminal: no timing line
  }
}

// Before sending, provider_meta is stripped from each message for groq but kept for openrouter.
// Non-object entries such as "raw" pass through unchanged, and the caller's message list is left
// as it was.
TEST(Send, ProviderMetaKeptOnlyForGoogleAndOpenRouter) {
  const Json msgs = Json::parse(R"([{"role":"assistant","content":"a","provider_meta":{"provider":"p"}},"raw"])");
  for (const char* provider : {"openrouter", "groq"}) {
    auto m = build(args(provider, "x"));
    Script s;
    s.install(**m);
    s.answers = {ok_reply(R"({"choices":[{"message":{}}]})")};
    ASSERT_TRUE(send_with_fallback(**m, msgs, std::nullopt).ok());
    EXPECT_EQ(s.sent[0][0].contains("provider_meta"), std::string(provider) == "openrouter");
    EXPECT_EQ(s.sent[0][1], "raw");
  }
  EXPECT_TRUE(msgs[0].contains("provider_meta"));
}

// After three failures on MiniMax M3, one call goes to the Inkling fallback. Once it answers, the
// model state is switched back to the main model for the next step, while the usage from the
// fallback's reply stays stored.
TEST(Send, FallbackForOneStep) {
  ManagerArgs a = args("together", "minimax-m3");
  a.cli_agent = true;
  auto m = build(a);
  Script s;
  s.install(**m);
  s.answers = {fail("e1"), fail("e2"), fail("e3"),
               ok_reply(R"({"choices":[{"message":{"content":"ok"}}],"usage":{"input_tokens":4}})")};
  auto r = send_with_fallback(**m, Json::array(), std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(s.api_names, (std::vector<std::string>{"MiniMaxAI/MiniMax-M3", "MiniMaxAI/MiniMax-M3",
                                                   "MiniMaxAI/MiniMax-M3", "thinkingmachines/Inkling"}));
  EXPECT_EQ(s.printed[5], "\u26a0\ufe0f MiniMax M3 failed 3 attempts \u2014 this step only, falling back to Inkling...\n");
  EXPECT_EQ(s.printed.back(), "\u21a9\ufe0f Back on MiniMax M3 for the next step.\n");
  ModelState st = state_of(**m);
  EXPECT_EQ(st.api_name, "MiniMaxAI/MiniMax-M3");
  EXPECT_EQ(st.display_name, "MiniMax M3");
  EXPECT_EQ(st.last_usage["input_tokens"], 4);

  // When the fallback also fails three times, the error is the fallback's last message. The
  // display name is still restored to the main model's.
  s.printed.clear();
  s.answers = {fail("e1"), fail("e2"), fail("e3"), fail("f1"), fail("f2"), fail("f3")};
  r = send_with_fallback(**m, Json::array(), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "f3");
  EXPECT_EQ(s.printed.back(), "\u274c Fallback Inkling also failed 3 attempts \u2014 stopping.\n");
  EXPECT_EQ(state_of(**m).display_name, "MiniMax M3");
}

}  // namespace
}  // namespace qv

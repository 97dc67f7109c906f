// Model catalogue tables and model record lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"
#include "llm_provider/catalogue.hpp"
#include "llm_provider/model_record.hpp"

namespace qv {
namespace {

// Collects member names in the order Json::items() yields them. The tests below compare these
// vectors with a fixed expected order, so they depend on the tables keeping insertion order.
std::vector<std::string> keys(const Json& o) {
  std::vector<std::string> v;
  for (const auto& [k, x] : o.items()) v.push_back(k);
  return v;
}

// Checks eight provider tables. For each, the record count must match, and every record must start
// with api_name, vision and display_name in that order. Vision must be true, and no member may be
// null. The counts 16+1+2+3+6+9+3+1 add up to the 41 checked at the end.
TEST(Catalogue, SizesOrderAndCommonMembers) {
  // Each pair holds a table and the number of records it must hold.
  const std::pair<const Json*, size_t> tables[] = {
      {&openrouter_models(), 16}, {&groq_models(), 1},      {&openai_models(), 2},   {&anthropic_models(), 3},
      {&google_models(), 6},      {&perplexity_models(), 9}, {&together_models(), 3}, {&cerebras_models(), 1}};
  size_t total = 0;
  for (const auto& [t, n] : tables) {
    EXPECT_EQ(t->size(), n);
    total += t->size();
    for (const auto& [k, rec] : t->items()) {
      auto ks = keys(rec);
      // The assert stops the test before begin()+3 is taken on a record with fewer than three
      // members, which would read past the end.
      ASSERT_GE(ks.size(), 3u) << k;
      EXPECT_EQ((std::vector<std::string>(ks.begin(), ks.begin() + 3)),
                (std::vector<std::string>{"api_name", "vision", "display_name"}));
      // Every record in every table declares vision true, so record_vision never sees false from
      // the catalogue itself.
      EXPECT_EQ(rec["vision"], true);
      for (const auto& [m, v] : rec.items()) EXPECT_FALSE(v.is_null()) << k << "." << m;
    }
  }
  // The per-table counts above sum to 41, so any record added to or removed from a table shows up
  // here as well.
  EXPECT_EQ(total, 41u);
  // The first four keys and the last key fix the order of the largest table at both ends.
  auto ork = keys(openrouter_models());
  EXPECT_EQ((std::vector<std::string>(ork.begin(), ork.begin() + 4)),
            (std::vector<std::string>{"gemini-3.1-pro", "gemini-3.6-flash", "gemini-3.8-flash", "gpt-6-astra"}));
  EXPECT_EQ(ork.back(), "qwen3.8-flash");
  // One table lists its three base entries first, then the same three with a -vertex suffix, in
  // the same order.
  EXPECT_EQ(keys(google_models()),
            (std::vector<std::string>{"gemini-3.1-pro", "gemini-3.6-flash", "gemini-3.8-flash", "gemini-3.1-pro-vertex",
                                      "gemini-3.6-flash-vertex", "gemini-3.8-flash-vertex"}));
}

// Exact records, member order included.
TEST(Catalogue, RecordsTable) {
  // Records are compared as compact text, so member order and every optional member must match
  // exactly. The same key can differ between tables: one key appears in two tables with effort
  // medium in one and low in the other.
  const std::pair<const Json*, const char*> cases[] = {
      {&openrouter_models()["gpt-6-astra-medium"],
       R"~({"api_name":"openai/gpt-6-astra","vision":true,"display_name":"GPT-6 Astra (medium)","effort":"medium","async_tools":true})~"},
      {&openrouter_models()["gemini-3.6-flash"],
       R"~({"api_name":"google/gemini-3.6-flash","vision":true,"display_name":"Gemini 3.6 Flash","effort":"minimal"})~"},
      {&openrouter_models()["mistral-medium-3.5"],
       R"~({"api_name":"mistralai/mistral-medium-3-5","vision":true,"display_name":"Mistral Medium 3.5","effort":"none"})~"},
      {&openrouter_models()["qwen3.8-max-0902"],
       R"~({"api_name":"qwen/qwen3.8-max-0902","vision":true,"display_name":"Qwen3.8 Max (0902)","effort":"low","tool_choice":"auto"})~"},
      {&openrouter_models()["claude-opus-5"],
       R"~({"api_name":"anthropic/claude-opus-5","vision":true,"display_name":"Claude Opus 5","effort":"medium"})~"},
      {&perplexity_models()["claude-opus-5"],
       R"~({"api_name":"anthropic/claude-opus-5","vision":true,"display_name":"Claude Opus 5","effort":"low"})~"},
      {&openai_models()["gpt-6-astra"],
       R"~({"api_name":"gpt-6-astra","vision":true,"display_name":"GPT-6 Astra","json_mode":true,"reasoning_effort":"low","async_tools":true})~"},
      {&anthropic_models()["claude-haiku-4.5"],
       R"~({"api_name":"claude-haiku-4-5-20251001","vision":true,"display_name":"Claude Haiku 4.5","sampling":true})~"},
      {&anthropic_models()["claude-sonnet-5"],
       R"~({"api_name":"claude-sonnet-5","vision":true,"display_name":"Claude Sonnet 5","sampling":false,"effort":"low"})~"},
      {&google_models()["gemini-3.1-pro-vertex"],
       R"~({"api_name":"gemini-3.1-pro-preview","vision":true,"display_name":"Gemini 3.1 Pro (Vertex)","vertex":true,"thinking_level":"low"})~"},
      {&together_models()["minimax-m3"], R"~({"api_name":"MiniMaxAI/MiniMax-M3","vision":true,"display_name":"MiniMax M3"})~"},
      {&cerebras_models()["qwen-3.8-27b"], R"~({"api_name":"qwen-3.8-27b","vision":true,"display_name":"Qwen 3.8 27B"})~"},
      {&groq_models()["qwen3.8-27b"], R"~({"api_name":"qwen/qwen3.8-27b","vision":true,"display_name":"Qwen3.8 27B"})~"},
  };
  // The compact serialisation writes no spaces, so the expected strings are written without them.
  for (const auto& [rec, want] : cases) EXPECT_EQ(to_json_compact(*rec), want);
}

// find_by_api_name matches on the api_name member and needs the named member to be present. In the
// first two tables two records share the api_name "openai/gpt-6-astra" (the -medium one carries
// effort medium), and the expected "low" fixes which record is returned.
TEST(Catalogue, SearchByApiName) {
  const Json* r = find_by_api_name(openai_models(), "gpt-6-astra", "reasoning_effort");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["reasoning_effort"], "low");
  for (const Json* t : {&openrouter_models(), &perplexity_models()}) {
    r = find_by_api_name(*t, "openai/gpt-6-astra", "effort");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["effort"], "low");
  }
  // The api_name matches, but that record has no effort member, so no record is returned.
  EXPECT_EQ(find_by_api_name(anthropic_models(), "claude-haiku-4-5-20251001", "effort"), nullptr);
  EXPECT_EQ(find_by_api_name(anthropic_models(), "nope", "sampling"), nullptr);
}

// lookup_model_record returns the table's record when the key is known. Otherwise it builds a
// default with api_name and display_name set to the key and vision true. For provider "openai" the
// default also gets json_mode true. Provider and key are matched exactly: "OpenAI",
// "Claude-opus-5" and " inkling" fall to the plain default. Keys are matched, not api_names. An
// unknown -vertex key gets no vertex flag, and an empty key gives empty strings.
TEST(ModelRecordLookup, Table) {
  struct Case {
    const char* provider;
    const char* key;
    const char* want;
  } cases[] = {
      {"openai", "gpt-6-astra-medium",
       R"~({"api_name":"gpt-6-astra","vision":true,"display_name":"GPT-6 Astra (medium)","json_mode":true,"reasoning_effort":"medium","async_tools":true})~"},
      {"openai", "gpt-9", R"~({"api_name":"gpt-9","vision":true,"display_name":"gpt-9","json_mode":true})~"},
      {"groq", "", R"~({"api_name":"","vision":true,"display_name":""})~"},
      {"google", "gemini-3.6-flash-vertex",
       R"~({"api_name":"gemini-3.6-flash","vision":true,"display_name":"Gemini 3.6 Flash (Vertex)","vertex":true,"thinking_level":"low"})~"},
      {"google", "gemini-3.6-flash",
       R"~({"api_name":"gemini-3.6-flash","vision":true,"display_name":"Gemini 3.6 Flash","vertex":false,"thinking_level":"low"})~"},
      {"google", "gemini-9-vertex", R"~({"api_name":"gemini-9-vertex","vision":true,"display_name":"gemini-9-vertex"})~"},
      {"OpenAI", "gpt-6-astra", R"~({"api_name":"gpt-6-astra","vision":true,"display_name":"gpt-6-astra"})~"},
      {"anthropic", "Claude-opus-5", R"~({"api_name":"Claude-opus-5","vision":true,"display_name":"Claude-opus-5"})~"},
      {"anthropic", "claude-haiku-4-5-20251001",
       R"~({"api_name":"claude-haiku-4-5-20251001","vision":true,"display_name":"claude-haiku-4-5-20251001"})~"},
      {"foo", "x", R"~({"api_name":"x","vision":true,"display_name":"x"})~"},
      {"together", " inkling", R"~({"api_name":" inkling","vision":true,"display_name":" inkling"})~"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json_compact(lookup_model_record(c.provider, c.key)), c.want) << c.key;
}

// Editing the returned record changes neither a later lookup nor the table it came from.
TEST(ModelRecordLookup, ResultIsACopy) {
  Json r = lookup_model_record("openai", "gpt-6-astra");
  r["api_name"] = "changed";
  EXPECT_EQ(lookup_model_record("openai", "gpt-6-astra")["api_name"], "gpt-6-astra");
  EXPECT_EQ(openai_models()["gpt-6-astra"]["api_name"], "gpt-6-astra");
}

// The readers are lenient about types. record_text gives "" for a non-string. record_flag is true
// only for a boolean true, so the number 1 reads as false. record_vision is false only for a
// boolean false, so the string "no" still reads as true.
TEST(ModelRecordLookup, MemberReaders) {
  Json r = Json::parse(R"~({"api_name":5,"vision":"no","vertex":1,"async_tools":true})~");
  EXPECT_EQ(record_text(r, "api_name"), "");
  EXPECT_TRUE(record_vision(r));
  EXPECT_FALSE(record_flag(r, "vertex"));
  EXPECT_TRUE(record_flag(r, "async_tools"));
  EXPECT_FALSE(record_vision(Json::parse(R"~({"vision":false})~")));
}

}  // namespace
}  // namespace qv

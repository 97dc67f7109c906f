/*
 * Holds fixed per-provider model tables as JSON objects keyed by a short model key. Each table is
 * built once on first use as a function-local static and returned by reference, so references stay
 * valid. Every record gets api_name, display_name and vision true, then provider-specific options.
 * Those options are read by request builders such as anthropic_body.
 */
#include "llm_provider/catalogue.hpp"

#include <initializer_list>
#include <string>
#include <utility>

namespace qv {
namespace {

using Options = std::initializer_list<std::pair<const char*, Json>>;

// key is the table key used for lookup; api_name is the name sent to the provider.
struct Entry {
  const char* key;
  const char* api_name;
  const char* display_name;
  Options options;
};

// Options are applied after the fixed fields, so an option named like one of them would overwrite
// it. A duplicate key replaces the earlier record.
Json table(std::initializer_list<Entry> entries) {
  Json t = Json::object();
  for (const auto& e : entries) {
    Json r = Json::object();
    r["api_name"] = e.api_name;
    r["vision"] = true;
    r["display_name"] = e.display_name;
    for (const auto& [k, v] : e.options) r[k] = v;
    t[e.key] = std::move(r);
  }
  return t;
}

}  // namespace

// Entries here carry "effort". Some add "async_tools" true or "tool_choice" "auto". Two keys may
// share one api_name and differ only in options.
const Json& openrouter_models() {
  static const Json t = table({
      {"gemini-3.1-pro", "google/gemini-3.1-pro-preview", "Gemini 3.1 Pro Preview", {{"effort", "low"}}},
      {"gemini-3.6-flash", "google/gemini-3.6-flash", "Gemini 3.6 Flash", {{"effort", "minimal"}}},
      {"gemini-3.8-flash", "google/gemini-3.8-flash", "Gemini 3.8 Flash", {{"effort", "low"}}},
      {"gpt-6-astra", "openai/gpt-6-astra", "GPT-6 Astra", {{"effort", "low"}, {"async_tools", true}}},
      {"gpt-6-astra-medium", "openai/gpt-6-astra", "GPT-6 Astra (medium)", {{"effort", "medium"}, {"async_tools", true}}},
      {"claude-opus-5", "anthropic/claude-opus-5", "Claude Opus 5", {{"effort", "medium"}}},
      {"claude-sonnet-5", "anthropic/claude-sonnet-5", "Claude Sonnet 5", {{"effort", "low"}}},
      {"grok-4.7", "x-ai/grok-4.7", "Grok 4.7", {{"effort", "low"}}},
      {"mimo-v2.6-pro-ultraspeed", "xiaomi/mimo-v2.6-pro-ultraspeed", "MiMo V2.6 Pro UltraSpeed", {{"effort", "low"}}},
      {"deepseek-v4.1-flash", "deepseek/deepseek-v4.1-flash", "DeepSeek V4.1 Flash", {{"effort", "low"}}},
      {"muse-spark-1.3", "meta/muse-spark-1.3", "Muse Spark 1.3", {{"effort", "low"}, {"tool_choice", "auto"}}},
      {"kimi-k3", "moonshotai/kimi-k3", "Kimi K3", {{"effort", "low"}}},
      {"claude-opus-5-fast", "anthropic/claude-opus-5-fast", "Claude Opus 5 Fast", {{"effort", "low"}}},
      {"mistral-medium-3.5", "mistralai/mistral-medium-3-5", "Mistral Medium 3.5", {{"effort", "none"}}},
      {"qwen3.8-max-0902", "qwen/qwen3.8-max-0902", "Qwen3.8 Max (0902)", {{"effort", "low"}, {"tool_choice", "auto"}}},
      {"qwen3.8-flash", "qwen/qwen3.8-flash", "Qwen3.8 Flash", {{"effort", "low"}, {"tool_choice", "auto"}}},
  });
  return t;
}

const Json& groq_models() {
  // A single entry with only the fixed fields.
  static const Json t = table({{"qwen3.8-27b", "qwen/qwen3.8-27b", "Qwen3.8 27B", {}}});
  return t;
}

const Json& openai_models() {
  // Uses "reasoning_effort" and "json_mode" rather than "effort".
  static const Json t = table({
      {"gpt-6-astra", "gpt-6-astra", "GPT-6 Astra",
       {{"json_mode", true}, {"reasoning_effort", "low"}, {"async_tools", true}}},
      {"gpt-6-astra-medium", "gpt-6-astra", "GPT-6 Astra (medium)",
       {{"json_mode", true}, {"reasoning_effort", "medium"}, {"async_tools", true}}},
  });
  return t;
}

const Json& anthropic_models() {
  // Every entry sets "sampling", true or false. anthropic_body reads it through catalogue_flag and
  // reads "effort" through catalogue_text_option.
  static const Json t = table({
      {"claude-haiku-4.5", "claude-haiku-4-5-20251001", "Claude Haiku 4.5", {{"sampling", true}}},
      {"claude-opus-5", "claude-opus-5", "Claude Opus 5", {{"sampling", false}, {"effort", "low"}}},
      {"claude-sonnet-5", "claude-sonnet-5", "Claude Sonnet 5", {{"sampling", false}, {"effort", "low"}}},
  });
  return t;
}

const Json& google_models() {
  // Pairs of entries share an api_name and differ by the "vertex" flag; the keys ending in -vertex
  // set it true.
  static const Json t = table({
      {"gemini-3.1-pro", "gemini-3.1-pro-preview", "Gemini 3.1 Pro", {{"vertex", false}, {"thinking_level", "low"}}},
      {"gemini-3.6-flash", "gemini-3.6-flash", "Gemini 3.6 Flash", {{"vertex", false}, {"thinking_level", "low"}}},
      {"gemini-3.8-flash", "gemini-3.8-flash", "Gemini 3.8 Flash", {{"vertex", false}, {"thinking_level", "low"}}},
      {"gemini-3.1-pro-vertex", "gemini-3.1-pro-preview", "Gemini 3.1 Pro (Vertex)",
       {{"vertex", true}, {"thinking_level", "low"}}},
      {"gemini-3.6-flash-vertex", "gemini-3.6-flash", "Gemini 3.6 Flash (Vertex)",
       {{"vertex", true}, {"thinking_level", "low"}}},
      {"gemini-3.8-flash-vertex", "gemini-3.8-flash", "Gemini 3.8 Flash (Vertex)",
       {{"vertex", true}, {"thinking_level", "low"}}},
  });
  return t;
}

const Json& perplexity_models() {
  // Same option names as the table above, with its own keys and api_names.
  static const Json t = table({
      {"gpt-6-astra", "openai/gpt-6-astra", "GPT-6 Astra", {{"effort", "low"}, {"async_tools", true}}},
      {"gpt-6-astra-medium", "openai/gpt-6-astra", "GPT-6 Astra (medium)", {{"effort", "medium"}, {"async_tools", true}}},
      {"claude-opus-5", "anthropic/claude-opus-5", "Claude Opus 5", {{"effort", "low"}}},
      {"claude-sonnet-5", "anthropic/claude-sonnet-5", "Claude Sonnet 5", {{"effort", "low"}}},
      {"gemini-3.1-pro", "google/gemini-3.1-pro-preview", "Gemini 3.1 Pro Preview", {{"effort", "low"}}},
      {"gemini-3.6-flash", "google/gemini-3.6-flash", "Gemini 3.6 Flash", {{"effort", "low"}}},
      {"grok-4.5", "xai/grok-4.5", "Grok 4.5", {{"effort", "low"}}},
      {"grok-4.3", "xai/grok-4.3", "Grok 4.3", {{"effort", "low"}}},
      {"kimi-k3", "perplexity/kimi-k3", "Kimi K3", {{"effort", "low"}}},
  });
  return t;
}

const Json& together_models() {
  // No options beyond the fixed fields.
  static const Json t = table({
      {"inkling", "thinkingmachines/Inkling", "Inkling", {}},
      {"muse-glimmer-30b", "meta-models/Muse-Glimmer-30B", "Muse Glimmer 30B", {}},
      {"minimax-m3", "MiniMaxAI/MiniMax-M3", "MiniMax M3", {}},
  });
  return t;
}

const Json& cerebras_models() {
  // One entry with only the fixed fields.
  static const Json t = table({{"qwen-3.8-27b", "qwen-3.8-27b", "Qwen 3.8 27B", {}}});
  return t;
}

// Scans the table's records in iteration order and returns the first one whose api_name matches
// and which has the option key. A non-object table gives nullptr, and non-object records are
// skipped.
const Json* find_by_api_name(const Json& table, std::string_view api_name, std::string_view option) {
  if (!table.is_object()) return nullptr;
  for (const auto& [key, rec] : table.items()) {
    (void)key;
    if (!rec.is_object()) continue;
    auto a = rec.find("api_name");
    if (a == rec.end() || !a->is_string() || a->get_ref<const std::string&>() != api_name) continue;
    // This checks presence only, so a record with {"sampling": false} or a null option still
    // matches.
    if (rec.find(std::string(option)) != rec.end()) return &rec;
  }
  return nullptr;
}

}  // namespace qv

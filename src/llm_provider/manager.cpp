/*
 * Builds one LLMManager from ManagerArgs and sends message lists through it with retries and an
 * optional fallback model. Construction picks the provider's settings row, resolves an API key or
 * the Vertex project and location, creates the service with the tool registry in that provider's
 * shape, and seeds the locked ModelState from the home model record. send_with_fallback runs
 * send_with_retries, which makes up to three attempts with a pause between them. If all three
 * fail, it can swap ModelState to the fallback record for one more round of three, then restore
 * the home record. Each attempt copies the model fields out under the lock and calls the provider
 * through the hooks with the lock released. Token usage is normalised and stored after each
 * successful call.
 */
#include "llm_provider/manager.hpp"

#include <unistd.h>

#include <chrono>
#include <vector>

#include "core/fmt.hpp"
#include "core/interrupt.hpp"
#include "core/secrets.hpp"
#include "core/stdout.hpp"
#include "core/text.hpp"
#include "llm_provider/api_keys.hpp"
#include "llm_provider/dispatch.hpp"
#include "llm_provider/model_record.hpp"
#include "llm_provider/tools.hpp"
#include "llm_provider/tools_calls.hpp"
#include "llm_provider/tools_dialect.hpp"

namespace qv {
namespace {

// One row per supported provider. It holds the name compared with the lower-cased provider, the
// environment variable and display name used to resolve the key, the service kind, and the
// function that reshapes the tool registry into what that provider accepts.
struct ProviderSettings {
  const char* name;
  const char* key_variable;
  const char* key_name;
  ProviderKind kind;
  Json (*tool_form)(const Json&);
};

// Linear search of a fixed static table, so the returned pointer stays valid for the whole
// program. An unknown name gives nullptr, which llm_manager_new turns into "Unsupported provider".
const ProviderSettings* settings_for(std::string_view provider) {
  static const ProviderSettings table[] = {
      {"openrouter", "OPENROUTER_API_KEY", "OpenRouter", ProviderKind::OpenRouter, wrap_functions},
      {"groq", "GROQ_API_KEY", "Groq", ProviderKind::Groq, wrap_functions},
      {"openai", "OPENAI_API_KEY", "OpenAI", ProviderKind::OpenAI, strict_rewrite},
      {"anthropic", "ANTHROPIC_API_KEY", "Anthropic", ProviderKind::Anthropic, tools_as_input_schema},
      {"google", "GOOGLE_API_KEY", "Google", ProviderKind::Google, tools_as_declarations},
      {"perplexity", "PERPLEXITY_API_KEY", "Perplexity", ProviderKind::Perplexity, tools_as_chat_functions},
      {"together", "TOGETHER_API_KEY", "Together", ProviderKind::Together, wrap_functions},
      {"cerebras", "CEREBRAS_API_KEY", "Cerebras", ProviderKind::Cerebras, wrap_functions},
  };
  for (const auto& s : table)
    if (provider == s.name) return &s;
  return nullptr;
}

// Yields 0 when the key is missing or when coerce_integer rejects its value. present records only
// whether the key exists, so a present but non-numeric member reports present with a count of 0.
int64_t count_of(const Json& usage, const char* key, bool* present = nullptr) {
  auto it = usage.find(key);
  if (present) *present = it != usage.end();
  if (it == usage.end()) return 0;
  return coerce_integer(*it).value_or(0);
}

// The choice between key and alt depends on presence, not value. {"input_tokens": 0,
// "prompt_tokens": 12} gives 0, not 12, because alt is read only when key is absent.
int64_t first_count(const Json& usage, const char* key, const char* alt) {
  bool present = false;
  int64_t v = count_of(usage, key, &present);
  return present ? v : count_of(usage, alt);
}

}  // namespace

SendHooks default_send_hooks() {
  SendHooks h;
  h.call = [](ProviderService& s, const Json& msgs, const std::string& api_name,
              const std::optional<std::string>& shot, const Json& rec) {
    return call_provider(s, msgs, api_name, shot, rec);
  };
  // The sleep's result is discarded; send_with_retries checks interrupted() itself after each
  // pause.
  h.pause = [] { (void)sleep_interruptible(std::chrono::seconds(1)); };
  h.print = write_stdout;
  h.stdout_is_tty = [] { return ::isatty(STDOUT_FILENO) == 1; };
  return h;
}

// Candidates are tried in order and the first that differs from the home key wins, so a home model
// equal to the first candidate falls back to the second. For groq with home key "qwen3.8-27b" the
// single candidate matches, so the result is nullopt. A provider not listed gets no fallback.
std::optional<std::string> choose_fallback(std::string_view provider, std::string_view model_key) {
  std::vector<std::string> candidates;
  if (provider == "groq") candidates = {"qwen3.8-27b"};
  else if (provider == "openai") candidates = {"gpt-6-astra"};
  else if (provider == "cerebras") candidates = {"qwen-3.8-27b"};
  else if (provider == "together") candidates = {"minimax-m3", "inkling"};
  else if (provider == "anthropic") candidates = {"claude-haiku-4.5", "claude-sonnet-5"};
  else if (provider == "openrouter" || provider == "perplexity") candidates = {"gemini-3.6-flash", "gpt-6-astra"};
  else if (provider == "google") {
    candidates = {"gemini-3.6-flash", "gemini-3.1-pro"};
    // A home key ending in "-vertex" gives every Google candidate the same suffix, so the fallback
    // resolves to a Vertex record as well.
    if (model_key.size() >= 7 && ends_with(model_key, "-vertex"))
      for (auto& c : candidates) c += "-vertex";
  }
  for (auto& c : candidates)
    if (c != model_key) return c;
  return std::nullopt;
}

Result<std::unique_ptr<LLMManager>> llm_manager_new(const ManagerArgs& args, const std::string& web_dir,
                                                    const VertexReader& read_vertex_settings) {
  // Runs before any resolve_api_key call below, so keys given only in a .env file are already
  // visible when they are looked up.
  load_dotenv_once(web_dir);
  auto m = std::make_unique<LLMManager>();
  m->provider = to_lower_unicode(args.provider);
  // Every mode except "text" offers native tools. In text mode tools stay nullopt, and outcome_of
  // returns plain text instead of the native object.
  m->native_tools = args.mode != "text";
  // A fallback is chosen only for CLI agents; send_with_fallback checks cli_agent again before
  // using it.
  if (args.cli_agent) m->fallback_model = choose_fallback(m->provider, args.model);
  m->home_record = lookup_model_record(m->provider, args.model);
  const Json& registry = tool_registry_for(args.speed, args.single_tab);

  const ProviderSettings* ps = settings_for(m->provider);
  if (!ps) return Error::of(ErrKind::Value, format("Unsupported provider: {}", m->provider));
  std::optional<Json> tools;
  if (m->native_tools) tools = ps->tool_form(registry);

  // For Google, the record's "vertex" flag decides the route. Vertex uses project and location
  // with no API key; otherwise an API key is resolved as for the other providers.
  if (ps->kind == ProviderKind::Google) {
    Json record = google_model_record(args.model);
    if (record_flag(record, "vertex")) {
      std::optional<std::string> project, location;
      // The reader's Status is ignored. The environment helpers then fill whatever the reader left
      // empty, and a location still missing after that becomes "global".
      if (read_vertex_settings) (void)read_vertex_settings(project, location);
      project = vertex_project_id_or_env(std::move(project));
      location = vertex_location_or_env(std::move(location));
      if (!location) location = "global";
      m->service = google_service_new(std::nullopt, args.cli_agent, true, std::move(project), std::move(location),
                                      std::move(tools));
    } else {
      auto key = resolve_api_key(args.api_key, ps->key_variable, ps->key_name);
      if (!key) return std::move(key).error();
      m->service = google_service_new(std::move(key).value(), args.cli_agent, false, std::nullopt, std::nullopt,
                                      std::move(tools));
    }
  } else {
    auto key = resolve_api_key(args.api_key, ps->key_variable, ps->key_name);
    if (!key) return std::move(key).error();
    if (ps->kind == ProviderKind::Anthropic)
      m->service = anthropic_service_new(std::move(key).value(), args.cli_agent, std::move(tools));
    else
      m->service = provider_service_new(ps->kind, std::move(key).value(), std::move(tools), args.cli_agent);
  }

  const Json& rec = m->home_record;
  // When the record lacks a string api_name or display_name, the model key as given is used
  // instead, matching what default_record would hold.
  std::string api_name = rec.contains("api_name") && rec["api_name"].is_string() ? rec["api_name"].get<std::string>()
                                                                                 : args.model;
  std::string display = rec.contains("display_name") && rec["display_name"].is_string()
                            ? rec["display_name"].get<std::string>()
                            : args.model;
  // QV_TRY returns early if the state lock is poisoned, so the manager is never returned
  // half-initialised.
  QV_TRY(m->state.lock([&](ModelState& s) {
    s.api_name = std::move(api_name);
    s.display_name = std::move(display);
    s.model_info = rec;
    s.has_vision = record_vision(rec);
  }));
  // Registered so that redact_secrets can strip these keys from provider error texts during later
  // sends.
  register_secret(m->service.payload.api_key);
  if (m->service.google.api_key) register_secret(*m->service.google.api_key);
  if (args.api_key) register_secret(*args.api_key);
  m->model_short_name = args.model;
  m->mode = args.mode;
  m->speed = args.speed;
  m->runtime_api_key = args.api_key;
  m->cli_agent = args.cli_agent;
  return m;
}

// Example: {"prompt_tokens":100,"completion_tokens":20} gives input 100, output 20, total 120
// (summed because total_tokens is absent), and context 100. With input 10, cache_read_input_tokens
// 500 and cache_creation_input_tokens 40, context is 550. A total_tokens of 0 is treated like an
// absent one. A non-object usage gives all zeros.
Json normalise_usage(const Json& usage) {
  int64_t input = 0, output = 0, total = 0, context = 0;
  if (usage.is_object()) {
    input = first_count(usage, "input_tokens", "prompt_tokens");
    output = first_count(usage, "output_tokens", "completion_tokens");
    total = count_of(usage, "total_tokens");
    if (total == 0) total = sat_add(input, output);
    context = sat_add(sat_add(input, count_of(usage, "cache_read_input_tokens")),
                      count_of(usage, "cache_creation_input_tokens"));
  }
  Json r = Json::object();
  r["input_tokens"] = input;
  r["output_tokens"] = output;
  r["total_tokens"] = total;
  r["context_tokens"] = context;
  return r;
}

// Uses cache_read_input_tokens when it is nonzero, otherwise prompt_tokens_details.cached_tokens.
// A zero cache_read value therefore still lets the details object supply the count.
int64_t cached_tokens(const Json& usage) {
  if (!usage.is_object()) return 0;
  if (int64_t c = count_of(usage, "cache_read_input_tokens"); c != 0) return c;
  auto d = usage.find("prompt_tokens_details");
  if (d != usage.end() && d->is_object()) return count_of(*d, "cached_tokens");
  return 0;
}

// Missing or non-string text members become "" here, not the model key. Vision defaults to true.
// Used both to switch to the fallback and to restore home_record.
Status set_model_record(LLMManager& m, const Json& record) {
  return m.state.lock([&](ModelState& s) {
    s.api_name = record_text(record, "api_name");
    s.has_vision = record_vision(record);
    s.display_name = record_text(record, "display_name");
    s.model_info = record;
  });
}

Result<Json> read_last_usage(LLMManager& m) {
  return m.state.lock([](ModelState& s) { return s.last_usage; });
}

namespace {

// A snapshot copied out under the lock, so the provider call runs without holding it. Because it
// is re-taken on every attempt, a record swap made between attempts is picked up.
struct AttemptModel {
  std::string api_name;
  std::string display_name;
  Json record;
};

// The outcome built from a reply's first choice message.
Json outcome_of(const Json& message, bool native_tools) {
  // Native mode always returns an object with three members: content that is missing or not truthy
  // becomes "", missing tool_calls becomes [], and missing provider_meta becomes {}. Text mode
  // returns string content unchanged and converts anything else, including absent content (as
  // null), through json_value_to_text.
  const bool obj = message.is_object();
  auto member = [&](const char* k) -> const Json* {
    if (!obj) return nullptr;
    auto it = message.find(k);
    return it == message.end() ? nullptr : &*it;
  };
  if (native_tools) {
    Json out = Json::object();
    const Json* content = member("content");
    out["text"] = content && json_truthy(*content) ? *content : Json("");
    const Json* calls = member("tool_calls");
    out["tool_calls"] = calls ? *calls : Json::array();
    const Json* meta = member("provider_meta");
    out["provider_meta"] = meta ? *meta : Json::object();
    return out;
  }
  const Json* content = member("content");
  if (content && content->is_string()) return *content;
  return json_value_to_text(content ? *content : Json(nullptr));
}

// Returns nullptr for a non-object reply, for choices that are missing, not an array or empty, for
// a non-object first choice, or for a missing message. The message itself may be any JSON type.
const Json* first_message(const Json& reply) {
  if (!reply.is_object()) return nullptr;
  auto c = reply.find("choices");
  if (c == reply.end() || !c->is_array() || c->empty()) return nullptr;
  const Json& first = (*c)[0];
  if (!first.is_object()) return nullptr;
  auto msg = first.find("message");
  return msg == first.end() ? nullptr : &*msg;
}

}  // namespace

Result<Json> send_with_retries(LLMManager& m, const Json& messages, const std::optional<std::string>& screenshot) {
  // Only google and openrouter keep provider_meta in messages. For every other provider it is
  // erased from a fresh copy on each attempt, so the caller's messages are left untouched.
  const bool keep_meta = m.provider == "google" || m.provider == "openrouter";
  std::string error;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    Json copy = messages;
    if (!keep_meta && copy.is_array())
      for (auto& msg : copy)
        if (msg.is_object()) msg.erase("provider_meta");

    auto model = m.state.lock([](ModelState& s) { return AttemptModel{s.api_name, s.display_name, s.model_info}; });
    if (!model) return std::move(model).error();
    const AttemptModel& cur = *model;

    auto t0 = std::chrono::steady_clock::now();
    Result<Json> reply = m.hooks.call(m.service, copy, cur.api_name, screenshot, cur.record);
    auto t1 = std::chrono::steady_clock::now();
    // Given up because the host asked: no retry, no word.
    if (!reply.ok() && interrupted()) return interrupted_error();
    if (reply.ok()) {
      // Elapsed time is 0 unless t1 is strictly after t0.
      double elapsed = t1 > t0 ? std::chrono::duration<double>(t1 - t0).count() : 0.0;
      const Json& r = *reply;
      Json usage = Json::object();
      if (r.is_object())
        if (auto u = r.find("usage"); u != r.end()) usage = *u;
      // A reply without a usage object stores all-zero counts, so last_usage always reflects the
      // latest successful call.
      Json record = normalise_usage(usage);
      const int64_t in = record["input_tokens"].get<int64_t>();
      const int64_t out = record["output_tokens"].get<int64_t>();
      QV_TRY(m.state.lock([&](ModelState& s) {
        s.last_call_seconds = elapsed;
        s.last_usage = record;
      }));
      // The timing line is printed only when stdout is a terminal. Retry and failure messages
      // below are printed regardless.
      if (m.hooks.stdout_is_tty())
        m.hooks.print(format("\r\u23f1 LLM call: {}s ({}) | in {} (cached {}) | out {}\n", fixed(elapsed, 2),
                             cur.display_name, in, cached_tokens(usage), out));
      // A successful call whose reply has no choices[0].message counts as a failed attempt and is
      // retried like a transport error.
      if (const Json* msg = first_message(r)) return outcome_of(*msg, m.native_tools);
      error = "provider response carried no choices[0].message";
    } else {
      // A provider or proxy may echo the request's key in its error body.
      error = redact_secrets(reply.error().message);
    }
    // Attempts 1 and 2 print the error, pause, and stop with the interrupt error if the pause was
    // interrupted. Attempt 3 prints the final failure and leaves the loop.
    if (attempt < 3) {
      m.hooks.print(format("\u26a0\ufe0f {} request failed (attempt {}/3): {}\n", cur.display_name, attempt, error));
      m.hooks.print("   Retrying in 1 second with a fresh message copy...\n");
      m.hooks.pause();
      if (interrupted()) return interrupted_error();
    } else {
      m.hooks.print(format("\u274c {} request failed after 3 attempts: {}\n", cur.display_name, error));
    }
  }
  // After three failures the error kind is Generic and carries only the last attempt's text.
  return Error::of(ErrKind::Generic, std::move(error));
}

// A fallback is tried only when all of these hold: the first round failed, the manager is a CLI
// agent, a fallback model exists, and the error is neither Internal (a poisoned lock) nor
// Interrupted. Otherwise the first result is returned as is.
Result<Json> send_with_fallback(LLMManager& m, const Json& messages, const std::optional<std::string>& screenshot) {
  auto first = send_with_retries(m, messages, screenshot);
  if (first.ok() || !m.cli_agent || !m.fallback_model || first.error().kind == ErrKind::Internal ||
      first.error().kind == ErrKind::Interrupted)
    return first;

  Json record = lookup_model_record(m.provider, *m.fallback_model);
  auto failed = m.state.lock([](ModelState& s) { return s.display_name; });
  if (!failed) return std::move(failed).error();
  std::string fallback_name =
      record.contains("display_name") && record["display_name"].is_string() ? record["display_name"].get<std::string>()
                                                                              : *m.fallback_model;
  m.hooks.print(format("\u26a0\ufe0f {} failed 3 attempts \u2014 this step only, falling back to {}...\n", *failed,
                       fallback_name));
  QV_TRY(set_model_record(m, record));
  auto second = send_with_retries(m, messages, screenshot);
  // The home record is restored whatever the second round returned, so the fallback lasts for this
  // step only.
  QV_TRY(set_model_record(m, m.home_record));
  if (second.ok()) {
    // The name is read under the lock after the restore, so the message names the home model.
    QV_TRY(m.state.lock(
        [&](ModelState& s) { m.hooks.print(format("\u21a9\ufe0f Back on {} for the next step.\n", s.display_name)); }));
    return second;
  }
  // An interrupted fallback round returns without the stopping message.
  if (second.error().kind == ErrKind::Interrupted) return second;
  m.hooks.print(format("\u274c Fallback {} also failed 3 attempts \u2014 stopping.\n", fallback_name));
  return second;
}

}  // namespace qv

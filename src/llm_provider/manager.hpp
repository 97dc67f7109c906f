// The model manager of one agent: one provider and home model fixed at
// construction, the provider record the clients dispatch on, and sending
// with three attempts one second apart plus an optional fallback model.
// Only `state` changes after construction, under its own lock, which is
// never held during a provider call or a pause.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/lock.hpp"
#include "core/result.hpp"
#include "llm_provider/records.hpp"

namespace qv {

struct ModelState {
  std::string api_name;
  std::string display_name;
  Json model_info = Json::object();
  Json last_usage = Json::object();
  double last_call_seconds = 0.0;
  bool has_vision = true;
};

// What a send needs from the outside world; tests replace these.
struct SendHooks {
  std::function<Result<Json>(ProviderService&, const Json& messages, const std::string& api_name,
                             const std::optional<std::string>& screenshot, const Json& record)>
      call;                                       // default: call_provider
  std::function<void()> pause;                    // default: sleep one second
  std::function<void(std::string_view)> print;    // default: write to fd 1
  std::function<bool()> stdout_is_tty;            // default: isatty(1)
};
SendHooks default_send_hooks();

struct LLMManager {
  std::string provider;  // lower-cased
  std::string model_short_name;
  std::string mode;
  std::string speed;
  std::optional<std::string> runtime_api_key;
  std::optional<std::string> fallback_model;
  Json home_record;
  ProviderService service;
  Poisonable<ModelState> state;
  bool cli_agent = false;
  bool native_tools = true;
  SendHooks hooks = default_send_hooks();
};

struct ManagerArgs {
  std::string provider;
  std::string model;
  std::optional<std::string> api_key;
  bool cli_agent = false;
  std::string mode = "main";
  std::string speed = "quality";
  bool single_tab = false;
};

// Fills the Vertex project and location from the host's key file; its
// errors are ignored by the caller.
using VertexReader = std::function<Status(std::optional<std::string>& project, std::optional<std::string>& location)>;

// Builds a manager. `web_dir` is the resolved web directory (the .env search
// starts there, once per process). Errors: ValueError "Unsupported provider:
// {}" or "{} API key not provided and not found in .env file".
Result<std::unique_ptr<LLMManager>> llm_manager_new(const ManagerArgs& args, const std::string& web_dir,
                                                    const VertexReader& read_vertex_settings);

// llm_manager_new for Python callers (defined with the LLMManager entries):
// resolves the web directory and reads the Vertex settings through the host
// package's api_key_file(). Needs the GIL.
Result<std::unique_ptr<LLMManager>> llm_manager_new_for_python(const ManagerArgs& args);

// The fallback model for a provider and home model key (only with cli_agent).
std::optional<std::string> choose_fallback(std::string_view provider, std::string_view model_key);

// A provider's raw usage object as {"input_tokens", "output_tokens",
// "total_tokens", "context_tokens"} (saturating sums).
Json normalise_usage(const Json& usage);
// The cached-token count shown on the timing line.
int64_t cached_tokens(const Json& usage);

// Outcome of a send: the native reply {"text", "tool_calls", "provider_meta"},
// a JSON string in text mode, or an Error (kind Generic) with the last
// attempt's error text.
Result<Json> send_with_retries(LLMManager& m, const Json& messages, const std::optional<std::string>& screenshot);
Result<Json> send_with_fallback(LLMManager& m, const Json& messages, const std::optional<std::string>& screenshot);
// Both fail only on a poisoned manager lock (an internal failure).
Status set_model_record(LLMManager& m, const Json& record);
Result<Json> read_last_usage(LLMManager& m);

}  // namespace qv

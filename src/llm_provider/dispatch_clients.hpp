// The provider clients behind call_provider (one folder per provider).
#pragma once
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "llm_provider/records.hpp"

namespace qv {

using Screenshot = std::optional<std::string>;

Result<Json> call_openrouter(const ProviderPayload& p, const Json& messages, const std::string& model,
                             const Screenshot& shot, const Json& model_record);
Result<Json> call_groq(const ProviderPayload& p, const Json& messages, const std::string& model,
                       const Screenshot& shot);
Result<Json> call_openai(const ProviderPayload& p, const Json& messages, const std::string& model,
                         const Screenshot& shot, const Json& model_record);
Result<Json> call_anthropic(const ProviderPayload& p, const Json& messages, const std::string& model,
                            const Screenshot& shot);
Result<Json> call_google(const GoogleService& g, const Json& messages, const std::string& model,
                         const Screenshot& shot);
Result<Json> call_perplexity(const ProviderPayload& p, const Json& messages, const std::string& model,
                             const Screenshot& shot, const Json& model_record);
Result<Json> call_together(ProviderPayload& p, const Json& messages, const std::string& model,
                           const Screenshot& shot);
Result<Json> call_cerebras(const ProviderPayload& p, const Json& messages, const std::string& model,
                           const Screenshot& shot);

// Chat-completions screenshot placement on the client's own copy of the list:
// only with a screenshot, cli_agent false and at least two messages, the last
// message's content becomes [text part with the old content, image_url part].
void place_chat_screenshot(Json& messages, const Screenshot& shot, bool cli_agent);

// {"choices": [{"message": message}], "usage": usage}
Json provider_reply(Json message, Json usage);

}  // namespace qv

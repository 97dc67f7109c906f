/*
 * Cerebras requests go through the shared chat-completions call with Cerebras settings and no
 * tool-choice retry flag.
 */
#include "llm_provider/groq/chat_completions.hpp"

namespace qv {

Result<Json> call_cerebras(const ProviderPayload& p, const Json& messages, const std::string& model,
                           const Screenshot& shot) {
  return chat_completions_call(ChatProvider::Cerebras, p, nullptr, messages, model, shot);
}

}  // namespace qv

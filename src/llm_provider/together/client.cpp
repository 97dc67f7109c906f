/*
 * Routes a Together call through the shared chat-completions client, passing this payload's
 * together_tool_choice_auto flag.
 */
#include "llm_provider/groq/chat_completions.hpp"

namespace qv {

Result<Json> call_together(ProviderPayload& p, const Json& messages, const std::string& model,
                           const Screenshot& shot) {
  return chat_completions_call(ChatProvider::Together, p, &p.together_tool_choice_auto, messages, model, shot);
}

}  // namespace qv

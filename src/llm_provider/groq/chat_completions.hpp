// The plain chat-completions protocol shared by Groq, Together and Cerebras.
#pragma once
#include <atomic>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "llm_provider/dispatch_clients.hpp"
#include "llm_provider/records.hpp"

namespace qv {

enum class ChatProvider { Groq, Together, Cerebras };

// The request body: model, messages (screenshot placed), the provider's
// sampling fields, then tools and tool_choice when the payload has tools.
Json chat_completions_body(ChatProvider which, const ProviderPayload& p, const Json& messages,
                           const std::string& model, const Screenshot& shot);

// One call: post, Together's single retry with tool_choice "auto", normalise.
// auto_flag is Together's together_tool_choice_auto (null for the others).
Result<Json> chat_completions_call(ChatProvider which, const ProviderPayload& p, std::atomic<bool>* auto_flag,
                                   const Json& messages, const std::string& model, const Screenshot& shot);

// The reply of a chat-completions provider as a ProviderReply (tools offered).
Json normalise_chat_reply(const Json& reply);

}  // namespace qv
